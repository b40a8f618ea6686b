/*
 * Checks how SQL text is reduced to a shape and how an allow list matches shapes. shapeOf turns a
 * text into a template, in which each literal becomes a numbered slot, plus the list of literal
 * values. StatementList::parse reads entries of the form "paths : statement" whose slots carry a
 * kind and a guard and may sit in bracketed choices. match then weighs a shape against the list
 * for a path and an asker, and returns a verdict, a reason and the entry found. captureLine writes
 * a shape back as an entry line that keeps slot kinds but no guards or values, and the match tests
 * all parse the shared list kList and ask as kMember.
 */
#include <QtTest>

#include <stdexcept>

#include "server/statementlist.h"

using namespace zav::server;

namespace {

// Wraps shapeOf for texts the tests expect to have a shape: when there is none it throws with the
// SQL in the message, so the test fails naming the text instead of comparing a default-constructed
// shape.
StatementShape shape(const QString &sql)
{
    StatementShape s;
    if (!shapeOf(sql, s))
        throw std::runtime_error("no shape: " + sql.toStdString());
    return s;
}

// A member of two farms, as the guards see him.
const Asker kMember{QStringLiteral("000201"), {QStringLiteral("H00001"), QStringLiteral("H00002")}};

// Shared allow list. Lines starting with # and blank lines are skipped, and an indented line
// continues the entry above it. The paths before the colon are separated by commas, and each slot
// is ?kind:guard, with the kinds text, date and number and the guards login, password, farm,
// member and any. A bracket offers alternatives split by bars, an empty one meaning the part may
// be left out, and other literals, such as the 0 = 1 of the apply entry, must appear exactly. The
// zqanimal entry admits lists of one to four names through its four alternatives.
const QString kList = QStringLiteral(R"(
# a comment line, and blank lines, are skipped

open : select cod_net, sen_net from socios_net where cod_net = ?text:login and sen_net = ?text:password
open, open-in-transaction : select * from lan_cob_temp where haras_lanc = ?text:farm order by incremento
execute : delete from lan_cob_temp where cod_usu = ?text:member and data_fechamento is null
execute-in-transaction : insert into lan_cob2 (inscr_mae, data_cober) values (?text:any, ?date:any)
apply : select * from lan_cob_temp where 0 = 1
open : select * from vi_plantel where [ inscr_pro | inscr_cri ] = ?text:farm
    [ and dt_morte is null | ]
    [ and ativ like 'ATLE%' | and ativ like 'REPRO%' | ]
    order by [ nome | dt_nasc ]
open : select nome from zqanimal where nome in (?text:any [ | , ?text:any | , ?text:any , ?text:any | , ?text:any , ?text:any , ?text:any ])
open : select * from zqtabemol2 where codemo = ?number:any
version : select * from versao where software = ?text:any
)");

} // namespace

// QtTest runs the private slots in declaration order, and each test with a _data companion runs
// once for every row that companion adds.
class TstStatementList : public QObject
{
    Q_OBJECT
private slots:
    void oneTemplateForTextsThatDifferOnlyInLiteralsCaseAndBlanks_data();
    void oneTemplateForTextsThatDifferOnlyInLiteralsCaseAndBlanks();
    void aLiteralNeverChangesTheTemplate_data();
    void aLiteralNeverChangesTheTemplate();
    void textsOtherThanPlainLiteralsGetTemplatesOfTheirOwn_data();
    void textsOtherThanPlainLiteralsGetTemplatesOfTheirOwn();
    void incompleteTextsHaveNoShape();
    void statementsAreMatchedWithTheirPathsAndGuards_data();
    void statementsAreMatchedWithTheirPathsAndGuards();
    void theLoginStatementIsKnownByItsSlots();
    void malformedEntriesFailNamingTheirLine_data();
    void malformedEntriesFailNamingTheirLine();
    void capturedLinesHoldKindsNeverValues();
    void theRegistryListLoadsAndAdmitsTheProgramsLogin();
};

