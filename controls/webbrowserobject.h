#pragma once
// The web browser element: shows the page of its configured address.
#include "controls/controlobject.h"

class TDefaultWebBrowser;
class QUrl;

class TWebBrowserObject : public TControlObject {
    Q_OBJECT
public:
    explicit TWebBrowserObject(QObject* parent = nullptr);
    TDefaultWebBrowser* WebBrowser = nullptr;
    QString AURL; // the configured address (lower-cased "URL")

    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;
    // Loads AURL + "&" + the current time (17 digits), so every call fetches anew.
    void SetURL();
    // The address last loaded (for tests and the engine).
    QString LoadedURL() const { return TmpURL; }
    // An address being loaded: one that contains "#extern" is handed to the
    // platform's opener (the part before the mark); on this platform nothing opens.
    void DidStartLoad(const QString& url);
    // Addresses handed to the opener (newest last).
    QStringList ExternalRequests;

private:
    QString TmpURL;
};
