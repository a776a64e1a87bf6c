#pragma once
// Small toolkit widgets without additions of their own, given the program's
// font and finger-sized heights.
#include <QComboBox>
#include <QProgressBar>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;

class TDefaultComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDefaultComboBox(QWidget* parent = nullptr);
};

class TDefaultProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit TDefaultProgressBar(QWidget* parent = nullptr);
};

// Web pages are not rendered inside the program (no web engine in this build):
// the widget shows the address and opens http(s) addresses in the system's browser.
class TDefaultWebBrowser : public QWidget {
    Q_OBJECT
public:
    explicit TDefaultWebBrowser(QWidget* parent = nullptr);
    void Navigate(const QUrl& url);
    QUrl URL() const { return url_; }
    // Hands the address to the system's browser; false for other schemes or failure.
    bool OpenExternally();

signals:
    void DidStartLoad(const QUrl& url);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QUrl url_;
    QLabel* address_;
    QPushButton* open_;
};
