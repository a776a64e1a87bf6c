#pragma once
// Small shared routines: text and number helpers, file clean-up, GUIDs, OS text.
#include <QString>

// The value in general format with up to 15 significant digits, a point as
// decimal separator, no thousand separators ("1234.5", "100", "1.5E20").
QString FloatToStrDot(double value);

// PadStr repeated Len times followed by Value, of which the last Len characters.
QString PadLeftStr(const QString& value, int len, const QString& padStr);

// Removes leading and trailing characters with codes up to 32.
QString TrimText(const QString& text);

// Deletes files older than Days (fractional) in Path matching Mask ("*.*" when
// empty), optionally recursive and removing emptied folders. Never fails.
void DeleteOldFiles(const QString& path, const QString& mask, bool removeDirs, double days, bool recursive);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; empty on failure.
QString NewGUIDString();

// "<distribution name> <major>.<minor>", for example "Debian GNU/Linux 12.0".
QString GetOSVersionText();

// "<NAME> <major>.<minor>" from the text of an os-release file (NAME and VERSION_ID);
// empty when either is missing.
QString OSVersionTextFromOsRelease(const QByteArray& osRelease);
