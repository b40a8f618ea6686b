/*
 * Drives DateEdit through real key presses in a shown window and checks the date, text, signal
 * count and refusal state that result. Each test builds a throwaway window holding the editor and,
 * where focus must leave, a plain QLineEdit so Tab has somewhere to go. Typing counts as finished
 * when the field is left with Tab or Return. The data-driven case runs every input twice: first
 * over an empty editor, then over a date already shown, to prove a refused text keeps the earlier
 * date. The calendar test fixes "today" so the month it opens on does not follow the real clock.
 */
#include <QtTest>

#include <QCalendarWidget>

#include "platform/dataset/dateedit.h"

using zav::DateEdit;

namespace {

// Types into the editor as a member would, then leaves it with Tab.
void typeAndLeave(DateEdit &edit, const QString &keys)
{
    // Focus comes first so keyClicks reach the editor as typing. Tab then moves focus to the
    // sibling widget, and leaving the field is the moment these tests read the result.
    edit.setFocus();
    QTest::keyClicks(&edit, keys);
    QTest::keyClick(&edit, Qt::Key_Tab);
}

} // namespace

class TstDateEdit : public QObject
{
    Q_OBJECT
private slots:
    void typedTexts_data();
    void typedTexts();
    void typingOverAShownDateReplacesItWhole();
    void backspaceAndDeleteClearIt();
    void refusedTextIsMarkedUntilTheNextKey();
    void calendarOpensAtTheShownDateOrToday();
};

void TstDateEdit::typedTexts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("expected"); // invalid: empty
    QTest::addColumn<bool>("refused");   // the previous date stands
    const QDate fifthOfOctober(2012, 10, 5);
    QTest::newRow("with slashes") << "05/10/2012" << fifthOfOctober << false;
    // Eight bare digits read as ddMMyyyy, and 05102012 gives 5 October 2012.
    QTest::newRow("digits only") << "05102012" << fifthOfOctober << false;
    QTest::newRow("one-digit day") << "5/10/2012" << fifthOfOctober << false;
    QTest::newRow("two-digit year") << "05/10/12" << fifthOfOctober << false;
    // Six digits read as ddMMyy, so 051012 gives 5 October 2012.
    QTest::newRow("six digits") << "051012" << fifthOfOctober << false;
    // A two-digit 68 lands in 1968 while 12 lands in 2012, so the century cut falls between those
    // two years.
    QTest::newRow("last century") << "31/12/68" << QDate(1968, 12, 31) << false;
    QTest::newRow("leap day") << "29/02/2012" << QDate(2012, 2, 29) << false;
    // 31/02 is refused even with a full year: the check is calendar validity, not just the shape
    // of the text.
    QTest::newRow("31 February") << "31/02/2012" << QDate() << true;
    QTest::newRow("99/99") << "99/99" << QDate() << true;
    QTest::newRow("no year") << "31/02" << QDate() << true;
    QTest::newRow("month 13") << "01/13/2012" << QDate() << true;
    QTest::newRow("seven digits") << "0510201" << QDate() << true;
    // Letters are expected never to reach the text. Nothing is typed, so the result is no date,
    // and it is not marked as refused either.
    QTest::newRow("letters are not typed") << "ab" << QDate() << false;
}

void TstDateEdit::typedTexts()
{
    QFETCH(QString, typed);
    QFETCH(QDate, expected);
    QFETCH(bool, refused);
    QWidget window;
    auto *edit = new DateEdit(&window);
    new QLineEdit(&window); // somewhere for Tab to go
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Counts dateChanged from here on: one emission for a valid typed date, none when the field
    // ends empty or the text is refused.
    QSignalSpy changes(edit, &DateEdit::dateChanged);

    typeAndLeave(*edit, typed);
    QCOMPARE(edit->dateOrNull(), expected);
    QCOMPARE(edit->hasRefusedInput(), refused);
    QCOMPARE(edit->text(), expected.isValid() ? expected.toString("dd/MM/yyyy") : QString());
    QCOMPARE(changes.size(), expected.isValid() ? 1 : 0);

    // The same over a date already shown: a refusal keeps that date, never a blank.
    edit->setDateOrNull(QDate(2013, 3, 2));
    typeAndLeave(*edit, typed);
    // Over a shown date the first key replaces the whole text. Typing letters therefore clears the
    // date even though the letters never land, while other accepted inputs give their expected
    // date.
    const QDate afterTyping = typed == "ab" ? QDate() : expected;
    QCOMPARE(edit->dateOrNull(), refused ? QDate(2013, 3, 2) : afterTyping);
}