// Each row holds two texts that must reduce to the same template. In "other literals", 'H00001'
// and 3 on one side and 'H00077' and 12.5 on the other all become the slots ?1 and ?2. In "string
// or number in a slot", 1 and '1' both become ?1, so the template does not tell a number from a
// string: the kind is weighed only when a slot is matched against an entry.
void TstStatementList::oneTemplateForTextsThatDifferOnlyInLiteralsCaseAndBlanks_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("other literals") << "select * from lan_cob_temp where haras_lanc='H00001' and incremento=3"
                                    << "select * from lan_cob_temp where haras_lanc='H00077' and incremento=12.5";
    QTest::newRow("letter case") << "SELECT * FROM LAN_COB_TEMP WHERE HARAS_LANC='H00001'"
                                 << "select * from lan_cob_temp where haras_lanc='H00001'";
    QTest::newRow("blanks") << "select a.nome,b.inscr_ani from zqanimal a,zqparani b where(a.x=b.x)"
                            << "select  a . nome , b.inscr_ani\n from\tzqanimal a , zqparani b where ( a.x = b.x )";
    QTest::newRow("closing semicolon") << "select * from versao;"
                                       << "select * from versao";
    QTest::newRow("string or number in a slot") << "select * from t where a = 1"
                                                << "select * from t where a = '1'";
}

void TstStatementList::oneTemplateForTextsThatDifferOnlyInLiteralsCaseAndBlanks()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    // Only the templates are compared; in rows with other values the literal lists of the two
    // texts differ.
    QCOMPARE(shape(first).text, shape(second).text);
}

// Each row puts a literal, written as SQL writes it, into a fixed statement, together with the
// value it must yield once its doubled quotes are undone. Quotes, comment markers, a semicolon and
// slot-like text inside a literal all stay within one slot: for "quote inside", 'x'' or ''1''=''1'
// gives the single value x' or '1'='1 and leaves the template untouched.
void TstStatementList::aLiteralNeverChangesTheTemplate_data()
{
    QTest::addColumn<QString>("literal"); // as written in SQL
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "'H00001'"
                           << "H00001";
    QTest::newRow("quote inside") << "'x'' or ''1''=''1'"
                                  << "x' or '1'='1";
    QTest::newRow("line comment inside") << "'H00001''--'"
                                         << "H00001'--";
    QTest::newRow("block comment inside") << "'/* x */ or 1=1'"
                                          << "/* x */ or 1=1";
    QTest::newRow("second statement inside") << "'a''; delete from zqextint; --'"
                                             << "a'; delete from zqextint; --";
    QTest::newRow("slot text inside") << "'?1 or ?2'"
                                      << "?1 or ?2";
    QTest::newRow("empty") << "''"
                           << "";
}

void TstStatementList::aLiteralNeverChangesTheTemplate()
{
    QFETCH(QString, literal);
    QFETCH(QString, value);
    // The literal follows "cod_haras=" with no blank, yet the expected template reads "cod_haras =
    // ?1": the shape puts one blank between tokens whatever the spacing was.
    const StatementShape s =
        shape(QStringLiteral("select * from zqextint where cod_haras=") + literal + QStringLiteral(" and valor > 0"));
    QCOMPARE(s.text, QStringLiteral("select * from zqextint where cod_haras = ?1 and valor > ?2"));
    // There are two literals, the tested one and the closing 0, which the shape keeps as the text
    // "0" although it was written as a number.
    QCOMPARE(s.literals.size(), 2);
    QCOMPARE(s.literals.at(0).text, value);
    QCOMPARE(s.literals.at(1).text, QStringLiteral("0"));
}

void TstStatementList::textsOtherThanPlainLiteralsGetTemplatesOfTheirOwn_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    // The plain text's template is "select * from t where a = ?1".
    QTest::newRow("comment") << "select * from t where a = '1' /* x */"
                             << "select * from t where a = ?1 /**/";
    QTest::newRow("line comment") << "select * from t where a = '1' -- x\n"
                                  << "select * from t where a = ?1 /**/";
    QTest::newRow("escape string") << "select * from t where a = E'1'"
                                   << "select * from t where a = E?1";
    QTest::newRow("dollar quotes") << "select * from t where a = $q$1$q$"
                                   << "select * from t where a = E?1";
    QTest::newRow("quoted name") << "select * from \"t\" where a = '1'"
                                 << "select * from \"t\" where a = ?1";
    QTest::newRow("question mark") << "select * from t where a = ? 1"
                                   << "select * from t where a = ? ?1";
}

