/*
 * Exercises the wire layer and the SQL scanner through Qt Test data-driven slots. Values go
 * through wire::toCbor, wire::encodeFrame, a wire::FrameReader and wire::fromCbor. Each test
 * compares what the reader yields with what went in, or with what QCborValue's own parser gives
 * for the same bytes. A frame is a four-byte big-endian length followed by a CBOR map body; the
 * reader takes bytes in any slices, and next() optionally splits an answer's "rows" entry into a
 * wire::Rows. The SQL tests build server::SqlStatement with Tokens::Drop and check
 * single-statement and single-table detection, literal parameterization, operator runs and very
 * large inputs.
 */
#include <QtTest>

#include <QCborArray>

#include "platform/remote/framewriter.h"
#include "platform/remote/wire.h"
#include "server/sqlstatement.h"

using namespace zav;

// Each slot ending in _data fills the columns that its paired slot reads with QFETCH, and Qt Test
// runs the paired slot once per row added there.
class TstWire : public QObject
{
    Q_OBJECT
private slots:
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void framesArriveInPieces();
    void answerFramesWrittenValueByValueDecode_data();
    void answerFramesWrittenValueByValueDecode();
    void answerRowsInAnOpenEndedListDecode();
    void answerEntriesDecodeAsTheCborTree_data();
    void answerEntriesDecodeAsTheCborTree();
    void malformedRowsAreRefused();
    void rowCellsDecodeAsTheCborTree_data();
    void rowCellsDecodeAsTheCborTree();
    void cutOrInvalidRowsAreRefused_data();
    void cutOrInvalidRowsAreRefused();
    void comparedLiteralsBecomeParameters_data();
    void comparedLiteralsBecomeParameters();
    void brokenFramesAreRefused_data();
    void brokenFramesAreRefused();
    void oneStatementOnly_data();
    void oneStatementOnly();
    void singleTableQueries_data();
    void singleTableQueries();
    void operatorRuns_data();
    void operatorRuns();
    void hugeTextsAreScannedWhole_data();
    void hugeTextsAreScannedWhole();
    void sqlDateTimesParse_data();
    void sqlDateTimesParse();
};

// The integer is 2^53 + 1, which a double cannot hold exactly, so it only comes back equal if
// integers keep all 64 bits on the wire; the blob has a zero byte in the middle to show byte
// lengths are not cut at a NUL.
void TstWire::valuesRoundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("null") << QVariant();
    QTest::newRow("text with accents and quote") << QVariant(QStringLiteral("NÃO PADREADA d'Ávila ç"));
    QTest::newRow("integer") << QVariant(qint64(9007199254740993LL));
    QTest::newRow("decimal") << QVariant(1234567.891);
    QTest::newRow("negative decimal") << QVariant(-0.005);
    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("blob with zero bytes") << QVariant(QByteArray("\xFF\xD8\x00\x01\xFF\xD9", 6));
    QTest::newRow("date-time") << QVariant(wire::naiveDateTime(QDate(2013, 2, 15), QTime(23, 59, 58)));
    QTest::newRow("midnight") << QVariant(wire::naiveDateTime(QDate(2012, 12, 31)));
}

