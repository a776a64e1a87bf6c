#pragma once
// The interface between the web browser widget (TDefaultWebBrowser) and the page
// engine, which lives in a module of its own (libtamber_webview.so, Qt WebEngine).
// The module is loaded the first time a web element shows a page, so a program
// that never shows one never loads the engine.
//
// Only plain C++ crosses the module boundary: the module implements IWebView
// on a widget of its own and reports through the hooks.
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

struct TWebViewHooks {
    // Asked before the page loads an address (links, redirects, scripts, Load);
    // false: the address is not loaded.
    std::function<bool(const QUrl& url)> AcceptNavigation;
    std::function<void(bool ok)> LoadFinished;
    // A link of the page (main frame or any frame) to an address the view does
    // not load itself (tel:, mailto:, any other scheme): the engine never hands
    // it to the desktop on its own; this hook decides (through the program's
    // one rule for the desktop's opener).
    std::function<void(const QUrl& url)> OpenOutside;
};

class IWebView {
public:
    virtual ~IWebView() = default;
    // The view's widget; it belongs to the parent given at creation, and
    // deleting it deletes the view.
    virtual QWidget* Widget() = 0;
    virtual void Load(const QUrl& url) = 0;
    virtual void Stop() = 0;
    virtual QUrl Url() const = 0;
    virtual QString Title() const = 0;
};

// The module's entry point, exported unmangled under this name: a view inside
// parent that loads file: addresses only inside dataFolder.
#define TAMBER_WEBVIEW_ENTRY "TamberCreateWebView"
using TCreateWebViewFn = IWebView* (*)(QWidget* parent, const TWebViewHooks* hooks, const QString* dataFolder);
