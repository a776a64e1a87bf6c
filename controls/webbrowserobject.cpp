#include "controls/webbrowserobject.h"

#include "widgets/simplewidgets.h"

#include <QDateTime>
#include <QUrl>

TWebBrowserObject::TWebBrowserObject(QObject* parent) : TControlObject(parent) {
    WebBrowser = new TDefaultWebBrowser();
    SetControl(WebBrowser);
    connect(WebBrowser, &TDefaultWebBrowser::DidStartLoad, this,
            [this](const QUrl& url) { DidStartLoad(url.toString()); });
}

void TWebBrowserObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    TControlObject::SetControlProperties(aControl, paramPraefix);
    if (!aControl || aControl == WebBrowser)
        AURL = GetParam(QStringLiteral("URL")).toLower();
}

void TWebBrowserObject::SetURL() {
    TmpURL.clear();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    const QString address = AURL + QLatin1Char('&') + stamp;
    WebBrowser->Navigate(QUrl(address));
    if (TmpURL.isEmpty())
        DidStartLoad(address);
}

void TWebBrowserObject::DidStartLoad(const QString& url) {
    if (url == TmpURL)
        return;
    TmpURL = url;
    const qsizetype mark = url.indexOf(QLatin1String("#extern"));
    if (mark >= 0)
        ExternalRequests.append(url.left(mark)); // OpenURL: nothing to open on this platform
}
