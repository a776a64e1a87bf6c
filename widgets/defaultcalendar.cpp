/*
 * Fills the widget with a Qt month calendar and passes on the date a user picks in it. A click or
 * an activation leads to OnDateSelected, which first writes the date into the linked
 * TDateTimeEdit, if there is one, and then emits DateSelected. SetDate goes straight to the inner
 * calendar and skips that path, so a date set from code neither changes the linked edit nor raises
 * the signal.
 */
#include "widgets/defaultcalendar.h"

#include "widgets/screenlocale.h"
#include "widgets/textsettings.h"
#include "widgets/wheelpass.h"

#include <QCalendarWidget>
#include <QTextCharFormat>

void UseReadableCalendarColors(QCalendarWidget* calendar) {
    if (!calendar)
        return;
    QPalette p = calendar->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Highlight, QColor(0, 90, 160));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Base, Qt::white);
        p.setColor(group, QPalette::Text, Qt::black);
    }
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(117, 117, 117));
    calendar->setPalette(p);
    // Starts from the format the day already has, so just its text colour changes.
    for (Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday}) {
        QTextCharFormat f = calendar->weekdayTextFormat(day);
        f.setForeground(QColor(170, 0, 0));
        calendar->setWeekdayTextFormat(day, f);
    }
}

TDefaultCalendar::TDefaultCalendar(QWidget* parent) : QWidget(parent) {
    UseScreenLocale(this);
    calendar_ = new QCalendarWidget(this);
    calendar_->setFirstDayOfWeek(Qt::Monday);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setGridVisible(true);
    calendar_->setFont(DefaultFont(15));
    UseReadableCalendarColors(calendar_);
    // The wheel scrolls the screen, not the months.
    PassWheelOn(calendar_, true);
    // A double click raises activated after clicked, so the same date can be reported twice in a
    // row.
    connect(calendar_, &QCalendarWidget::clicked, this, &TDefaultCalendar::OnDateSelected);
    connect(calendar_, &QCalendarWidget::activated, this, &TDefaultCalendar::OnDateSelected);
    resize(300, 300);
}

QDate TDefaultCalendar::GetDate() const {
    return calendar_->selectedDate();
}

void TDefaultCalendar::SetDate(const QDate& date) {
    // An invalid date is ignored and the former selection stays.
    if (date.isValid())
        calendar_->setSelectedDate(date);
}

QString TDefaultCalendar::GetDateString(int language) const {
    return GetDate().toString(DateFormatForLanguage(language));
}

void TDefaultCalendar::OnDateSelected(const QDate& date) {
    if (RefDateTimeEdit)
        RefDateTimeEdit->DateEdit()->setDate(date);
    emit DateSelected(date);
}

void TDefaultCalendar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the inner calendar, so it has to follow the widget's size here.
    calendar_->setGeometry(rect());
}
