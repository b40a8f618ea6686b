/*
 * Tests the registry text helpers directly: amounts written with fixed decimals and no grouping,
 * random protocol codes drawn through a fixed character table, ASCII-only upper-casing and SQL
 * quoting. Only the frequency test depends on chance, and it checks loose bounds.
 */
#include <QtTest>

#include "session/registrytext.h"

class TstRegistryText : public QObject
{
    Q_OBJECT
private slots:
    void amountsForWebAddresses_data();
    void amountsForWebAddresses();
    void protocolCodeUsesTheAlphabetAndLength();
    void protocolCodeDrawsZThreeTimesAsOftenAsA();
    void upperCasesOnlyAtoZ();
};

void TstRegistryText::amountsForWebAddresses_data()
{
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("10") << 2 << 10.0 << "10.00";
    QTest::newRow("1234.5") << 2 << 1234.5 << "1234.50";
    QTest::newRow("no grouping") << 2 << 1234567.891 << "1234567.89";
    QTest::newRow("negative") << 2 << -3.5 << "-3.50";
    QTest::newRow("tiny") << 2 << 0.004 << "0.00";
    QTest::newRow("half away from zero") << 2 << 0.005 << "0.01";
    // 1.005 is held in binary slightly below 1.005, so "1.01" shows the rounding works on the
    // decimal value.
    QTest::newRow("decimal half, not binary") << 2 << 1.005 << "1.01";
    QTest::newRow("negative half") << 2 << -2.675 << "-2.68";
    QTest::newRow("carry") << 2 << 99.999 << "100.00";
    QTest::newRow("zero") << 2 << 0.0 << "0.00";
    QTest::newRow("one decimal") << 1 << 7.25 << "7.3";
}

void TstRegistryText::amountsForWebAddresses()
{
    QFETCH(int, decimals);
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(formatAmount(decimals, value), text);
}

void TstRegistryText::protocolCodeUsesTheAlphabetAndLength()
{
    const QRegularExpression alphabet(QStringLiteral("^[A-Z1-9]*$"));
    for (int n : {0, 1, 5, 40}) {
        const QString code = randomProtocolCode(n);
        QCOMPARE(code.size(), n);
        QVERIFY2(alphabet.match(code).hasMatch(), qPrintable(code));
    }
    // A negative length gives an empty code rather than failing.
    QCOMPARE(randomProtocolCode(-3), QString());
    const QString table = [] {
        QString t;
        // Draws 0 to 40 map to 41 characters: Z at 0, 26 and 36, K at 11 and 38, every other
        // letter and digit once, and no 0.
        for (int r = 0; r <= 40; ++r)
            t += protocolCodeCharacter(r);
        return t;
    }();
    QCOMPARE(table, QStringLiteral("ZABCDEFGHIJKLMNOPQRSTUVWXYZ123456789ZXKYS"));
}

void TstRegistryText::protocolCodeDrawsZThreeTimesAsOftenAsA()
{
    QHash<QChar, int> counts;
    for (int i = 0; i < 4000; ++i)
        for (QChar c : randomProtocolCode(5))
            ++counts[c];
    // 20000 draws: Z about 1463, A about 488.
    const double ratio = double(counts.value('Z')) / counts.value('A');
    // Z has three entries in the table to A's one, so the expected ratio is 3; the bounds allow
    // for random spread.
    QVERIFY2(ratio > 2.4 && ratio < 3.7, qPrintable(QString::number(ratio)));
    QVERIFY(!counts.contains('0'));
    const double kRatio = double(counts.value('K')) / counts.value('A');
    // K has two entries, so its expected ratio to A is 2.
    QVERIFY2(kRatio > 1.5 && kRatio < 2.6, qPrintable(QString::number(kRatio)));
}

void TstRegistryText::upperCasesOnlyAtoZ()
{
    // Only a to z are raised; accented letters keep their case.
    QCOMPARE(upperAsciiLetters(QStringLiteral("são joão d'água")), QStringLiteral("SãO JOãO D'áGUA"));
    // An embedded quote is doubled inside the surrounding quotes.
    QCOMPARE(sqlQuoted(QStringLiteral("d'água")), QStringLiteral("'d''água'"));
}

QTEST_GUILESS_MAIN(TstRegistryText)
#include "tst_registrytext.moc"
