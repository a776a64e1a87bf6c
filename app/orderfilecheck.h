#pragma once
// The check before an order is finished on site: every photo, signature and scan
// file that the order's values name must exist, hold data and, for pictures,
// decode; otherwise the technician is told what to capture again while the
// customer is still there.
#include <QString>

class TMAppObject;

namespace OrderFileCheck {

// Whether a file is usable: it exists, is not empty and, as a picture (by its
// extension), decodes.
bool FileUsable(const QString& path);
// Empty when every file of the order is usable; otherwise the message, for example
// "1 von 15 Fotos fehlt: bitte neu aufnehmen" (one line per kind of file).
QString MissingFilesMessage(TMAppObject& app, int order);

} // namespace OrderFileCheck
