#include "controls/webbrowserobject.h"

#include "device/platformopen.h"
#include "widgets/defaultwebbrowser.h"

#include <QDateTime>
#include <QUrl>

namespace {
const QString kExtern = QStringLiteral("#extern");
} // namespace

TWebBrowserObject::TWebBrowserObject(QObject* parent) : TControlObject(parent) {
    WebBrowser = new TDefaultWebBrowser();
    SetControl(WebBrowser);
    // Every navigation of the page (links included) passes DidStartLoad; an
    // address for the desktop is not loaded in the view.
    WebBrowser->SetNavigationFilter([this](const QUrl& url) { return DidStartLoad(url.toString()); });
    // Without a web engine the widget offers to open its address outside; with
    // one, links to schemes the view does not load come here. Both pass the
    // opener's rule (OpenURL).
    connect(WebBrowser, &TDefaultWebBrowser::OpenRequested, this, [](const QUrl& url) { OpenURL(url.toString()); });
}

TWebBrowserObject::~TWebBrowserObject() {
    // The widget may outlive this object (its parent owns it) or be gone already.
    if (auto* browser = qobject_cast<TDefaultWebBrowser*>(Control.data())) {
        browser->SetNavigationFilter({});
        browser->Stop();
    }
}

void TWebBrowserObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    TControlObject::SetControlProperties(aControl, paramPraefix);
    if (!aControl || aControl == WebBrowser)
        AURL = GetParam(QStringLiteral("URL")).toLower();
}

void TWebBrowserObject::SetURL() {
    // The view keeps no cache (see the web engine's profile); the time stamp
    // makes every address new as well.
    TmpURL.clear();
    WebBrowser->Navigate(QUrl(StampedURL(AURL, QDateTime::currentDateTime())));
}

QString TWebBrowserObject::StampedURL(const QString& url, const QDateTime& now) {
    // The stamp is one more query item: after "?" on an address without a query
    // ("…/status?2027…"; "…/status&2027…" would name another path).
    const QString stamp = now.toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    return url + (url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + stamp;
}

bool TWebBrowserObject::DidStartLoad(const QString& url) {
    if (url == TmpURL)
        return !url.contains(kExtern);
    TmpURL = url;
    const qsizetype mark = url.indexOf(kExtern);
    if (mark < 0)
        return true;
    OpenURL(url.left(mark));
    return false;
}
