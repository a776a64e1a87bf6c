/*
 * Keeps one process-wide record of German conventions and converts numbers to and from German
 * text. The record sits behind a mutex and is handed out as a copy, so readers never see it half
 * replaced. Parsing recognises the spelling by pattern, rewrites it in C notation and leaves the
 * conversion to std::from_chars; writing starts from FloatToStrDot and swaps the decimal point.
 */
#include "common/germanformat.h"
#include "common/utils.h"

#include <QLocale>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <mutex>

namespace {

std::mutex& settingsMutex() {
    static std::mutex m;
    return m;
}

TFormatSettings buildSettings() {
    TFormatSettings s;
    s.CurrencyString = QStringLiteral("\u20AC");
    s.CurrencyFormat = 3;
    s.NegCurrFormat = 8;
    s.ThousandSeparator = QLatin1Char('.');
    s.DecimalSeparator = QLatin1Char(',');
    s.CurrencyDecimals = 2;
    s.DateSeparator = QLatin1Char('.');
    s.ShortDateFormat = QStringLiteral("dd.MM.yyyy");
    s.TimeSeparator = QLatin1Char(':');
    s.ShortTimeFormat = QStringLiteral("hh:mm");
    s.LongTimeFormat = s.ShortTimeFormat + QStringLiteral(":ss");
    s.TimeAMString.clear();
    s.TimePMString.clear();
    s.ListSeparator = QLatin1Char(';');
    s.TwoDigitYearCenturyWindow = 50;
    return s;
}

// Returns the shared record itself, so callers must hold settingsMutex while they use the
// reference.
TFormatSettings& settingsRecord() {
    // Built on first use, so the record is valid before anyone calls SetGermanFormatSettings.
    static TFormatSettings s = buildSettings();
    return s;
}

// Parses a plain C-convention number ("-1234.5", "1e3") without any locale involvement.
bool parseCNumber(const QString& text, double& value) {
    QByteArray bytes = text.toLatin1();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    // std::from_chars accepts a leading minus but no plus.
    if (first != last && *first == '+')
        ++first;
    double result = 0;
    auto [ptr, ec] = std::from_chars(first, last, result);
    // Trailing characters and overflow such as 1e999 are refused before value is touched.
    if (ec != std::errc() || ptr != last || !std::isfinite(result))
        return false;
    value = result;
    return true;
}

} // namespace

void SetGermanFormatSettings() {
    std::lock_guard lock(settingsMutex());
    settingsRecord() = buildSettings();
}

TFormatSettings GermanFormatSettings() {
    std::lock_guard lock(settingsMutex());
    return settingsRecord();
}

bool TryStrToFloatGerman(const QString& text, double& value) {
    const QString s = text.trimmed();
    if (s.isEmpty())
        return false;

    // With a decimal comma: the integer part may carry correct thousands groups.
    static const QRegularExpression withComma(
        QStringLiteral("^([+-]?)(\\d{1,3}(?:\\.\\d{3})+|\\d*),(\\d*)([eE][+-]?\\d+)?$"));
    // Without comma, "1.234" and "1.234.567" are thousands groups ...
    static const QRegularExpression groupsOnly(QStringLiteral("^([+-]?)(\\d{1,3}(?:\\.\\d{3})+)$"));
    // ... and otherwise a single point is taken as the decimal separator ("1.5").
    static const QRegularExpression withPoint(QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?([eE][+-]?\\d+)?$"));

    QString sign, intPart, fracPart, exponent;
    // The order decides the meaning: 1.234 also fits withPoint, so groupsOnly must come first to
    // read it as 1234. Malformed groups such as 12.34,5 fit no pattern.
    if (auto m = withComma.match(s); m.hasMatch()) {
        sign = m.captured(1);
        intPart = m.captured(2).remove(QLatin1Char('.'));
        fracPart = m.captured(3);
        exponent = m.captured(4);
    } else if (auto g = groupsOnly.match(s); g.hasMatch()) {
        sign = g.captured(1);
        intPart = g.captured(2).remove(QLatin1Char('.'));
    } else if (auto p = withPoint.match(s); p.hasMatch()) {
        sign = p.captured(1);
        intPart = p.captured(2);
        fracPart = p.captured(3);
        exponent = p.captured(4);
    } else {
        return false;
    }
    // The patterns allow both parts to be empty, so a lone comma, a sign or e5 gets this far
    // without a usable digit.
    if (intPart.isEmpty() && fracPart.isEmpty())
        return false;

    // 1.234,5 becomes 1234.5 and ,5 becomes 0.5; a trailing comma as in 5, leaves a plain 5.
    QString normalized = sign + (intPart.isEmpty() ? QStringLiteral("0") : intPart);
    if (!fracPart.isEmpty())
        normalized += QLatin1Char('.') + fracPart;
    normalized += exponent;
    return parseCNumber(normalized, value);
}

QString FloatToStrGerman(double value) {
    QString s = FloatToStrDot(value);
    // There is at most one point, so one swap is enough: 1.5E20 becomes 1,5E20, while NAN and INF
    // pass unchanged.
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        s[dot] = GermanFormatSettings().DecimalSeparator;
    return s;
}
