#pragma once
// The web browser element (CType 19xx): shows the page of its configured
// address. Addresses marked "#extern" are handed to the desktop instead.
#include "controls/controlobject.h"

class QDateTime;
class TDefaultWebBrowser;

class TWebBrowserObject : public TControlObject {
    Q_OBJECT
public:
    explicit TWebBrowserObject(QObject* parent = nullptr);
    // Stops a page that is still loading.
    ~TWebBrowserObject() override;
    TDefaultWebBrowser* WebBrowser = nullptr;
    QString AURL; // the configured address (lower-cased "URL")

    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;
    // Loads AURL with the current time (17 digits) as one more query item, so
    // every call fetches anew.
    void SetURL();
    // url + "&" + the time stamp, or "?" when url has no query yet.
    static QString StampedURL(const QString& url, const QDateTime& now);
    // The address last seen loading.
    QString LoadedURL() const { return TmpURL; }
    // An address starts loading: one that contains "#extern" is handed to the
    // desktop's opener (the part before the mark). True when the view may load it.
    bool DidStartLoad(const QString& url);

private:
    QString TmpURL;
};
