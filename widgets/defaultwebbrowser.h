#pragma once
// TDefaultWebBrowser: the web view of a screen's web browser element.
//
// The page engine is created on the first Navigate, so a screen without a web
// element costs nothing. It comes from the web view module once the program
// has named the data folder (UseWebViewModule); the module itself is loaded on
// that first Navigate. Without an engine the widget shows the address and a
// button that asks for the address to be opened outside (OpenRequested).
//
// Every navigation the page starts (links, redirects, scripts) is announced by
// DidStartLoad and carried out only when the navigation filter accepts it.
#include "widgets/webview.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

// Creates an engine view inside parent; nullptr when there is none.
using TWebViewFactory = std::function<IWebView*(QWidget* parent, const TWebViewHooks& hooks)>;

class TDefaultWebBrowser : public QWidget {
    Q_OBJECT
public:
    explicit TDefaultWebBrowser(QWidget* parent = nullptr);
    ~TDefaultWebBrowser() override;

    // The engine for browsers that show their first page from now on (empty: none).
    static void SetViewFactory(TWebViewFactory factory);
    // The web view module (loaded on first use) as the engine; file: pages only
    // from dataFolder. Builds without the module keep the address view.
    static void UseWebViewModule(const QString& dataFolder);

    void Navigate(const QUrl& url);
    // Stops loading the page (nothing when no page is loading).
    void Stop();
    // The page's current address (the address last navigated to without an engine).
    QUrl URL() const;
    QString Title() const;
    // An engine shows the pages (false until the first Navigate, or without one).
    bool HasEngine() const { return view_ != nullptr && viewWidget_; }

    // Decides on each navigation the page starts; false refuses it.
    void SetNavigationFilter(std::function<bool(const QUrl& url)> filter) { filter_ = std::move(filter); }

signals:
    // A page address starts loading (also when the filter then refuses it).
    void DidStartLoad(const QUrl& url);
    void LoadFinished(bool ok);
    // An address to be opened outside: without an engine, the user asked for the
    // page's address; with one, a link of the page to a scheme the view does not
    // load (tel:, mailto:, ...). The receiver applies the desktop opener's rule.
    void OpenRequested(const QUrl& url);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool StartLoad(const QUrl& url);
    void EnsureView();
    IWebView* View() const { return viewWidget_ ? view_ : nullptr; }

    QUrl url_;
    IWebView* view_ = nullptr;       // lives as long as viewWidget_
    QPointer<QWidget> viewWidget_;
    QLabel* address_ = nullptr;
    QPushButton* open_ = nullptr;
    std::function<bool(const QUrl& url)> filter_;
};
