#include <QtTest>

#include "queries/inbreeding.h"

namespace {

// An animal and its parents; "" is an unrecorded parent.
struct Animal
{
    QString code;
    QString sire;
    QString dam;
};
using Pedigree = QList<Animal>;

InbreedingCalculator calculatorOf(const Pedigree &pedigree)
{
    InbreedingCalculator calculator;
    for (const Animal &animal : pedigree)
        calculator.addAnimal(animal.code, animal.sire, animal.dam);
    return calculator;
}

// S and D are unrelated founders; their son B and daughters G and O are full siblings.
const Pedigree kFamily{{"S", "", ""}, {"D", "", ""}, {"B", "S", "D"}, {"G", "S", "D"}, {"O", "S", "D"}};

} // namespace

class TstInbreeding : public QObject
{
    Q_OBJECT
private slots:
    void knownCoefficients_data();
    void knownCoefficients();
    void anAnimalsOwnCoefficientIsItsParentsMating();
    void aLoopInTheRecordEndsTheLine();
    void percentWithOneDecimal_data();
    void percentWithOneDecimal();
};

void TstInbreeding::knownCoefficients_data()
{
    QTest::addColumn<Pedigree>("pedigree");
    QTest::addColumn<QString>("sire");
    QTest::addColumn<QString>("dam");
    QTest::addColumn<double>("expected");

    QTest::newRow("parent x offspring") << kFamily << "S"
                                        << "O" << 0.25;
    QTest::newRow("full siblings") << kFamily << "B"
                                   << "G" << 0.25;
    QTest::newRow("half siblings") << kFamily + Pedigree{{"D2", "", ""}, {"H", "S", "D2"}} << "B"
                                   << "H" << 0.125;
    // B's son and G's daughter, each out of an unrelated mate.
    QTest::newRow("first cousins") << kFamily +
                                          Pedigree{{"M1", "", ""}, {"M2", "", ""}, {"C1", "B", "M1"}, {"C2", "M2", "G"}}
                                   << "C1"
                                   << "C2" << 0.0625;
    QTest::newRow("grandsire x granddaughter") << kFamily + Pedigree{{"M1", "", ""}, {"C1", "M1", "O"}} << "S"
                                               << "C1" << 0.125;
    QTest::newRow("unrelated") << kFamily + Pedigree{{"X", "", ""}, {"Y", "", ""}, {"Z", "X", "Y"}} << "B"
                               << "Z" << 0.0;
    // A, out of full siblings, has F 1/4; his son and daughter out of unrelated mares are half
    // siblings whose common ancestor is inbred: (1/2)^3 (1 + 1/4).
    QTest::newRow("inbred common ancestor")
        << kFamily + Pedigree{{"A", "B", "G"}, {"M1", "", ""}, {"M2", "", ""}, {"H1", "A", "M1"}, {"H2", "A", "M2"}}
        << "H1"
        << "H2" << 0.15625;
    // Each parent of P is a full sibling of one of Q's: B and G of S and D, B2 and G2 of E and F.
    QTest::newRow("double first cousins") << kFamily + Pedigree{{"E", "", ""},    {"F", "", ""},    {"B2", "E", "F"},
                                                                {"G2", "E", "F"}, {"P", "B", "G2"}, {"Q", "B2", "G"}}
                                          << "P"
                                          << "Q" << 0.125;
    // Unrecorded parents count as unrelated, also when both sides leave them empty.
    QTest::newRow("unrecorded parents") << Pedigree{{"U1", "", ""}, {"U2", "", ""}} << "U1"
                                        << "U2" << 0.0;
    QTest::newRow("an unrecorded side") << kFamily << ""
                                        << "G" << 0.0;
    // A parent never given itself is an animal without recorded parents.
    QTest::newRow("parent known only by its code") << Pedigree{{"K1", "N", ""}, {"K2", "N", ""}} << "K1"
                                                   << "K2" << 0.125;
}

void TstInbreeding::knownCoefficients()
{
    QFETCH(Pedigree, pedigree);
    QFETCH(QString, sire);
    QFETCH(QString, dam);
    QFETCH(double, expected);
    const InbreedingCalculator calculator = calculatorOf(pedigree);
    QCOMPARE(calculator.coefficientOfMating(sire, dam), expected);
    QCOMPARE(calculator.coefficientOfMating(dam, sire), expected); // either way round
}

void TstInbreeding::anAnimalsOwnCoefficientIsItsParentsMating()
{
    // I out of full siblings, J out of I and his dam G: the line closes twice.
    const InbreedingCalculator calculator =
        calculatorOf(kFamily + Pedigree{{"I", "B", "G"}, {"J", "I", "G"}, {"R", "", ""}});
    QCOMPARE(calculator.coefficient("I"), 0.25);
    // J's sire I is the son of its dam G and of her full brother: (1/4 + 1/2) / 2.
    QCOMPARE(calculator.coefficient("J"), calculator.coefficientOfMating("I", "G"));
    QCOMPARE(calculator.coefficient("J"), 0.375);
    QCOMPARE(calculator.coefficient("R"), 0.0);
    QCOMPARE(calculator.coefficient("NINGUEM"), 0.0);
}

void TstInbreeding::aLoopInTheRecordEndsTheLine()
{
    // A registry mistake: L1 is recorded as its own grandsire. The computation ends, and the
    // real common ancestor still counts.
    const InbreedingCalculator calculator =
        calculatorOf(kFamily + Pedigree{{"L1", "L2", "G"}, {"L2", "L1", ""}, {"M", "", ""}, {"T", "S", "M"}});
    const double f = calculator.coefficientOfMating("L1", "T");
    QVERIFY(f >= 0.0 && f < 1.0);
    QVERIFY(f > 0.0); // S, sire of G and of T
}

void TstInbreeding::percentWithOneDecimal_data()
{
    QTest::addColumn<double>("coefficient");
    QTest::addColumn<QString>("shown");
    QTest::newRow("none") << 0.0 << "0,0%";
    QTest::newRow("full siblings") << 0.25 << "25,0%";
    QTest::newRow("half siblings") << 0.125 << "12,5%";
    QTest::newRow("inbred ancestor") << 0.15625 << "15,6%";
    QTest::newRow("first cousins") << 0.0625 << "6,3%";
    QTest::newRow("a trace") << 0.00048828125 << "0,0%";
}

void TstInbreeding::percentWithOneDecimal()
{
    QFETCH(double, coefficient);
    QFETCH(QString, shown);
    QCOMPARE(inbreedingPercent(coefficient), shown);
}

QTEST_GUILESS_MAIN(TstInbreeding)
#include "tst_inbreeding.moc"
