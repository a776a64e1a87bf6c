#pragma once
// The fixed German number, currency and date conventions used wherever texts are
// parsed or written independent of the machine's locale.
#include <QChar>
#include <QString>

struct TFormatSettings {
    QString CurrencyString;
    int CurrencyFormat = 3;
    int NegCurrFormat = 8;
    QChar ThousandSeparator;
    QChar DecimalSeparator;
    int CurrencyDecimals = 2;
    QChar DateSeparator;
    QString ShortDateFormat; // Qt pattern, "dd.MM.yyyy"
    QChar TimeSeparator;
    QString ShortTimeFormat; // "hh:mm"
    QString LongTimeFormat;  // "hh:mm:ss"
    QString TimeAMString;
    QString TimePMString;
    QChar ListSeparator;
    int TwoDigitYearCenturyWindow = 50;
};

// (Re)builds the process-wide settings record. Thread-safe.
void SetGermanFormatSettings();
// A copy of the current settings record.
TFormatSettings GermanFormatSettings();

// Parses a number written with the German conventions ("1.234,5", "-0,25", "3").
// Also accepts a point as decimal separator when no comma is present and the text
// is not a thousands group ("1.5"). Returns false and leaves value untouched on bad input.
bool TryStrToFloatGerman(const QString& text, double& value);
// Writes a number with a German decimal comma, general format, up to 15 significant digits.
QString FloatToStrGerman(double value);
