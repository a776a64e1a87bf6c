#pragma once
// TDefaultCalendar: a month calendar (weeks start on Monday) that can feed the
// date of a TDateTimeEdit: a date the user picks goes into RefDateTimeEdit's
// date edit, its time stays.
#include "widgets/datetimeedit.h"

#include <QPointer>
#include <QWidget>

class QCalendarWidget;

// Colours every text of a month calendar reads at 4.5:1 or more: weekend days
// in dark red, days of the neighbouring months in mid grey, the chosen day and
// the navigation bar white on dark blue (the toolkit's are lighter).
void UseReadableCalendarColors(QCalendarWidget* calendar);

class TDefaultCalendar : public QWidget {
    Q_OBJECT
public:
    explicit TDefaultCalendar(QWidget* parent = nullptr);
    QPointer<TDateTimeEdit> RefDateTimeEdit;

    QDate GetDate() const;
    void SetDate(const QDate& date);
    // "MM/dd/yyyy" (machine's separator) for language 1, "dd.MM.yyyy" otherwise.
    QString GetDateString(int language) const;
    QCalendarWidget* Calendar() const { return calendar_; }

signals:
    // The user picked a date.
    void DateSelected(const QDate& date);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnDateSelected(const QDate& date);
    QCalendarWidget* calendar_;
};
