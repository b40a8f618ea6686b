#pragma once

#include <QDate>
#include <QLineEdit>

#include <functional>

class QCalendarWidget;

namespace zav {

// A date field typed as in any Brazilian form: "05/10/2012", "05102012", "5/10/2012" and
// "05/10/12" all give 5 October 2012. Typing over a shown date replaces it whole, and
// Backspace or Delete on it clears it. What is typed is taken when the field is left or Enter
// is pressed; what cannot be a date is refused there and then: the field goes back to the
// date it had and is marked until the next keystroke. Empty is a date of its own (null).
// F4 or Alt+Down open a calendar at the date shown or, when empty, at "today" as the form
// defines it.
class DateEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit DateEdit(QWidget *parent = nullptr);

    // The date as last taken; invalid when empty.
    QDate dateOrNull() const { return m_date; }
    // Shows a date (invalid: empty).
    void setDateOrNull(const QDate &date);
    void clearDate() { setDateOrNull(QDate()); }

    // Takes what is typed, if anything: true when it is a date or empty, false when it was
    // refused and the previous date stands.
    bool commit();
    bool hasRefusedInput() const { return m_refused; }

    // The date the calendar of an empty field opens at (default: the machine's date).
    void setTodayProvider(std::function<QDate()> today) { m_today = std::move(today); }
    void showCalendar();
    QCalendarWidget *calendar() const { return m_calendar; }

    // Reads a typed date: ok is false when the text is not a date; empty text is a valid
    // empty date. Two-digit years below 50 are of this century, the others of the last.
    static QDate parseTyped(const QString &text, bool *ok);

signals:
    // The date changed, typed, chosen or set (invalid when it was cleared).
    void dateChanged(const QDate &date);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void chooseFromCalendar(const QDate &date);
    void markRefused(bool refused);

    QDate m_date;
    bool m_refused = false;
    std::function<QDate()> m_today;
    QCalendarWidget *m_calendar;
};

} // namespace zav
