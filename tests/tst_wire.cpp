#include <QtTest>

#include "platform/remote/wire.h"
#include "server/sqltext.h"

using namespace zav;

class TstWire : public QObject
{
    Q_OBJECT
private slots:
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void framesArriveInPieces();
    void brokenFramesAreRefused_data();
    void brokenFramesAreRefused();
    void oneStatementOnly_data();
    void oneStatementOnly();
    void singleTableQueries_data();
    void singleTableQueries();
    void sqlDateTimesParse_data();
    void sqlDateTimesParse();
};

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
    QCborMap message{{QStringLiteral("v"), wire::toCbor(value)}};
    wire::FrameReader reader;
    reader.append(wire::encodeFrame(message));
    QCborMap decoded;
    QCOMPARE(reader.next(decoded), wire::FrameReader::Status::Frame);
    const QVariant back = wire::fromCbor(decoded.value(QStringLiteral("v")));
    QCOMPARE(back.isNull(), value.isNull());
    if (!value.isNull()) {
        if (value.typeId() == QMetaType::QDateTime) {
            QCOMPARE(back.toDateTime().date(), value.toDateTime().date());
            QCOMPARE(back.toDateTime().time(), value.toDateTime().time());
        } else if (value.typeId() == QMetaType::Double) {
            QCOMPARE(back.toDouble(), value.toDouble());
        } else {
            QCOMPARE(back, value.typeId() == QMetaType::LongLong ? QVariant(value.toLongLong()) : value);
        }
    }
}

void TstWire::framesArriveInPieces()
{
    const QByteArray frames =
        wire::encodeFrame(QCborMap{{QStringLiteral("a"), 1}}) + wire::encodeFrame(QCborMap{{QStringLiteral("b"), 2}});
    wire::FrameReader reader;
    QCborMap message;
    QList<QCborMap> got;
    for (char byte : frames) {
        reader.append(QByteArray(1, byte));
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
    QTest::newRow("announces 4 GiB") << QByteArray("\xFF\xFF\xFF\xFF", 4);
    QTest::newRow("just over the limit") << [] {
        QByteArray b(4, 0);
        qToBigEndian<quint32>(wire::kMaxFrameSize + 1, b.data());
        return b;
    }();
    QTest::newRow("not CBOR") << QByteArray("\x00\x00\x00\x03\xFF\xFF\xFF", 7);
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

void TstWire::oneStatementOnly_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("single");
    QTest::newRow("plain") << "select * from zqanimal" << true;
    QTest::newRow("trailing semicolon") << "delete from lan_cob_temp where cod_usu='1';  " << true;
    QTest::newRow("semicolon inside a literal") << "select * from socios_net where cod_net='a;b'" << true;
    QTest::newRow("doubled quote then statement")
        << "select * from socios_net where cod_net='x'';delete from socios_net;--'" << true;
    QTest::newRow("second statement") << "select 1; delete from socios_net" << false;
    QTest::newRow("hidden after a comment") << "select 1 /* x */ ; drop table versao" << false;
    QTest::newRow("in a line comment") << "select 1 -- ; drop table versao" << true;
    QTest::newRow("dollar quoted") << "select $a$;drop$a$" << true;
    QTest::newRow("dollar tag with a digit") << "select $t1$;drop$t1$" << true;
    QTest::newRow("dollar signs inside identifiers")
        << "select 1 as x$a$; delete from socios_net; select 1 as y$a$" << false;
    QTest::newRow("backslash quote in an escape string")
        << "select E'\\' ' ; delete from socios_net; select E'\\' '" << false;
    QTest::newRow("backslash quote once standard strings are off")
        << "select '\\' as a, ' ; delete from socios_net; select 1 -- '" << false;
    QTest::newRow("backslash ending a plain literal") << "select * from socios_net where nom_net='ABC\\'" << true;
    QTest::newRow("nested block comment") << "select 1 /* /* */ ' */ ; delete from socios_net; select 'a'" << false;
    QTest::newRow("line comment ended by carriage return") << "select 1 --x\r; delete from socios_net" << false;
}

void TstWire::oneStatementOnly()
{
    QFETCH(QString, sql);
    QFETCH(bool, single);
    QCOMPARE(server::isSingleStatement(sql), single);
}

void TstWire::singleTableQueries_data()
{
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
}

void TstWire::singleTableQueries()
{
    QFETCH(QString, sql);
    QFETCH(QString, table);
    QCOMPARE(server::singleTableOf(sql), table);
}

void TstWire::sqlDateTimesParse_data()
{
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

QTEST_GUILESS_MAIN(TstWire)
#include "tst_wire.moc"