void TstWire::valuesRoundTrip()
{
    QFETCH(QVariant, value);
    // The value is wrapped in a one-entry map because a frame body must be a map; a bare CBOR
    // value is refused as broken.
    QCborMap message{{QStringLiteral("v"), wire::toCbor(value)}};
    wire::FrameReader reader;
    reader.append(wire::encodeFrame(message));
    QCborMap decoded;
    QCOMPARE(reader.next(decoded), wire::FrameReader::Status::Frame);
    const QVariant back = wire::fromCbor(decoded.value(QStringLiteral("v")));
    // Nullness is compared first so a null can never pass by matching a default-constructed value
    // of some other type.
    QCOMPARE(back.isNull(), value.isNull());
    if (!value.isNull()) {
        // For date-times only the calendar date and the time of day are compared, not the
        // QDateTime objects as a whole.
        if (value.typeId() == QMetaType::QDateTime) {
            QCOMPARE(back.toDateTime().date(), value.toDateTime().date());
            QCOMPARE(back.toDateTime().time(), value.toDateTime().time());
        } else if (value.typeId() == QMetaType::Double) {
            QCOMPARE(back.toDouble(), value.toDouble());
        } else {
            // Integers are compared as qint64 variants, all other types directly with the original
            // variant.
            QCOMPARE(back, value.typeId() == QMetaType::LongLong ? QVariant(value.toLongLong()) : value);
        }
    }

    // Rows decoded straight into values give what the CBOR tree gives.
    wire::FrameReader rowReader;
    // A second frame carries the same value as the first cell of a two-cell row, next to an
    // ordinary "ok" entry.
    rowReader.append(wire::encodeFrame(QCborMap{
        {QStringLiteral("ok"), true}, {QStringLiteral("rows"), QCborArray{QCborArray{wire::toCbor(value), 7}}}}));
    QCborMap rest;
    wire::Rows rows;
    // Given a Rows pointer, the reader moves the "rows" list into it and leaves only the other
    // entries in the map, as the next check shows.
    QCOMPARE(rowReader.next(rest, &rows), wire::FrameReader::Status::Frame);
    QVERIFY(!rest.contains(QStringLiteral("rows")));
    QCOMPARE(rest.value(QStringLiteral("ok")).toBool(), true);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].size(), 2);
    // The cell must equal the value decoded through the CBOR tree above, so both decoding paths
    // agree for every row of the table.
    QCOMPARE(rows[0][0], back);
    QCOMPARE(rows[0][1], QVariant(qint64(7)));
}

void TstWire::malformedRowsAreRefused()
{
    // Two shapes are refused: a rows list whose entries are not lists, and one that starts with a
    // valid row but then holds a plain integer.
    for (const QCborValue &badRows : {QCborValue(QCborArray{1, 2}), QCborValue(QCborArray{QCborArray{1}, 3})}) {
        wire::FrameReader reader;
        reader.append(wire::encodeFrame(QCborMap{{QStringLiteral("rows"), badRows}}));
        QCborMap message;
        wire::Rows rows;
        // One bad row makes the whole frame Broken, and the reader then reports a non-empty error
        // text.
        QCOMPARE(reader.next(message, &rows), wire::FrameReader::Status::Broken);
        QVERIFY(!reader.error().isEmpty());
    }
}

namespace {

// An answer frame {"rows": [[cell]]} around the CBOR bytes of one cell.
QByteArray answerAroundCell(const QByteArray &cell)
{
    const QByteArray body = QByteArray::fromHex("a1"
                                                "64"
                                                "726f7773"
                                                "81"
                                                "81") +
                            cell;
    // The four-byte prefix holds the body length in big-endian order; leaving it uninitialized is
    // fine because qToBigEndian overwrites all four bytes.
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), frame.data());
    return frame + body;
}

} // namespace

// Cells are read from the bytes where a server writes them plainly and through Qt's reader
// otherwise; either way a cell is the value the CBOR tree gives for it.
void TstWire::rowCellsDecodeAsTheCborTree_data()
{
    // The rows cover integers of several widths, including one beyond qint64 and the most negative
    // one, plain and chunked text, bytes, simple values, three float widths, a tagged date-time
    // and a nested list.
    QTest::addColumn<QByteArray>("cell");
    QTest::newRow("small integer") << QByteArray::fromHex("17");
    QTest::newRow("integer in eight bytes") << QByteArray::fromHex("1b7fffffffffffffff");
    QTest::newRow("integer past 64 signed bits") << QByteArray::fromHex("1bffffffffffffffff");
    QTest::newRow("negative integer") << QByteArray::fromHex("3903e7");
    QTest::newRow("most negative integer") << QByteArray::fromHex("3b7fffffffffffffff");
    QTest::newRow("empty text") << QByteArray::fromHex("60");
    QTest::newRow("text with accents") << QByteArray("\x66"
                                                     "\xc3\x83O \xc3\xa7",
                                                     7);
    QTest::newRow("text in chunks") << QByteArray::fromHex("7f61416142ff");
    QTest::newRow("bytes") << QByteArray::fromHex("4300ff01");
    QTest::newRow("false") << QByteArray::fromHex("f4");
    QTest::newRow("true") << QByteArray::fromHex("f5");
    QTest::newRow("null") << QByteArray::fromHex("f6");
    QTest::newRow("undefined") << QByteArray::fromHex("f7");
    QTest::newRow("half float") << QByteArray::fromHex("f93e00");
    QTest::newRow("single float") << QByteArray::fromHex("fa3fc00000");
    QTest::newRow("double") << QByteArray::fromHex("fb3ff8000000000000");
    // The explicit length 22 counts the two leading bytes plus the twenty characters of the
    // date-time text.
    QTest::newRow("date-time tag") << QByteArray("\xc0\x74"
                                                 "2013-02-15T23:59:58Z",
                                                 22);
    QTest::newRow("nested list") << QByteArray::fromHex("820102");
}

