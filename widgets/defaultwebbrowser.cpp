/*
 * Shows web pages through an engine view made by a replaceable, process-wide factory, or shows the
 * address with a button when that yields no view. Navigate first has EnsureView settle which of
 * the two this widget uses, then passes the address to the engine or announces it itself. The
 * engine reports back through hooks, so its navigations reach the same StartLoad signal and filter
 * as the fallback's.
 */
#include "widgets/defaultwebbrowser.h"

#include "widgets/textsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>
#include <QPushButton>
#include <mutex>

namespace {

std::mutex& FactoryLock() {
    static std::mutex m;
    return m;
}

// Shared by all browsers; hold FactoryLock while reading or replacing it.
TWebViewFactory& Factory() {
    static TWebViewFactory factory;
    return factory;
}

// The module next to the program, else in the installed tree's module folder
// (<prefix>/lib/<multiarch>/tamber-mobile beside <prefix>/bin), else where the
// build put it.
TCreateWebViewFn LoadModule() {
    // The search runs once per process and its result is kept, even a null one, so a module that
    // appears later is not picked up.
    static TCreateWebViewFn entry = [] {
        QStringList candidates;
        const QString name = QStringLiteral("libtamber_webview.so");
        if (QCoreApplication::instance()) {
            const QDir programDir(QCoreApplication::applicationDirPath());
            candidates << programDir.filePath(name);
#ifdef TAMBER_WEBVIEW_INSTALL_DIR
            candidates << QDir::cleanPath(programDir.filePath(QStringLiteral("../" TAMBER_WEBVIEW_INSTALL_DIR "/")) +
                                          QLatin1Char('/') + name);
#endif
        }
#ifdef TAMBER_WEBVIEW_MODULE
        candidates << QStringLiteral(TAMBER_WEBVIEW_MODULE);
#endif
        for (const QString& file : std::as_const(candidates)) {
            // A missing candidate is skipped silently; one that exists but lacks the entry point
            // logs a warning, and the search goes on.
            if (!QFileInfo::exists(file))
                continue;
            QLibrary module(file);
            if (auto fn = reinterpret_cast<TCreateWebViewFn>(module.resolve(TAMBER_WEBVIEW_ENTRY)))
                return fn; // the library stays loaded (QLibrary does not unload on destruction)
            qWarning("Web view module not usable: %s", qPrintable(module.errorString()));
        }
        qWarning("No web view module: web pages are shown as their addresses");
        return TCreateWebViewFn(nullptr);
    }();
    return entry;
}

} // namespace

TDefaultWebBrowser::TDefaultWebBrowser(QWidget* parent) : QWidget(parent) {}

TDefaultWebBrowser::~TDefaultWebBrowser() {
    // A page still loading is stopped, and the view goes before this object's
    // members (its hooks point here).
    Stop();
    delete viewWidget_.data();
}

void TDefaultWebBrowser::SetViewFactory(TWebViewFactory factory) {
    std::lock_guard<std::mutex> lock(FactoryLock());
    Factory() = std::move(factory);
}

void TDefaultWebBrowser::UseWebViewModule(const QString& dataFolder) {
    SetViewFactory([dataFolder](QWidget* parent, const TWebViewHooks& hooks) -> IWebView* {
        const TCreateWebViewFn create = LoadModule();
        // Both pointers lead to objects that live only until EnsureView returns.
        return create ? create(parent, &hooks, &dataFolder) : nullptr;
    });
}

void TDefaultWebBrowser::EnsureView() {
    // Once the address label exists the fallback is final for this widget, even if a factory is
    // set later.
    if (viewWidget_ || address_)
        return;
    TWebViewFactory factory;
    {
        // Only the copy is made under the lock; the factory runs outside it, so a slow module load
        // blocks no other thread and a factory may itself call SetViewFactory.
        std::lock_guard<std::mutex> lock(FactoryLock());
        factory = Factory();
    }
    if (factory) {
        TWebViewHooks hooks;
        hooks.AcceptNavigation = [this](const QUrl& url) { return StartLoad(url); };
        hooks.LoadFinished = [this](bool ok) { emit LoadFinished(ok); };
        hooks.OpenOutside = [this](const QUrl& url) { emit OpenRequested(url); };
        view_ = factory(this, hooks);
        viewWidget_ = view_ ? view_->Widget() : nullptr;
    }
    if (viewWidget_) {
        viewWidget_->setGeometry(rect());
        viewWidget_->show();
        return;
    }
    view_ = nullptr;
    address_ = new QLabel(this);
    // Markup characters in an address are shown literally.
    address_->setTextFormat(Qt::PlainText);
    address_->setWordWrap(true);
    address_->setFont(DefaultFont(14));
    open_ = new QPushButton(QStringLiteral("Im Browser öffnen"), this);
    open_->setFont(DefaultFont(16));
    connect(open_, &QPushButton::clicked, this, [this] { emit OpenRequested(url_); });
    address_->show();
    open_->show();
    // Places the new children at the current size, since no resize event need follow; the null
    // event skips the base class call.
    resizeEvent(nullptr);
}

bool TDefaultWebBrowser::StartLoad(const QUrl& url) {
    emit DidStartLoad(url);
    return !filter_ || filter_(url);
}

void TDefaultWebBrowser::Navigate(const QUrl& url) {
    EnsureView();
    url_ = url;
    if (IWebView* view = View()) {
        // The engine asks the filter when the navigation starts.
        view->Load(url);
        return;
    }
    if (StartLoad(url))
        address_->setText(url.toDisplayString());
}

void TDefaultWebBrowser::Stop() {
    if (IWebView* view = View())
        view->Stop();
}

QUrl TDefaultWebBrowser::URL() const {
    // The engine's address follows links and redirects; url_ stands in while the engine reports
    // none.
    if (IWebView* view = View(); view && !view->Url().isEmpty())
        return view->Url();
    return url_;
}

QString TDefaultWebBrowser::Title() const {
    IWebView* view = View();
    return view ? view->Title() : QString();
}

void TDefaultWebBrowser::resizeEvent(QResizeEvent* event) {
    if (event)
        QWidget::resizeEvent(event);
    if (viewWidget_)
        viewWidget_->setGeometry(rect());
    // At 320 x 400 the label covers y 10 to 336 and the button 346 to 390, both 300 wide; qMax
    // keeps sizes from going negative in a tiny widget.
    if (address_)
        address_->setGeometry(10, 10, qMax(0, width() - 20), qMax(0, height() - 74));
    if (open_)
        open_->setGeometry(10, qMax(10, height() - 54), qMax(0, width() - 20), 44);
}