void TstStatementList::textsOtherThanPlainLiteralsGetTemplatesOfTheirOwn()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QCOMPARE(shape(sql).text, expected);
    // Each of these templates differs from the plain one, so an entry written for the plain text
    // never admits these variants.
    QVERIFY(shape(sql).text != shape(QStringLiteral("select * from t where a = '1'")).text);
}

// An empty text, a text of only a semicolon, an unclosed quote and an unclosed block comment each
// yield no shape. The one StatementShape is reused because only the boolean result is checked.
void TstStatementList::incompleteTextsHaveNoShape()
{
    StatementShape s;
    for (const char *sql : {"", "  ;", "select * from t where a = 'open", "select 1 /* open"})
        QVERIFY2(!shapeOf(QLatin1String(sql), s), sql);
}

// Each row gives a text, the path it is sent on, the expected verdict, and a fragment the reason
// must contain, left empty when any reason will do. Refused means a listed entry was found but a
// slot failed its kind or guard; Unlisted means no entry has the template; WrongPath means an
// entry has it but not for this path. Worked cases: 'H00001  ' is admitted with its trailing
// blanks, 'H00009' is not among kMember's farms, E'H00001' gives the template E?1 that no entry
// lists, and five names exceed the four list alternatives.
void TstStatementList::statementsAreMatchedWithTheirPathsAndGuards_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("path");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("reason"); // part of it
    using V = StatementList::Verdict;
    using P = StatementPath;
    const auto row = [](const char *name, const char *sql, P path, V verdict, const char *reason = "") {
        QTest::newRow(name) << QString::fromUtf8(sql) << int(path) << int(verdict) << QString::fromUtf8(reason);
    };
    row("his farm", "select * from lan_cob_temp where haras_lanc='H00002' order by incremento", P::Open, V::Admitted);
    row("his farm in a transaction", "select * from lan_cob_temp where haras_lanc='H00001' order by incremento",
        P::OpenInTransaction, V::Admitted);
    row("his farm padded", "select * from lan_cob_temp where haras_lanc='H00001  ' order by incremento", P::Open,
        V::Admitted);
    row("another farm", "select * from lan_cob_temp where haras_lanc='H00009' order by incremento", P::Open, V::Refused,
        "suas fazendas");
    row("no farm", "select * from lan_cob_temp where haras_lanc='' order by incremento", P::Open, V::Refused,
        "suas fazendas");
    row("farm as a number", "select * from lan_cob_temp where haras_lanc=1 order by incremento", P::Open, V::Refused,
        "texto");
    row("farm as an escape string", "select * from lan_cob_temp where haras_lanc=E'H00001' order by incremento",
        P::Open, V::Unlisted);
    row("his clean-up", "DELETE from lan_cob_temp where cod_usu='000201' and data_fechamento is null", P::Execute,
        V::Admitted);
    row("another member's clean-up", "DELETE from lan_cob_temp where cod_usu='000301' and data_fechamento is null",
        P::Execute, V::Refused, "seu próprio usuário");
    row("clean-up opened", "DELETE from lan_cob_temp where cod_usu='000201' and data_fechamento is null", P::Open,
        V::WrongPath);
    row("clean-up in a transaction", "DELETE from lan_cob_temp where cod_usu='000201' and data_fechamento is null",
        P::ExecuteInTransaction, V::WrongPath);
    row("final row in a transaction", "INSERT INTO LAN_COB2 (INSCR_MAE,DATA_COBER) VALUES ('1.000001','2012-10-05')",
        P::ExecuteInTransaction, V::Admitted);
    row("final row outside a transaction",
        "INSERT INTO LAN_COB2 (INSCR_MAE,DATA_COBER) VALUES ('1.000001','2012-10-05')", P::Execute, V::WrongPath);
    // Month 13 fails the date kind, while the next row shows that a slash-separated date with a
    // time of day passes it.
    row("final row with a date that is no date",
        "INSERT INTO LAN_COB2 (INSCR_MAE,DATA_COBER) VALUES ('1.000001','2012-13-05')", P::ExecuteInTransaction,
        V::Refused, "data");
    row("final row with a date and time",
        "INSERT INTO LAN_COB2 (INSCR_MAE,DATA_COBER) VALUES ('1.000001','2012/10/05 10:30:00')",
        P::ExecuteInTransaction, V::Admitted);
    // The apply entry lists 0 = 1 as fixed literals. The text 1=1 keeps the template but changes a
    // fixed value, and '0'=1 keeps the value but gives it as a string, so both are refused by the
    // entry they match.
    row("fixed condition", "select * from lan_cob_temp where 0=1", P::Apply, V::Admitted);
    row("fixed condition changed", "select * from lan_cob_temp where 1=1", P::Apply, V::Refused, "fixo");
    row("fixed condition as text", "select * from lan_cob_temp where '0'=1", P::Apply, V::Refused);
    row("number slot", "select * from zqtabemol2 where codemo=17", P::Open, V::Admitted);
    row("number slot with text", "select * from zqtabemol2 where codemo='17'", P::Open, V::Refused, "número");
    // The hex form fails the number kind, although the decimal form in the row before it passes.
    row("number slot with a hex number", "select * from zqtabemol2 where codemo=0x11", P::Open, V::Refused, "número");
    row("choices, first of each",
        "SELECT * FROM VI_PLANTEL WHERE INSCR_PRO='H00001' AND DT_MORTE IS NULL AND "
        "ATIV LIKE 'ATLE%' ORDER BY NOME",
        P::Open, V::Admitted);
    row("choices, other ones",
        "SELECT * FROM VI_PLANTEL WHERE INSCR_CRI='H00002' AND ATIV LIKE 'REPRO%' "
        "ORDER BY DT_NASC",
        P::Open, V::Admitted);
    row("choices, empty ones", "SELECT * FROM VI_PLANTEL WHERE INSCR_CRI='H00002' ORDER BY NOME", P::Open, V::Admitted);
    // The choice alternatives are matched as parts of the template. ATIV LIKE '%' takes the
    // template of the ATIV alternatives but none of their fixed patterns, so it is refused as a
    // fixed value, and the farm slot inside a choice is still guarded.
    row("choices, a pattern not listed",
        "SELECT * FROM VI_PLANTEL WHERE INSCR_CRI='H00002' AND ATIV LIKE '%' "
        "ORDER BY NOME",
        P::Open, V::Refused, "fixo");
    row("choices, farm still guarded", "SELECT * FROM VI_PLANTEL WHERE INSCR_PRO='H00009' ORDER BY NOME", P::Open,
        V::Refused, "suas fazendas");
    row("list of one", "select nome from zqanimal where nome in ('A')", P::Open, V::Admitted);
    row("list of four", "select nome from zqanimal where nome in ('A','B','C','D')", P::Open, V::Admitted);
    row("list of three", "select nome from zqanimal where nome in ('A','B','C')", P::Open, V::Admitted);
    row("list of five", "select nome from zqanimal where nome in ('A','B','C','D','E')", P::Open, V::Unlisted);
    // Adding or 1=1 changes the template itself, so no entry is found at all.
    row("widened", "select * from lan_cob_temp where haras_lanc='H00001' or 1=1 order by incremento", P::Open,
        V::Unlisted);
    row("version", "SELECT * FROM VERSAO WHERE SOFTWARE='ZAV'", P::Version, V::Admitted);
    // The version statement is listed only for the version path, so on open it is found but
    // refused by its path.
    row("version on the registry's path", "SELECT * FROM VERSAO WHERE SOFTWARE='ZAV'", P::Open, V::WrongPath);
}