void TstDateEdit::typingOverAShownDateReplacesItWhole()
{
    QWidget window;
    auto *edit = new DateEdit(&window);
    new QLineEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    edit->setDateOrNull(QDate(2012, 10, 5));
    edit->setFocus();
    edit->setCursorPosition(3); // wherever the cursor stands, the first key starts afresh
    QTest::keyClicks(edit, "21/11/2012");
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(edit->dateOrNull(), QDate(2012, 11, 21));

    // Once typing has started, keys edit what is typed as usual.
    edit->setFocus();
    // 15032013, then Backspace removes the final 3 and 4 takes its place, so Tab commits
    // 15/03/2014.
    QTest::keyClicks(edit, "15032013");
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, "4");
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(edit->dateOrNull(), QDate(2014, 3, 15));
}

void TstDateEdit::backspaceAndDeleteClearIt()
{
    for (const Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete}) {
        QWidget window;
        auto *edit = new DateEdit(&window);
        new QLineEdit(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        edit->setDateOrNull(QDate(2012, 10, 5));
        edit->setFocus();
        // With the cursor mid-text, a plain line edit would delete one character. The editor is
        // expected to clear all of it instead.
        edit->setCursorPosition(5);
        QTest::keyClick(edit, key);
        QCOMPARE(edit->text(), QString());
        QTest::keyClick(edit, Qt::Key_Tab);
        // An emptied field commits to a null date and is not counted as refused input.
        QVERIFY(!edit->dateOrNull().isValid());
        QVERIFY(!edit->hasRefusedInput());
    }
}

void TstDateEdit::refusedTextIsMarkedUntilTheNextKey()
{
    QWidget window;
    auto *edit = new DateEdit(&window);
    new QLineEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    edit->setDateOrNull(QDate(2012, 10, 5));
    // The refused 31 February leaves the earlier 05/10/2012 shown, flagged by a tooltip and a
    // bordered style sheet.
    typeAndLeave(*edit, "31/02/2012");
    QVERIFY(edit->hasRefusedInput());
    QVERIFY(!edit->toolTip().isEmpty());
    QVERIFY(edit->styleSheet().contains("border"));
    QCOMPARE(edit->text(), QStringLiteral("05/10/2012"));
    edit->setFocus();
    // Any next key clears the refusal mark, style sheet included.
    QTest::keyClick(edit, Qt::Key_1);
    QVERIFY(!edit->hasRefusedInput());
    QVERIFY(edit->styleSheet().isEmpty());
}

void TstDateEdit::calendarOpensAtTheShownDateOrToday()
{
    QWidget window;
    auto *edit = new DateEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A fixed today keeps the expected month and year independent of when the test runs.
    edit->setTodayProvider([] { return QDate(2013, 2, 15); });
    edit->setFocus();
    // F4, and Alt+Down further on, both open the calendar. With no date shown it opens on today.
    QTest::keyClick(edit, Qt::Key_F4);
    QVERIFY(edit->calendar()->isVisible());
    QCOMPARE(edit->calendar()->selectedDate(), QDate(2013, 2, 15));
    QCOMPARE(edit->calendar()->monthShown(), 2);
    QCOMPARE(edit->calendar()->yearShown(), 2013);
    QTest::keyClick(edit->calendar(), Qt::Key_Escape);
    QVERIFY(!edit->calendar()->isVisible());
    QVERIFY(!edit->dateOrNull().isValid()); // looking is not choosing

    edit->setDateOrNull(QDate(2012, 10, 5));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(edit->calendar()->selectedDate(), QDate(2012, 10, 5));
    // Emitting activated picks 9 October without locating a day cell. The pick is expected to
    // close the popup and become the editor's date.
    emit edit->calendar()->activated(QDate(2012, 10, 9));
    QVERIFY(!edit->calendar()->isVisible());
    QCOMPARE(edit->dateOrNull(), QDate(2012, 10, 9));

    edit->setReadOnly(true); // a row not being edited: nothing to choose
    edit->showCalendar();
    QVERIFY(!edit->calendar()->isVisible());
}

QTEST_MAIN(TstDateEdit)
#include "tst_dateedit.moc"