void TstWire::rowCellsDecodeAsTheCborTree()
{
    QFETCH(QByteArray, cell);
    QCborParserError parsed;
    // The expected value comes from Qt's parser on the bare cell, then wire::fromCbor, so the
    // reader's direct path is held to the tree's result.
    const QVariant expected = wire::fromCbor(QCborValue::fromCbor(cell, &parsed));
    // This guards the table itself: a cell Qt cannot parse would make the comparison below
    // meaningless.
    QCOMPARE(parsed.error, QCborError::NoError);

    wire::FrameReader reader;
    reader.append(answerAroundCell(cell));
    QCborMap answer;
    wire::Rows rows;
    QCOMPARE(reader.next(answer, &rows), wire::FrameReader::Status::Frame);
    // Nothing left buffered shows the reader consumed exactly the frame's bytes, no more and no
    // fewer, for every cell encoding.
    QCOMPARE(reader.buffered(), qsizetype(0));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].size(), 1);
    QCOMPARE(rows[0][0], expected);
}

void TstWire::cutOrInvalidRowsAreRefused_data()
{
    // Each cell sits inside a frame whose length prefix counts exactly the bytes given, so a cell
    // announcing more than remains runs past the frame's end instead of into a later frame.
    QTest::addColumn<QByteArray>("cell");
    QTest::newRow("text cut short") << QByteArray::fromHex("6541");
    QTest::newRow("integer cut short") << QByteArray::fromHex("1a0001");
    QTest::newRow("invalid UTF-8") << QByteArray::fromHex("62c328");
    QTest::newRow("reserved head") << QByteArray::fromHex("1c");
    QTest::newRow("open chunks never closed") << QByteArray::fromHex("7f6141");
}

void TstWire::cutOrInvalidRowsAreRefused()
{
    QFETCH(QByteArray, cell);
    wire::FrameReader reader;
    reader.append(answerAroundCell(cell));
    QCborMap answer;
    wire::Rows rows;
    QCOMPARE(reader.next(answer, &rows), wire::FrameReader::Status::Broken);
    QVERIFY(!reader.error().isEmpty());
}

void TstWire::framesArriveInPieces()
{
    // Two small frames are joined so one stream holds a frame boundary that must be found.
    const QByteArray frames =
        wire::encodeFrame(QCborMap{{QStringLiteral("a"), 1}}) + wire::encodeFrame(QCborMap{{QStringLiteral("b"), 2}});
    wire::FrameReader reader;
    QCborMap message;
    QList<QCborMap> got;
    // Feeding one byte at a time makes next() see every partial length prefix and partial body; it
    // must report something other than Frame until the last byte of a frame has arrived.
    for (char byte : frames) {
        reader.append(QByteArray(1, byte));
        // The inner loop drains every frame completed by the latest append before more bytes come.
        while (reader.next(message) == wire::FrameReader::Status::Frame)
            got << message;
    }
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[0].value(QStringLiteral("a")).toInteger(), 1);
    QCOMPARE(got[1].value(QStringLiteral("b")).toInteger(), 2);
}

