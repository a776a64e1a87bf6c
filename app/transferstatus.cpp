/*
 * Drives a strip laid over the top of its parent widget. Show takes each progress report and
 * switches between a running look, with stage text and bar, and a finished look, with result text
 * and no bar. A single-shot timer hides the strip after a result, and an event filter on the
 * parent keeps the width in step.
 */
#include "app/transferstatus.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int kResultMs = 20000; // how long the result stays (the cycle's messages show meanwhile)
constexpr int kHeight = 64;
} // namespace

TTransferStatus::TTransferStatus(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("TransferStatus"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 8);
    layout->setSpacing(4);
    Stage_ = new QLabel(this);
    Stage_->setWordWrap(true);
    QFont f = Stage_->font();
    f.setPixelSize(13);
    Stage_->setFont(f);
    Bar_ = new QProgressBar(this);
    Bar_->setTextVisible(false);
    Bar_->setFixedHeight(8);
    layout->addWidget(Stage_);
    layout->addWidget(Bar_);
    HideTimer_ = new QTimer(this);
    HideTimer_->setSingleShot(true);
    connect(HideTimer_, &QTimer::timeout, this, &QWidget::hide);
    if (parent)
        parent->installEventFilter(this);
    hide();
}

void TTransferStatus::Show(const TTransferProgress& p) {
    QPalette pal = palette();
    if (p.Finished) {
        Result_ = p.Result;
        Stage_->setText(p.Result);
        // Leaves a possible busy range of 0..0, so BarValue and BarMaximum both read 1 after the
        // end.
        Bar_->setRange(0, 1);
        Bar_->setValue(1);
        Bar_->setVisible(false);
        pal.setColor(QPalette::Window, p.Ok ? QColor(220, 245, 220) : QColor(255, 228, 196));
        HideTimer_->start(kResultMs);
    } else {
        // A new cycle may start while the last result still shows; its pending timeout would
        // otherwise hide the running strip.
        HideTimer_->stop();
        Stage_->setText(p.Stage);
        Bar_->setVisible(true);
        Bar_->setRange(0, p.Total > 0 ? p.Total * 100 : 0); // 0..0: busy
        // Within a stage the bar moves on with each file.
        const int within = p.Items > 0 ? 100 * std::max(0, p.Item - 1) / p.Items : 0;
        // Each step counts 100 units: Done 1 of Total 4 with Item 3 of 12 gives 100 + 16 = 116 of
        // 400.
        Bar_->setValue(p.Done * 100 + within);
        pal.setColor(QPalette::Window, QColor(230, 240, 255));
    }
    setPalette(pal);
    if (!isVisible()) {
        Place();
        show();
        raise();
    }
}

QString TTransferStatus::StageText() const {
    return Stage_->text();
}

QString TTransferStatus::ResultText() const {
    return Result_;
}

int TTransferStatus::BarValue() const {
    return Bar_->value();
}

int TTransferStatus::BarMaximum() const {
    return Bar_->maximum();
}

bool TTransferStatus::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize)
        Place();
    // The base filter returns false, so the parent still handles its own resize.
    return QFrame::eventFilter(watched, event);
}

void TTransferStatus::Place() {
    if (auto* p = parentWidget()) {
        // Wrapped text can need more than kHeight at narrow widths.
        const int h = std::max(kHeight, heightForWidth(p->width()));
        setGeometry(0, 0, p->width(), h); // over the title bar: messages show at the bottom
    }
}
