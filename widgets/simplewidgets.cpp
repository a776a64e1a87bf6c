#include "widgets/simplewidgets.h"

#include "widgets/textsettings.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>

TDefaultComboBox::TDefaultComboBox(QWidget* parent) : QComboBox(parent) {
    setFont(DefaultFont(16));
    setMinimumHeight(30);
}

TDefaultProgressBar::TDefaultProgressBar(QWidget* parent) : QProgressBar(parent) {
    setFont(DefaultFont(14));
    setTextVisible(false);
}

TDefaultWebBrowser::TDefaultWebBrowser(QWidget* parent) : QWidget(parent) {
    address_ = new QLabel(this);
    address_->setTextFormat(Qt::PlainText);
    address_->setWordWrap(true);
    address_->setFont(DefaultFont(14));
    open_ = new QPushButton(QStringLiteral("Im Browser öffnen"), this);
    open_->setFont(DefaultFont(16));
    open_->setEnabled(false);
    connect(open_, &QPushButton::clicked, this, &TDefaultWebBrowser::OpenExternally);
}

void TDefaultWebBrowser::Navigate(const QUrl& url) {
    url_ = url;
    address_->setText(url.toDisplayString());
    const QString scheme = url.scheme().toLower();
    open_->setEnabled(scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    emit DidStartLoad(url);
}

bool TDefaultWebBrowser::OpenExternally() {
    const QString scheme = url_.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return QDesktopServices::openUrl(url_);
}

void TDefaultWebBrowser::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    address_->setGeometry(10, 10, qMax(0, width() - 20), qMax(0, height() - 74));
    open_->setGeometry(10, qMax(10, height() - 54), qMax(0, width() - 20), 44);
}