void TstWire::brokenFramesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Only the four header bytes are appended, so the reader must refuse an oversized length from
    // the header alone rather than wait for a body.
    QTest::newRow("announces 4 GiB") << QByteArray("\xFF\xFF\xFF\xFF", 4);
    QTest::newRow("just over the limit") << [] {
        QByteArray b(4, 0);
        // One byte past kMaxFrameSize is refused as well, so the limit is inclusive.
        qToBigEndian<quint32>(wire::kMaxFrameSize + 1, b.data());
        return b;
    }();
    // The header announces three bytes and exactly three follow, so the failure comes from the
    // body not being valid CBOR.
    QTest::newRow("not CBOR") << QByteArray("\x00\x00\x00\x03\xFF\xFF\xFF", 7);
    // A one-byte body holding a valid CBOR value that is not a map is refused too.
    QTest::newRow("CBOR but not a map") << (QByteArray("\x00\x00\x00\x01", 4) + QByteArray(1, char(0x01)));
}

void TstWire::brokenFramesAreRefused()
{
    QFETCH(QByteArray, bytes);
    wire::FrameReader reader;
    reader.append(bytes);
    QCborMap message;
    QCOMPARE(reader.next(message), wire::FrameReader::Status::Broken);
    QVERIFY(!reader.error().isEmpty());
}

void TstWire::comparedLiteralsBecomeParameters_data()
{
    // Only literals that are compared with =, >=, <> and the like become parameters; literals in
    // the select list, after like and inside in-lists stay in place.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("parameterized");
    QTest::addColumn<QStringList>("literals");
    QTest::newRow("point query") << "select * from zqanimal where inscr_ani='B0000001'"
                                 << "select * from zqanimal where inscr_ani=?" << QStringList{"B0000001"};
    // The doubled quote in the text comes out as a single quote in the literal list, while the
    // number compared with = is left alone.
    QTest::newRow("doubled quote and range")
        << "select * from t where nome >= 'D''AVILA' and nome<>'X' and ano_nasc = 1990"
        << "select * from t where nome >= ? and nome<>? and ano_nasc = 1990" << QStringList{"D'AVILA", "X"};
    // A literal with an E prefix is kept as written, even though it is compared, and the
    // backslash-escaped quote must not end it early.
    QTest::newRow("escape string stays") << "select * from t where a = E'x\\'' and b = 'y'"
                                         << "select * from t where a = E'x\\'' and b = ?" << QStringList{"y"};
    QTest::newRow("select list, like and in stay")
        << "select 'a', nome from t where nome like 'A%' and sexo in ('MACHO')"
        << "select 'a', nome from t where nome like 'A%' and sexo in ('MACHO')" << QStringList{};
    // Comparisons inside comments and a quoted identifier that contains = are left untouched; only
    // the comparison in the code itself is replaced.
    QTest::newRow("comments and quoted names")
        << "select \"=\" from t -- x='1'\n where /* y='2' */ c='3'"
        << "select \"=\" from t -- x='1'\n where /* y='2' */ c=?" << QStringList{"3"};
    // When the text already holds its own question marks, no literal is taken out at all.
    QTest::newRow("own parameter marks") << "select * from t where a=? and b='1'"
                                         << "select * from t where a=? and b='1'" << QStringList{};
}

void TstWire::comparedLiteralsBecomeParameters()
{
    QFETCH(QString, sql);
    QFETCH(QString, parameterized);
    QFETCH(QStringList, literals);
    const server::SqlStatement statement(sql, server::SqlStatement::Tokens::Drop);
    QCOMPARE(statement.withParameters(server::SqlStatement::Marks::Question), parameterized);
    QCOMPARE(statement.comparedLiterals(), literals);
    // PostgreSQL's marks are numbered in the same places.
    QString numbered = parameterized;
    // Each ? in order becomes $1, $2 and so on; for the doubled-quote row, "nome >= ? and nome<>?"
    // turns into "nome >= $1 and nome<>$2".
    for (int i = 1; i <= literals.size(); ++i)
        numbered.replace(numbered.indexOf(QLatin1Char('?')), 1, QStringLiteral("$%1").arg(i));
    // With no literals taken out the numbered form must be the original text; for the own-marks
    // row that means its ? is not renumbered.
    QCOMPARE(statement.withParameters(server::SqlStatement::Marks::Numbered), literals.isEmpty() ? sql : numbered);
}

