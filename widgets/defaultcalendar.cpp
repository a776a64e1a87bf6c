#include "widgets/defaultcalendar.h"

#include "widgets/screenlocale.h"
#include "widgets/textsettings.h"
#include "widgets/wheelpass.h"

#include <QCalendarWidget>

TDefaultCalendar::TDefaultCalendar(QWidget* parent) : QWidget(parent) {
    UseScreenLocale(this);
    calendar_ = new QCalendarWidget(this);
    calendar_->setFirstDayOfWeek(Qt::Monday);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setGridVisible(true);
    calendar_->setFont(DefaultFont(15));
    // The wheel scrolls the screen, not the months.
    PassWheelOn(calendar_, true);
    connect(calendar_, &QCalendarWidget::clicked, this, &TDefaultCalendar::OnDateSelected);
    connect(calendar_, &QCalendarWidget::activated, this, &TDefaultCalendar::OnDateSelected);
    resize(300, 300);
}

QDate TDefaultCalendar::GetDate() const {
    return calendar_->selectedDate();
}

void TDefaultCalendar::SetDate(const QDate& date) {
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
    calendar_->setGeometry(rect());
}
