#pragma once
// Date-time values are floating day counts from 30 December 1899, the fraction
// being the time of day (local time unless stated otherwise). 0 means "no date".
#include <QDateTime>
#include <QString>

using TDateTime = double;

// Local wall-clock date-time -> day count, and back (milliseconds rounded).
// DateTimeToDays takes the wall clock of dt as it is (pass local QDateTimes; a UTC one
// gives a UTC day count); an invalid dt gives 0.
TDateTime DateTimeToDays(const QDateTime& dt);
QDateTime DaysToDateTime(TDateTime days); // a local QDateTime; invalid for NaN/inf

// The current local time as a day count.
TDateTime NowDays();

// The same instant in the machine's local time zone, daylight saving included.
TDateTime UTCToLocalTime(TDateTime utc);

// "dd.mm.yyyy hh:nn" and "dd.mm.yyyy hh:nn:ss" texts of a day count.
QString FormatGermanDateTime(TDateTime days, bool withSeconds);

// Parses "dd.mm.yyyy[ hh:nn[:ss]]" (German format, two-digit years by the
// century window). Returns false on any invalid date such as 31.02.2024.
bool TryGermanStrToDateTime(const QString& text, TDateTime& value);