void TstWire::oneStatementOnly_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("single");
    // A semicolon counts as a second statement only when it falls outside literals, comments and
    // dollar quotes, and a trailing semicolon followed by blanks does not count.
    QTest::newRow("plain") << "select * from zqanimal" << true;
    QTest::newRow("trailing semicolon") << "delete from lan_cob_temp where cod_usu='1';  " << true;
    QTest::newRow("semicolon inside a literal") << "select * from socios_net where cod_net='a;b'" << true;
    // The doubled quote keeps the literal open, so the semicolon and the delete are inside it.
    QTest::newRow("doubled quote then statement")
        << "select * from socios_net where cod_net='x'';delete from socios_net;--'" << true;
    QTest::newRow("second statement") << "select 1; delete from socios_net" << false;
    QTest::newRow("hidden after a comment") << "select 1 /* x */ ; drop table versao" << false;
    QTest::newRow("in a line comment") << "select 1 -- ; drop table versao" << true;
    QTest::newRow("dollar quoted") << "select $a$;drop$a$" << true;
    QTest::newRow("dollar tag with a digit") << "select $t1$;drop$t1$" << true;
    // A dollar sign inside an identifier does not open a dollar quote, so the semicolons between
    // the two names are real.
    QTest::newRow("dollar signs inside identifiers")
        << "select 1 as x$a$; delete from socios_net; select 1 as y$a$" << false;
    QTest::newRow("backslash quote in an escape string")
        << "select E'\\' ' ; delete from socios_net; select E'\\' '" << false;
    // This row expects false although, if the backslash does not escape, the semicolon would sit
    // inside the second literal; with the backslash read as an escape it falls outside, so the
    // scanner must take that reading into account.
    QTest::newRow("backslash quote once standard strings are off")
        << "select '\\' as a, ' ; delete from socios_net; select 1 -- '" << false;
    // A backslash just before the closing quote still leaves one statement, since no semicolon
    // follows in either reading.
    QTest::newRow("backslash ending a plain literal") << "select * from socios_net where nom_net='ABC\\'" << true;
    // The expectation holds when block comments nest: the quote then lies inside the comment and
    // the semicolon outside it.
    QTest::newRow("nested block comment") << "select 1 /* /* */ ' */ ; delete from socios_net; select 'a'" << false;
    // A carriage return alone ends a line comment, so the semicolon after it is live.
    QTest::newRow("line comment ended by carriage return") << "select 1 --x\r; delete from socios_net" << false;
}

void TstWire::oneStatementOnly()
{
    QFETCH(QString, sql);
    QFETCH(bool, single);
    QCOMPARE(server::SqlStatement(sql, server::SqlStatement::Tokens::Drop).isSingle(), single);
}

void TstWire::singleTableQueries_data()
{
    // An empty expected table means the query is not treated as a plain select from exactly one
    // unaliased table.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("table");
    QTest::newRow("where") << "select * from lan_cob_temp where haras_lanc='H1' and data_fechamento is null"
                           << "lan_cob_temp";
    QTest::newRow("no where") << "select * from zqpadreacao4 "
                              << "zqpadreacao4";
    QTest::newRow("upper case, 0=1") << "SELECT * FROM ZQPASSAGEMTEMP WHERE 0=1"
                                     << "ZQPASSAGEMTEMP";
    QTest::newRow("join") << "select a.x from zqpadrea a,zqanimal b where (a.inscr_pai=b.inscr_ani)"
                          << "";
    QTest::newRow("alias") << "select * from zqanimal a where a.nome='X'"
                           << "";
    QTest::newRow("from inside a literal") << "select 'from x' from versao"
                                           << "versao";
    // Subqueries in the select list or in the where clause do not change the table of the outer
    // query.
    QTest::newRow("subquery in the select list") << "select (select max(a) from zqanimal) from versao where 1=1"
                                                 << "versao";
    QTest::newRow("subquery in the where clause") << "select * from lan_cob2 where x in (select y from zqanimal)"
                                                  << "lan_cob2";
    QTest::newRow("trailing semicolon and blanks") << "select *\nfrom\tversao ;\n"
                                                   << "versao";
    QTest::newRow("order by") << "select * from zqanimal order by nome"
                              << "zqanimal";
    // A keyword must stand apart from the table name and from what follows it; a name running into
    // where or a word starting with where gives no table.
    QTest::newRow("name running into a keyword") << "select * from lan_cob_tempwhere x"
                                                 << "";
    QTest::newRow("keyword as a prefix") << "select * from versao wherever"
                                         << "";
    // An empty select list, or no blank after select, also gives no table.
    QTest::newRow("empty select list") << "select  from versao"
                                       << "";
    QTest::newRow("no blank after select") << "select*from versao"
                                           << "";
    QTest::newRow("not a select") << "delete from versao"
                                  << "";
    // A trailing semicolon with blanks is allowed, but any text after the semicolon gives no
    // table.
    QTest::newRow("semicolon then more") << "select * from versao; x"
                                         << "";
}

