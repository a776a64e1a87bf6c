#pragma once
// Values that reach the portal's log (portal.log, stderr, the in-memory list)
// come from strangers: cookies, paths, file names, database messages. Every
// line stays one line of valid UTF-8: control characters and bytes that are not
// UTF-8 are written as \xNN (C1 controls, lone surrogates and the line and
// paragraph separators as \u{NNNN}).
#include <QByteArray>
#include <QString>
#include <string>

// Raw bytes as received (UTF-8 expected).
QString LogSafeBytes(const QByteArray& bytes);
QString LogSafeBytes(const std::string& bytes);
// Text already decoded.
QString LogSafeText(const QString& text);