void TstStatementList::statementsAreMatchedWithTheirPathsAndGuards()
{
    QFETCH(QString, sql);
    QFETCH(int, path);
    QFETCH(int, verdict);
    QFETCH(QString, reason);
    // The list is parsed anew for each row from kList; parse uses the source name when it names
    // lines in its errors.
    const StatementList list = StatementList::parse(kList, QStringLiteral("test list"));
    const StatementList::Match match = list.match(shape(sql), StatementPath(path), kMember);
    QCOMPARE(int(match.verdict), verdict);
    // contains with an empty fragment always holds, so rows without a reason check only the
    // verdict.
    QVERIFY2(match.reason.contains(reason), qPrintable(match.reason));
    // An entry comes back exactly for Admitted and Refused; Unlisted and WrongPath return none.
    QCOMPARE(match.entry != nullptr,
             verdict == int(StatementList::Verdict::Admitted) || verdict == int(StatementList::Verdict::Refused));
}

// An empty Asker stands for a connection before its login. The login entry's login and password
// slots admit any code and password, and isLogin marks the entry found. The apply entry, which has
// no guarded slots, is admitted too but is not the login. A farm slot refuses, since the empty
// asker has no farms.
void TstStatementList::theLoginStatementIsKnownByItsSlots()
{
    const StatementList list = StatementList::parse(kList, QStringLiteral("test list"));
    // Before the login nobody has farms; the login's own slots take any code and password.
    const StatementList::Match login =
        list.match(shape("select cod_net,sen_net from socios_net where cod_net='000301' and sen_net='X'"),
                   StatementPath::Open, Asker{});
    QCOMPARE(login.verdict, StatementList::Verdict::Admitted);
    QVERIFY(login.entry->isLogin());
    const StatementList::Match other =
        list.match(shape("select * from lan_cob_temp where 0=1"), StatementPath::Apply, Asker{});
    QCOMPARE(other.verdict, StatementList::Verdict::Admitted);
    QVERIFY(!other.entry->isLogin());
    // A farm or member slot admits nothing before the login.
    QCOMPARE(list.match(shape("select * from lan_cob_temp where haras_lanc='H00001' order by incremento"),
                        StatementPath::Open, Asker{})
                 .verdict,
             StatementList::Verdict::Refused);
}