void TstWire::singleTableQueries()
{
    QFETCH(QString, sql);
    QFETCH(QString, table);
    QCOMPARE(server::SqlStatement(sql, server::SqlStatement::Tokens::Drop).singleTable(), table);
}

void TstWire::operatorRuns_data()
{
    // The column holds the length of the longest run of operator characters the scanner finds
    // outside literals and line comments.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("longest");
    QTest::newRow("plain") << "select * from zqanimal where a<>b" << 2;
    QTest::newRow("inside a literal") << "select '+-+-+-+-' from versao" << 0;
    QTest::newRow("inside a line comment") << "select 1 -- ======\n" << 0;
    // Block-comment markers count as operator characters, giving 6 and 8 for the two comment rows,
    // while a line comment, marker included, adds nothing.
    QTest::newRow("inside a block comment") << "select 1 /*/*/* x */*/*/" << 6;
    QTest::newRow("in a block comment left open") << "select 1 /*/*/*/*" << 8;
    QTest::newRow("unary chain") << "select 1 +-+-+ 1" << 5;
}

void TstWire::operatorRuns()
{
    QFETCH(QString, sql);
    QFETCH(int, longest);
    QCOMPARE(server::SqlStatement(sql, server::SqlStatement::Tokens::Drop).longestOperatorRun(), qsizetype(longest));
}

// Texts near the frame limit are read in one pass: the scanners answer at once (the time is
// measured by bench_sqltext, not here).
void TstWire::hugeTextsAreScannedWhole_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("single");
    QTest::addColumn<QString>("table");
    // Four mebibytes puts each text near the frame limit; every filler piece is sized so that its
    // length times its repeat count gives about kSize characters.
    constexpr qsizetype kSize = 4 * 1024 * 1024;
    // The piece " from a " is 8 characters, hence kSize / 8 copies.
    const QString filler = QStringLiteral(" from a ").repeated(kSize / 8);
    // After the long chain of from clauses the text ends in a comma and a where clause, so there
    // is one statement but no single table.
    QTest::newRow("from after from") << QStringLiteral("select x") + filler + QStringLiteral(", b where 1=1") << true
                                     << QString();
    QTest::newRow("from after from, then the table")
        << QStringLiteral("select x") + filler + QStringLiteral(" from versao") << true << QStringLiteral("versao");
    QTest::newRow("long list of literals")
        << QStringLiteral("select * from zqanimal where inscr_ani in (") +
               QStringLiteral("'1.000001',").repeated(kSize / 11) + QStringLiteral("'x')")
        << true << QStringLiteral("zqanimal");
    // Dollar signs repeat without ever closing the opening tag, so the rest is read as one open
    // dollar quote.
    QTest::newRow("dollar signs") << QStringLiteral("select $a$") + QStringLiteral("$ab").repeated(kSize / 3) << true
                                  << QString();
    // Comment openers that are never closed leave the rest of the text inside a comment.
    QTest::newRow("open comments") << QStringLiteral("select 1 ") + QStringLiteral("/*").repeated(kSize / 2) << true
                                   << QString();
    // The semicolon comes only after four mebibytes of blanks, so the second statement is found at
    // the very end.
    QTest::newRow("blanks") << QStringLiteral("select * from versao") + QString(kSize, QLatin1Char(' ')) +
                                   QStringLiteral("; select 1")
                            << false << QString();
}

void TstWire::hugeTextsAreScannedWhole()
{
    QFETCH(QString, sql);
    QFETCH(bool, single);
    QFETCH(QString, table);
    const server::SqlStatement statement(sql, server::SqlStatement::Tokens::Drop);
    QCOMPARE(statement.isSingle(), single);
    QCOMPARE(statement.singleTable(), table);
    // No more than two table names are collected, whatever the filler repeats.
    QVERIFY(statement.tables().size() <= 2);
    // With Tokens::Drop no token list is kept, even for a four-mebibyte text.
    QVERIFY(statement.tokens().isEmpty());
}

