/*
 * Converts between day counts, QDateTime and German date text. Day counts are taken apart by
 * splitDays and put together by joinDays, so both must keep the same rule for counts before the
 * epoch. A count or text that cannot be used yields a fallback result instead of an exception.
 */
#include "common/datetime.h"
#include "common/germanformat.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace {

constexpr qint64 MsecsPerDay = 86400000;

QDate epoch() {
    return QDate(1899, 12, 30);
}

// The wall-clock date and time of a day count. For negative counts the integer part
// is the day and the absolute fraction still the time of day (-1.25 is 29.12.1899 06:00).
bool splitDays(TDateTime days, QDate& date, QTime& time) {
    // Stops NaN and infinities, and keeps the cast to qint64 below in range.
    if (!std::isfinite(days) || std::fabs(days) > 1.0e8)
        return false;
    const double whole = std::trunc(days);
    qint64 ms = std::llround(std::fabs(days - whole) * static_cast<double>(MsecsPerDay));
    date = epoch().addDays(static_cast<qint64>(whole));
    // Rounding can reach a full day: a fraction of 0.999999999 gives 86400000 ms, which QTime
    // cannot hold, so it becomes 00:00 of the next day.
    if (ms >= MsecsPerDay) {
        date = date.addDays(1);
        ms -= MsecsPerDay;
    }
    time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
    return date.isValid() && time.isValid();
}

TDateTime joinDays(const QDate& date, const QTime& time) {
    const double day = static_cast<double>(epoch().daysTo(date));
    const double frac = static_cast<double>(time.msecsSinceStartOfDay()) / static_cast<double>(MsecsPerDay);
    // Before the epoch the fraction is subtracted, as splitDays expects: 29.12.1899 06:00 is day
    // -1 and 0.25, giving -1.25.
    return day >= 0 ? day + frac : day - frac;
}

// Four-digit year of a two-digit one: the hundred-year span that begins `window` years before now.
int expandYear(int year, int window) {
    // With window 50 in 2025 the span starts at 1975: 80 becomes 1980, while 30 first becomes 1930
    // and then moves up to 2030.
    const int century = QDate::currentDate().year() - window;
    year += century / 100 * 100;
    if (window > 0 && year < century)
        year += 100;
    return year;
}

} // namespace

TDateTime DateTimeToDays(const QDateTime& dt) {
    if (!dt.isValid())
        return 0;
    return joinDays(dt.date(), dt.time());
}

QDateTime DaysToDateTime(TDateTime days) {
    QDate date;
    QTime time;
    if (!splitDays(days, date, time))
        return QDateTime();
    return QDateTime(date, time, Qt::LocalTime);
}

TDateTime NowDays() {
    return DateTimeToDays(QDateTime::currentDateTime());
}

TDateTime UTCToLocalTime(TDateTime utc) {
    QDate date;
    QTime time;
    if (!splitDays(utc, date, time))
        return utc;
    const QDateTime local = QDateTime(date, time, Qt::UTC).toLocalTime();
    return DateTimeToDays(local);
}

QString FormatGermanDateTime(TDateTime days, bool withSeconds) {
    QDate date;
    QTime time;
    // Only an unusable count gives an empty text; 0 is written as 30.12.1899 00:00.
    if (!splitDays(days, date, time))
        return QString();
    const TFormatSettings fs = GermanFormatSettings();
    return date.toString(fs.ShortDateFormat) + QLatin1Char(' ') +
           time.toString(withSeconds ? fs.LongTimeFormat : fs.ShortTimeFormat);
}

bool TryGermanStrToDateTime(const QString& text, TDateTime& value) {
    static const QRegularExpression re(
        QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{1,4})(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    int year = m.captured(3).toInt();
    // A three-digit year is taken literally; only one or two digits go through the window.
    if (m.captured(3).size() <= 2)
        year = expandYear(year, GermanFormatSettings().TwoDigitYearCenturyWindow);
    const QDate date(year, m.captured(2).toInt(), m.captured(1).toInt());
    if (!date.isValid())
        return false;
    // A text without a time means midnight; 24:00 is refused as an invalid QTime.
    QTime time(0, 0);
    if (m.hasCaptured(4)) {
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0);
        if (!time.isValid())
            return false;
    }
    value = joinDays(date, time);
    return true;
}