void TstStatementList::malformedEntriesFailNamingTheirLine_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("why");
    QTest::newRow("no colon") << "select * from versao"
                              << "PATHS : STATEMENT";
    QTest::newRow("no path") << ": select * from versao"
                             << "no path";
    QTest::newRow("bad guard on a continued line") << "open : select * from t\n  where a = ?text:anyone"
                                                   << "unknown guard";
    QTest::newRow("unknown path") << "read : select * from versao"
                                  << "unknown path 'read'";
    QTest::newRow("no statement") << "open :"
                                  << "no statement";
    QTest::newRow("captured line not reviewed") << "open : select * from t where a = ?text"
                                                << "?KIND:GUARD";
    QTest::newRow("unknown kind") << "open : select * from t where a = ?word:any"
                                  << "unknown slot kind";
    QTest::newRow("unknown guard") << "open : select * from t where a = ?text:anyone"
                                   << "unknown guard";
    QTest::newRow("open choice") << "open : select * from t where [ a | b = 1"
                                 << "not closed";
    QTest::newRow("closing outside a choice") << "open : select * from t ] where a = 1"
                                              << "outside";
    QTest::newRow("bar outside a choice") << "open : select * from t where a = 1 | 2"
                                          << "outside";
    QTest::newRow("open quote") << "open : select * from t where a = 'x"
                                << "not closed";
    QTest::newRow("comment in a statement") << "open : select * from t /* here */"
                                            << "comments";
    QTest::newRow("quoted name") << "open : select * from \"t\""
                                 << "double-quoted";
    QTest::newRow("escape string") << "open : select * from t where a = E'x'"
                                   << "plain";
    QTest::newRow("login without password") << "open : select * from socios_net where cod_net = ?text:login"
                                            << "login and a password";
    QTest::newRow("login executed")
        << "execute : select * from socios_net where cod_net = ?text:login and sen_net = ?text:password"
        << "only opened";
    QTest::newRow("too many texts")
        << "open : select * from t where [a|b|c|d] [a|b|c|d] [a|b|c|d] [a|b|c|d] [a|b|c|d] [a|b|c|d] [a|b]"
        << "more than 4096";
    QTest::newRow("listed twice") << "open : SELECT * FROM LAN_COB_TEMP WHERE 0=1"
                                  << "listed on line 3";
}