void TstWire::sqlDateTimesParse_data()
{
    // Dashes or slashes and an optional time after a blank or a T are accepted; day-first text
    // gives an invalid QDateTime.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    const QDateTime midnight = wire::naiveDateTime(QDate(2013, 2, 15));
    QTest::newRow("date") << "2013-02-15" << midnight;
    QTest::newRow("slashes") << "2013/02/15" << midnight;
    QTest::newRow("with time") << "2013-02-15 10:20:30" << wire::naiveDateTime(QDate(2013, 2, 15), QTime(10, 20, 30));
    QTest::newRow("iso T") << "2013-02-15T00:00:00" << midnight;
    QTest::newRow("garbage") << "15/02/2013" << QDateTime();
}

void TstWire::sqlDateTimesParse()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    QCOMPARE(wire::parseSqlDateTime(text), expected);
}

// Defines main without a GUI application; the slots defined below it are declared in the class
// above, so their place after main does not matter.
QTEST_GUILESS_MAIN(TstWire)
// The server writes answers value by value; every length and number size the encoding
// distinguishes must come out as the reader reads it.
void TstWire::answerFramesWrittenValueByValueDecode_data()
{
    QTest::addColumn<QCborValue>("value");
    // The integers sit on both sides of each length boundary; for negatives the boundaries sit one
    // lower because CBOR stores -1 - n, so -24 is the last that fits in the head byte and -257 the
    // first that needs two bytes.
    for (const qint64 n : {Q_INT64_C(0), Q_INT64_C(23), Q_INT64_C(24), Q_INT64_C(255), Q_INT64_C(256), Q_INT64_C(65535),
                           Q_INT64_C(65536), Q_INT64_C(4294967295), Q_INT64_C(4294967296),
                           std::numeric_limits<qint64>::max(), Q_INT64_C(-1), Q_INT64_C(-24), Q_INT64_C(-25),
                           Q_INT64_C(-256), Q_INT64_C(-257), std::numeric_limits<qint64>::min()})
        QTest::addRow("integer %lld", static_cast<long long>(n)) << QCborValue(n);
    // 1e300 does not fit in a float, and 5.0 is a whole number that must come back as a double,
    // since QCborValue compares types as well as values.
    for (const double d : {0.0, -1.5, 1e300, 5.0})
        QTest::addRow("double %g", d) << QCborValue(d);
    // The text lengths cross the same boundaries, with 70000 past what a two-byte length can hold.
    for (const int size : {0, 23, 24, 255, 256, 70000})
        QTest::addRow("text of %d", size) << QCborValue(QString(size, QLatin1Char('a')));
    QTest::newRow("text beyond ASCII") << QCborValue(QStringLiteral("ação ç"));
    QTest::newRow("bytes") << QCborValue(QByteArray("\x00\xff\x10", 3));
    QTest::newRow("long bytes") << QCborValue(QByteArray(300, '\x7f'));
    QTest::newRow("true") << QCborValue(true);
    QTest::newRow("false") << QCborValue(false);
    QTest::newRow("null") << QCborValue(QCborValue::Null);
    QTest::newRow("date-time") << QCborValue(wire::naiveDateTime(QDate(2013, 2, 15), QTime(10, 11, 12)));
}

