#pragma once
// Opening web addresses, documents and other applications through the desktop.
//
// Every address that comes from a screen definition or a web page passes
// OpenableAddress first: only http, https, tel and mailto addresses and files
// inside the data folder reach the desktop's opener; anything else is refused.
// Nothing is ever handed to a shell: the desktop opener gets the address as one
// argument.
#include <QString>
#include <QUrl>
#include <functional>

// Hands one address to the desktop (xdg-open, waiting for its answer; without
// it the platform's own opener). Tests
// install their own opener to record the calls; an empty one restores the desktop's.
using TDesktopOpener = std::function<bool(const QUrl& url)>;
void SetDesktopOpener(TDesktopOpener opener);
// The installed opener, without any check of the address.
bool DesktopOpen(const QUrl& url);

// The folder whose files may be opened (the data folder); set by the application object.
void SetOpenableFolder(const QString& folder);
QString OpenableFolder();

// The address as the opener gets it, or an invalid QUrl when it is refused:
// http, https, tel and mailto addresses with a target, and files inside the
// openable folder (file: URLs, absolute paths, or paths relative to the folder).
// A mailto address loses every attachment ("attach", "attachment") it names.
QUrl OpenableAddress(const QString& address);

// Opens a web address or document; false when refused or the desktop fails.
bool OpenURL(const QString& url);
// Another application by name: the name is a package name of mobile platforms
// and means nothing here, so the address is opened with the desktop's choice.
bool OpenApp(const QString& appName, const QString& appURL);
// The PDF viewer: opens the given PDF document with the desktop's viewer; without
// a document there is nothing to show and the result is false.
bool OpenPDF(const QString& document = QString());

// Hands a file of the openable folder to the desktop's mail program as an
// attachment (xdg-email --attach, waiting for its answer). Tests install their own sharer; an empty one
// restores the desktop's.
using TFileSharer = std::function<bool(const QString& file)>;
void SetFileSharer(TFileSharer sharer);
// A sharer is installed or the desktop has xdg-email.
bool CanShareFiles();
// False when the file is not inside the openable folder or the hand-over fails.
bool ShareFile(const QString& file);