void TstStatementList::malformedEntriesFailNamingTheirLine()
{
    QFETCH(QString, entry);
    QFETCH(QString, why);
    // Two good lines, then the bad one on line 4.
    const QString text = QStringLiteral("# list\nopen : select * from versao\nopen : select * from lan_cob_temp "
                                        "where 0 = 1\n") +
                         entry + QStringLiteral("\n");
    // parse reports a malformed entry by throwing std::runtime_error, whose message starts with
    // the source name and the line.
    try {
        StatementList::parse(text, QStringLiteral("statements.allow"));
        QFAIL("a malformed entry was read");
    } catch (const std::runtime_error &e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.startsWith(QStringLiteral("statements.allow, line 4: ")), e.what());
        QVERIFY2(message.contains(why), e.what());
    }
}

// The shape holds a text, a date, a number and an E'...' string. captureLine writes each slot as
// ?kind with no guard, so none of the values reach the line, and it splits >= into "> =" as the
// shape does.
void TstStatementList::capturedLinesHoldKindsNeverValues()
{
    const StatementShape s = shape(QStringLiteral(
        "select * from zqextint where cod_haras='H00001' and dt_lanc>='2013/01/31' and valor>10.5 and x=E'secret'"));
    const QString line = captureLine(s, StatementPath::OpenInTransaction);
    QCOMPARE(line, QStringLiteral("open-in-transaction : select * from zqextint where cod_haras = ?text and dt_lanc > "
                                  "= ?date and valor > ?number and x = E?text"));
    for (const char *value : {"H00001", "2013", "10.5", "secret"})
        QVERIFY(!line.contains(QLatin1String(value)));
    // Reviewed, the line is an entry again.
    QString entry = line;
    // Turning the line back into an entry gives every ?text the farm guard and the other slots the
    // any guard. The E?text slot, already rewritten to E?text:farm by the first replace, becomes
    // the fixed literal 'x', because entries reject escape strings. The replace calls must run in
    // this order for that last step to find its text.
    entry.replace(QStringLiteral("?text"), QStringLiteral("?text:farm"))
        .replace(QStringLiteral("?date"), QStringLiteral("?date:any"))
        .replace(QStringLiteral("?number"), QStringLiteral("?number:any"))
        .replace(QStringLiteral("E?text:farm"), QStringLiteral("'x'"));
    const StatementList list = StatementList::parse(entry, QStringLiteral("reviewed"));
    const StatementShape plain = shape(QStringLiteral(
        "select * from zqextint where cod_haras='H00002' and dt_lanc>='2013/02/28' and valor>1 and x='x'"));
    // A text with another of kMember's farms, another date and another number matches the rebuilt
    // entry, because only kinds and guards were kept.
    QCOMPARE(list.match(plain, StatementPath::OpenInTransaction, kMember).verdict, StatementList::Verdict::Admitted);
}

// registry() is the list the server itself uses. A login with its four columns must be admitted
// for an asker that is not logged in.
void TstStatementList::theRegistryListLoadsAndAdmitsTheProgramsLogin()
{
    const StatementList &list = StatementList::registry();
    QVERIFY(list.entryCount() > 0);
    const StatementList::Match login = list.match(
        shape(QStringLiteral(
            "select cod_net,nom_net,sen_net,asin_net from socios_net where cod_net='000101' and sen_net='CAVALO'")),
        StatementPath::Open, Asker{});
    QCOMPARE(login.verdict, StatementList::Verdict::Admitted);
    QVERIFY(login.entry->isLogin());
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TstStatementList)
#include "tst_statementlist.moc"
