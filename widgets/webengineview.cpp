// The web view module: Qt WebEngine behind the IWebView interface of
// widgets/webview.h. Built as a loadable module (libtamber_webview.so), so only
// a program that shows a web page loads the engine.
//
// The engine trusts what the rest of the program trusts: the system's CAs and
// the certificates of TAMBER_CA_FILE. A certificate signed by neither, or one
// that fails any other check, never shows its page. file: addresses load only
// inside the data folder. Nothing is cached and nothing is kept on disk.
#include "net/certchain.h"
#include "widgets/webview.h"
#include "common/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSslCertificate>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QWidget>
#include <unistd.h>

namespace {

bool IsInside(const QString& path, const QString& folder) {
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    return !folder.isEmpty() && !root.isEmpty() && !file.isEmpty() && file.startsWith(root + QLatin1Char('/'));
}

// Blocks every file: request outside the data folder (pages, frames, images, scripts).
class TFileGuard : public QWebEngineUrlRequestInterceptor {
public:
    TFileGuard(QString folder, QObject* parent) : QWebEngineUrlRequestInterceptor(parent), folder_(std::move(folder)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0 &&
            !IsInside(url.toLocalFile(), folder_))
            info.block(true);
    }

private:
    QString folder_;
};

// The process-wide settings the engine reads once, before its first page: its
// sandbox refuses to run as root, so it is switched off then, and without a
// graphics device (as under Xvfb) the engine does not try the GPU. A normal
// user with a graphics device keeps the engine's sandbox and GPU.
// The program's screens are drawn through a graphics scene, which shows a
// page's view only when Qt Quick (behind the view) draws in software.
void PrepareEnvironment() {
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!QDir(QStringLiteral("/dev/dri")).exists() || qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen")) {
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!flags.contains("--disable-gpu"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --disable-gpu").trimmed());
    }
}

// One profile for all views, off the record: no cookies, cache or storage on disk.
QWebEngineProfile* Profile(const QString& dataFolder) {
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QCoreApplication::instance());
        profile->setHttpCacheType(QWebEngineProfile::NoCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile->setUrlRequestInterceptor(new TFileGuard(dataFolder, profile));
    }
    return profile;
}

// The schemes the view loads itself; an address of any other scheme is never
// loaded and never handed to the desktop by the engine.
bool LoadsInView(const QUrl& url) {
    const QString s = url.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https") || s == QLatin1String("file") ||
           s == QLatin1String("data") || s == QLatin1String("about") || s == QLatin1String("blob");
}

class TEnginePage : public QWebEnginePage {
public:
    TEnginePage(QWebEngineProfile* profile, QObject* parent, std::function<bool(const QUrl&)> accept,
                std::function<void(const QUrl&)> openOutside)
        : QWebEnginePage(profile, parent), accept_(std::move(accept)), openOutside_(std::move(openOutside)) {
        // Every address of an unknown scheme comes to acceptNavigationRequest
        // below (the engine would otherwise give some of them to the desktop
        // itself); it is refused there, so the engine opens none.
        settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
        connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& error) {
            QWebEngineCertificateError e = error;
            // Only a certificate whose one fault is an issuer unknown to the
            // engine can still be good: one of the extra CAs may have signed it.
            // Then the whole chain is checked again, host name included.
            QList<QByteArray> chain;
            for (const QSslCertificate& c : e.certificateChain())
                chain.append(c.toDer());
            if (e.type() == QWebEngineCertificateError::CertificateAuthorityInvalid && e.isOverridable() &&
                VerifyCertificateChain(chain, e.url().host(), TamberSetting("TAMBER_CA_FILE")))
                e.acceptCertificate();
            else
                e.rejectCertificate();
        });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        Q_UNUSED(type);
        if (!LoadsInView(url)) {
            // A telephone or mail link, or any other scheme, in any frame: the
            // program's rule decides whether the desktop gets it.
            if (openOutside_)
                openOutside_(url);
            return false;
        }
        return !isMainFrame || !accept_ || accept_(url);
    }

private:
    std::function<bool(const QUrl&)> accept_;
    std::function<void(const QUrl&)> openOutside_;
};

class TWebEngineView : public QWidget, public IWebView {
public:
    TWebEngineView(QWidget* parent, const TWebViewHooks& hooks, const QString& dataFolder) : QWidget(parent) {
        view_ = new QWebEngineView(this);
        view_->setPage(new TEnginePage(Profile(dataFolder), view_, hooks.AcceptNavigation, hooks.OpenOutside));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view_);
        if (hooks.LoadFinished)
            connect(view_, &QWebEngineView::loadFinished, this, hooks.LoadFinished);
    }
    ~TWebEngineView() override {
        if (view_)
            view_->stop();
    }
    QWidget* Widget() override { return this; }
    void Load(const QUrl& url) override { view_->load(url); }
    void Stop() override { view_->stop(); }
    QUrl Url() const override { return view_->url(); }
    QString Title() const override { return view_->title(); }

private:
    QPointer<QWebEngineView> view_;
};

} // namespace

extern "C" Q_DECL_EXPORT IWebView* TamberCreateWebView(QWidget* parent, const TWebViewHooks* hooks,
                                                       const QString* dataFolder) {
    static const bool prepared = [] {
        PrepareEnvironment();
        return true;
    }();
    Q_UNUSED(prepared);
    if (!hooks || !dataFolder)
        return nullptr;
    return new TWebEngineView(parent, *hooks, *dataFolder);
}
