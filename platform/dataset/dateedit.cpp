/*
 * Keeps the committed date in m_date and treats the text as a draft: keystrokes only edit text,
 * and commit, run on editingFinished, parses it and either takes it through setDateOrNull or
 * restores the previous text and marks the field. setDateOrNull is where m_date changes; it
 * rewrites the text, clears the mark and emits dateChanged only when the date really differs. The
 * popup calendar opens at the committed date and hands its choice back through the same setter.
 */
#include "dateedit.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTimer>

namespace zav {

namespace {

// Used both to show a date and to restore it after a refused entry.
const QString kFormat = QStringLiteral("dd/MM/yyyy");

// Two-digit years pivot at 50: "49" gives 2049 and "50" gives 1950; four digits are taken as they
// are.
int fullYear(const QString &digits)
{
    const int year = digits.toInt();
    if (digits.size() == 2)
        return year < 50 ? 2000 + year : 1900 + year;
    return year;
}

} // namespace

DateEdit::DateEdit(QWidget *parent) : QLineEdit(parent), m_calendar(new QCalendarWidget(this))
{
    // Digits and slashes only, never more than a full date.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9/]{0,10}")), this));
    setPlaceholderText(QStringLiteral("dd/mm/aaaa"));
    setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00/00/00000")) + 48);

    QAction *open = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    open->setToolTip(QStringLiteral("Abrir o calendário (F4)"));
    connect(open, &QAction::triggered, this, &DateEdit::showCalendar);

    m_calendar->setWindowFlags(Qt::Popup);
    m_calendar->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    m_calendar->setGridVisible(true);
    connect(m_calendar, &QCalendarWidget::clicked, this, &DateEdit::chooseFromCalendar);
    connect(m_calendar, &QCalendarWidget::activated, this, &DateEdit::chooseFromCalendar);

    connect(this, &QLineEdit::editingFinished, this, &DateEdit::commit);
    // Any keystroke that edits the text removes the refusal mark.
    connect(this, &QLineEdit::textEdited, this, [this] { markRefused(false); });
}

QDate DateEdit::parseTyped(const QString &text, bool *ok)
{
    *ok = true;
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return {};
    // The slashed form allows one- or two-digit day and month; the digits-only form needs exactly
    // two of each, so "05102012" matches but "5102012" does not.
    static const QRegularExpression withSlashes(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{2}|\\d{4})$"));
    static const QRegularExpression digitsOnly(QStringLiteral("^(\\d{2})(\\d{2})(\\d{2}|\\d{4})$"));
    QRegularExpressionMatch match = withSlashes.match(typed);
    if (!match.hasMatch())
        match = digitsOnly.match(typed);
    QDate date;
    // QDate is invalid for an impossible day, so "31/02/2012" matches the pattern yet gives ok
    // false.
    if (match.hasMatch())
        date = QDate(fullYear(match.captured(3)), match.captured(2).toInt(), match.captured(1).toInt());
    *ok = date.isValid();
    return date;
}

void DateEdit::setDateOrNull(const QDate &date)
{
    const QDate previous = m_date;
    m_date = date.isValid() ? date : QDate();
    setText(m_date.isValid() ? m_date.toString(kFormat) : QString());
    markRefused(false);
    // Setting the same date again, or an empty field to empty, emits nothing.
    if (m_date != previous)
        emit dateChanged(m_date);
}

bool DateEdit::commit()
{
    // setText clears the modified flag, so text put there by setDateOrNull is never parsed again
    // here.
    if (!isModified())
        return true;
    bool ok = false;
    const QDate typed = parseTyped(text(), &ok);
    if (!ok) {
        // Never a silent blank nor another date: the previous date stands, and the field
        // says why.
        setText(m_date.isValid() ? m_date.toString(kFormat) : QString());
        markRefused(true);
        QApplication::beep();
        return false;
    }
    setDateOrNull(typed);
    return true;
}

void DateEdit::markRefused(bool refused)
{
    if (m_refused == refused)
        return;
    m_refused = refused;
    setStyleSheet(refused ? QStringLiteral("QLineEdit { border: 2px solid #c00000; }") : QString());
    setToolTip(refused ? QStringLiteral("Data inválida. Digite o dia, o mês e o ano, por exemplo 05/10/2012.")
                       : QString());
}

void DateEdit::showCalendar()
{
    if (isReadOnly() || !isEnabled())
        return;
    // Committing first makes the calendar open at a date just typed, when it is valid.
    commit();
    const QDate shown = m_date.isValid() ? m_date : (m_today ? m_today() : QDate::currentDate());
    m_calendar->setSelectedDate(shown);
    m_calendar->setCurrentPage(shown.year(), shown.month());
    // Placed at the field's bottom-left corner in screen coordinates, since the calendar is a
    // top-level popup.
    m_calendar->move(mapToGlobal(rect().bottomLeft()));
    m_calendar->show();
    m_calendar->setFocus();
}

void DateEdit::chooseFromCalendar(const QDate &date)
{
    m_calendar->hide();
    setFocus();
    // On a read-only field the calendar closes without changing the date.
    if (!isReadOnly())
        setDateOrNull(date);
}

void DateEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F4 || (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier))) {
        showCalendar();
        return;
    }
    if (!isReadOnly() && !isModified()) {
        // A shown date is replaced whole: the first key clears it, and Backspace or Delete
        // leave it empty.
        if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
            clear();
            // Marked modified so that commit, when the field is left, parses the empty text and
            // clears the date instead of returning early.
            setModified(true);
            markRefused(false);
            return;
        }
        // The first printable key clears the shown date before the base class inserts it, so
        // typing "1" over "05/10/2012" leaves "1".
        if (!event->text().isEmpty() && event->text().at(0).isPrint())
            clear();
    }
    QLineEdit::keyPressEvent(event);
}

void DateEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // Selected, so that what is typed replaces what is shown; after the mouse press that
    // brought the focus has placed the cursor.
    QTimer::singleShot(0, this, [this] {
        // Text already being typed is not selected again when the focus returns.
        if (hasFocus() && !isModified())
            selectAll();
    });
}

} // namespace zav
