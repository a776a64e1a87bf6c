/*
 * Combines a date edit and a time edit into one field with a shared value, format and change
 * signal. Either edit's change is forwarded as DateTimeChanged, and GetDateTime() reads both edits
 * afresh, so no separate copy of the value has to be kept in step.
 */
#include "widgets/datetimeedit.h"

#include "widgets/defaultcalendar.h"
#include "widgets/screenlocale.h"
#include "widgets/textsettings.h"
#include "widgets/wheelpass.h"

#include <QCalendarWidget>
#include <QLocale>

namespace {

// Takes the first character of the short date format that is neither a letter nor a quote, so
// "M/d/yy" gives "/" and "dd.MM.yyyy" gives ".". Quotes are skipped because they enclose literal
// text in Qt formats.
QChar LocaleDateSeparator() {
    const QString fmt = QLocale().dateFormat(QLocale::ShortFormat);
    for (QChar c : fmt) {
        if (!c.isLetter() && c != QLatin1Char('\''))
            return c;
    }
    return QLatin1Char('/');
}

} // namespace

QString DateFormatForLanguage(int language) {
    if (language == 1) {
        const QChar sep = LocaleDateSeparator();
        return QStringLiteral("MM%1dd%1yyyy").arg(sep);
    }
    return QStringLiteral("dd.MM.yyyy");
}

TDefaultDateEdit::TDefaultDateEdit(QWidget* parent) : QDateEdit(parent) {
    setFont(DefaultFont(16));
    UseScreenLocale(this);
    // Must come before calendarWidget(), which returns null while the calendar popup is off.
    setCalendarPopup(true);
    PassWheelOn(this);
    if (QCalendarWidget* cal = calendarWidget()) {
        // The popup is a window of its own: it does not inherit the edit's locale.
        UseScreenLocale(cal);
        // Set after the locale, because a locale change resets the first day to that locale's own.
        cal->setFirstDayOfWeek(Qt::Monday);
        UseReadableCalendarColors(cal);
        PassWheelOn(cal, true);
    }
}

TDefaultTimeEdit::TDefaultTimeEdit(QWidget* parent) : QTimeEdit(parent) {
    setFont(DefaultFont(16));
    UseScreenLocale(this);
    PassWheelOn(this);
}

TDateTimeEdit::TDateTimeEdit(QWidget* parent) : QWidget(parent) {
    dateEdit_ = new TDefaultDateEdit(this);
    timeEdit_ = new TDefaultTimeEdit(this);
    const QDateTime now = QDateTime::currentDateTime();
    dateEdit_->setDate(now.date());
    // Drops the seconds, which the HH:mm format would not show: 14:05:37 becomes 14:05:00.
    timeEdit_->setTime(QTime(now.time().hour(), now.time().minute()));
    SetDateTimeFmt(0);
    resize(200, 40);
    connect(dateEdit_, &QDateEdit::dateChanged, this, &TDateTimeEdit::DateTimeChanged);
    connect(timeEdit_, &QTimeEdit::timeChanged, this, &TDateTimeEdit::DateTimeChanged);
}

void TDateTimeEdit::SetDateTimeFmt(int language) {
    dateEdit_->setDisplayFormat(DateFormatForLanguage(language));
    timeEdit_->setDisplayFormat(QStringLiteral("HH:mm"));
}

QString TDateTimeEdit::GetDateTimeFmt() const {
    return dateEdit_->displayFormat() + QLatin1Char(' ') + timeEdit_->displayFormat();
}

QDateTime TDateTimeEdit::GetDateTime() const {
    return QDateTime(dateEdit_->date(), timeEdit_->time());
}

void TDateTimeEdit::SetDateTime(const QDateTime& dateTime) {
    if (!dateTime.isValid())
        return;
    // When both parts change, DateTimeChanged fires twice, and during the first signal
    // GetDateTime() still pairs the new date with the old time.
    dateEdit_->setDate(dateTime.date());
    timeEdit_->setTime(dateTime.time());
}

void TDateTimeEdit::SetFont(const QFont& font, double pixelSize, const QColor& color) {
    for (QWidget* w : {static_cast<QWidget*>(dateEdit_), static_cast<QWidget*>(timeEdit_)}) {
        QFont f = font;
        // Replaces the size carried by the font. QFont rejects pixel sizes of zero or less, so 0.4
        // is raised to 1.
        f.setPixelSize(qMax(1, qRound(pixelSize)));
        w->setFont(f);
        SetFontColor(w, color);
    }
}

void TDateTimeEdit::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    // At a width of 200 the date edit covers 0 to 109 and the time edit 130 to 199, leaving a gap
    // of 20.
    dateEdit_->setGeometry(0, 0, static_cast<int>(w * 0.55), height());
    timeEdit_->setGeometry(static_cast<int>(w * 0.65), 0, static_cast<int>(w * 0.35), height());
}
