/*
 * Checks how report values become text, with Brazilian Portuguese conventions expected throughout.
 * A data-driven table runs formatReportValue over nulls, dates, numbers, booleans and text, each
 * with and without a display picture. A second test checks that a field element reads its value
 * from a row of a MemoryReportSource, applies its display format or formatter, and falls back to
 * empty text.
 */
#include <QDate>
#include <QDateTime>
#include <QtTest>

#include "platform/report/memoryreportsource.h"
#include "platform/report/reportelement.h"
#include "platform/report/reportvalueformat.h"

using namespace zav;

class TestReportValueFormat : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a value, the picture to apply (empty for the default) and the exact text
    // expected; a null value yields an empty string even when it is typed as double and a picture
    // is given.
    void formatsAsTheRegistryPrints_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("displayFormat");
        QTest::addColumn<QString>("expected");

        const QDateTime afternoon(QDate(2024, 3, 5), QTime(14, 7));
        QTest::newRow("null") << QVariant() << QString() << QString();
        QTest::newRow("typed null") << QVariant(QMetaType::fromType<double>()) << "#,##0.00" << QString();
        QTest::newRow("date") << QVariant(QDate(2024, 3, 5)) << QString() << "05/03/2024";
        QTest::newRow("date-time") << QVariant(afternoon) << QString() << "05/03/2024 14:07";
        QTest::newRow("date-time as date") << QVariant(afternoon) << "dd/MM/yyyy"
                                           << "05/03/2024";
        QTest::newRow("month in Portuguese") << QVariant(QDate(2024, 3, 5)) << "d 'de' MMMM 'de' yyyy"
                                             << "5 de março de 2024";
        // With no picture an integer is printed without grouping, while a default double uses a
        // decimal comma.
        QTest::newRow("integer keeps its digits") << QVariant(1234567) << QString() << "1234567";
        QTest::newRow("decimal comma") << QVariant(1234.5) << QString() << "1234,5";
        // The picture uses a dot and a comma, but the output uses the local marks: 1234567.891
        // with "#,##0.00" must read "1.234.567,89".
        QTest::newRow("grouped two decimals") << QVariant(1234567.891) << "#,##0.00"
                                              << "1.234.567,89";
        QTest::newRow("negative") << QVariant(-0.5) << "0.00"
                                  << "-0,50";
        QTest::newRow("integer with decimals") << QVariant(7) << "0.00"
                                               << "7,00";
        QTest::newRow("optional decimals shown") << QVariant(12.5) << "0.##"
                                                 << "12,5";
        QTest::newRow("optional decimals dropped") << QVariant(12.0) << "0.##"
                                                   << "12";
        // One decimal place on 2.675 is expected to give "2,7".
        QTest::newRow("rounds") << QVariant(2.675) << "0.0"
                                << "2,7";
        // Characters outside the picture, like the currency prefix here, are kept as written.
        QTest::newRow("text around the picture") << QVariant(99.9) << "R$ #,##0.00"
                                                 << "R$ 99,90";
        QTest::newRow("boolean") << QVariant(true) << QString() << "Sim";
        // A string is returned as is, even when a numeric picture is given.
        QTest::newRow("text is left alone") << QVariant(QStringLiteral("Tordilha")) << "#,##0.00"
                                            << "Tordilha";
    }

    void formatsAsTheRegistryPrints()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, displayFormat);
        QFETCH(QString, expected);

        QCOMPARE(formatReportValue(value, displayFormat), expected);
    }

    void fieldElementTakesItsRowsValue()
    {
        // Two rows, so row index 2 below lies past the end.
        MemoryReportSource source({{{"PESO", 450.25}, {"NOME", "Estrela"}}, {{"PESO", 512.0}, {"NOME", "Cometa"}}});

        const ReportElement weight =
            ReportElement::field(QRectF(), QStringLiteral("PESO")).setDisplayFormat(QStringLiteral("0.0 kg"));
        // The picture "0.0 kg" rounds 450.25 to "450,3 kg" and pads 512.0 to "512,0 kg".
        QCOMPARE(weight.textFor(&source, 0), QStringLiteral("450,3 kg"));
        QCOMPARE(weight.textFor(&source, 1), QStringLiteral("512,0 kg"));
        // A row beyond the source and a null source both give empty text rather than failing.
        QCOMPARE(weight.textFor(&source, 2), QString());
        QCOMPARE(weight.textFor(nullptr, 0), QString());

        // A formatter replaces the display format.
        ReportElement name = ReportElement::field(QRectF(), QStringLiteral("NOME"));
        // The formatter is set after the display format and still wins: the raw value is
        // uppercased and "0.00" is never applied.
        name.setDisplayFormat(QStringLiteral("0.00")).setFormatter([](const QVariant &value) {
            return value.toString().toUpper();
        });
        QCOMPARE(name.textFor(&source, 1), QStringLiteral("COMETA"));

        // A text element ignores the source and row and gives back its own text.
        QCOMPARE(ReportElement::text(QRectF(), QStringLiteral("Peso")).textFor(&source, 0), QStringLiteral("Peso"));
    }
};

QTEST_GUILESS_MAIN(TestReportValueFormat)
#include "tst_reportvalueformat.moc"