void TstWire::answerFramesWrittenValueByValueDecode()
{
    QFETCH(QCborValue, value);
    wire::FrameWriter frame(8);
    frame.beginMap();
    frame.key(QLatin1String("v"));
    // Each type is written with its own writer call, as the server does; anything else, such as
    // the date-time, goes through the generic value().
    if (value.isInteger()) {
        frame.integer(value.toInteger());
    } else if (value.isDouble()) {
        frame.real(value.toDouble());
    } else if (value.isString()) {
        // text() takes UTF-8 bytes and their count, so the length written is the byte length,
        // which differs from the character count beyond ASCII.
        const QByteArray utf8 = value.toString().toUtf8();
        frame.text(utf8.constData(), utf8.size());
    } else if (value.isByteArray()) {
        const QByteArray bytes = value.toByteArray();
        frame.bytes(bytes.constData(), bytes.size());
    } else if (value.isBool()) {
        frame.boolean(value.toBool());
    } else if (value.isNull()) {
        frame.null();
    } else {
        frame.value(value);
    }
    // end() closes the map opened by beginMap().
    frame.end();
    wire::FrameReader reader;
    reader.append(frame.take());
    QCborMap decoded;
    QCOMPARE(reader.next(decoded), wire::FrameReader::Status::Frame);
    // The whole written frame must be consumed with nothing left over, so the length prefix the
    // writer puts in front matches its body.
    QCOMPARE(reader.buffered(), qsizetype(0));
    QCOMPARE(decoded.value(QLatin1String("v")), value);
}

// An answer's entries other than its rows are the CBOR tree's, whatever their keys: short ASCII
// texts are read in place, any other key through the tree's rules.
void TstWire::answerEntriesDecodeAsTheCborTree_data()
{
    QTest::addColumn<QCborMap>("entries");
    QTest::newRow("plain keys") << QCborMap{{QStringLiteral("ok"), true},
                                            {QStringLiteral("shape"), 3},
                                            {QStringLiteral("error"), QStringLiteral("Não há")}};
    QTest::newRow("key beyond ASCII") << QCborMap{{QStringLiteral("ação"), 1}, {QStringLiteral("ok"), false}};
    // An integer key and an empty text key cannot be read in place and must still decode as the
    // tree does.
    QTest::newRow("integer and empty keys") << QCborMap{{7, QStringLiteral("sete")}, {QString(), 0}};
    // A "rows" entry that is not a list is kept as an ordinary entry instead of being taken as
    // rows, and a longer key that starts the same way is left alone.
    QTest::newRow("rows that are no list, and a longer key")
        << QCborMap{{QStringLiteral("rows"), 5}, {QStringLiteral("rowsAffected"), 2}};
    QTest::newRow("nested values") << QCborMap{{QStringLiteral("result"), QCborArray{1, QCborMap{{1, 2}}}}};
}

void TstWire::answerEntriesDecodeAsTheCborTree()
{
    QFETCH(QCborMap, entries);
    wire::FrameReader reader;
    reader.append(wire::encodeFrame(entries));
    QCborMap answer;
    wire::Rows rows;
    QCOMPARE(reader.next(answer, &rows), wire::FrameReader::Status::Frame);
    QCOMPARE(answer, entries);
    // No rows come out because none of these maps holds a list under "rows".
    QVERIFY(rows.isEmpty());
}

// An answer's rows go out in a list whose length is known only at its end; the client reads
// them straight into its rows as it reads a list of known length.
void TstWire::answerRowsInAnOpenEndedListDecode()
{
    wire::FrameWriter frame;
    frame.beginMap();
    frame.key(QLatin1String("ok"));
    frame.boolean(true);
    frame.key(QLatin1String("rows"));
    // beginArray() with no count opens a list of unknown length, while beginArray(2) below
    // declares its length, so each row closes by itself after two values without an end().
    frame.beginArray();
    for (int row = 0; row < 3; ++row) {
        frame.beginArray(2);
        frame.integer(row);
        frame.text(QStringLiteral("linha %1").arg(row));
    }
    // This end() closes the open-ended rows list; the next one closes the map.
    frame.end();
    frame.key(QLatin1String("shape"));
    frame.integer(7);
    frame.end();
    wire::FrameReader reader;
    reader.append(frame.take());
    QCborMap answer;
    wire::Rows rows;
    QCOMPARE(reader.next(answer, &rows), wire::FrameReader::Status::Frame);
    QCOMPARE(answer.value(QLatin1String("shape")).toInteger(), 7);
    QVERIFY(answer.value(QLatin1String("ok")).toBool());
    QCOMPARE(rows.size(), 3);
    // The integer cell comes back as a qint64 variant and the text as a QString, in the order
    // written.
    QCOMPARE(rows.at(2), (QList<QVariant>{qint64(2), QStringLiteral("linha 2")}));
}

#include "tst_wire.moc"
