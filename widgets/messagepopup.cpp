#include "widgets/messagepopup.h"

#include "widgets/defaultlabel.h"
#include "widgets/textsettings.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QVariantAnimation>

TMessagePopup::TMessagePopup(QWidget* parent) : TDefaultPopup(parent) {
    resize(100, 50);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    Background->SetCornerRadius(10);

    aLabel_ = new TDefaultLabel(Background);
    aLabel_->setFont(DefaultFont(kFontSize, true));
    aLabel_->setAlignment(Qt::AlignCenter);
    // Keep the text clear of the rounded corners.
    aLabel_->setContentsMargins(10, 0, 10, 0);
    aLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The fade is drawn by the banner itself (colours with alpha), not by a graphics
    // effect: inside the form's graphics view an effect drew the banner at twice its
    // offset, and what it left there stayed on the screen ("Bitte warten..." at the bottom).
    ApplyOpacity(1);

    ani_ = new QVariantAnimation(this);
    connect(ani_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { ApplyOpacity(v.toDouble()); });
    connect(ani_, &QVariantAnimation::finished, this, &TMessagePopup::AniFinish);
    SetPlacement(TPlacement::Center);
}

TMessagePopup::~TMessagePopup() {
    msgList_.clear();
    // ani_ is a child object and outlives this destructor body, so its connections are cut before
    // anything else can reach the popup.
    ani_->disconnect(this);
    ani_->stop();
}

void TMessagePopup::ShowMsg(const QString& msg, int msgType) {
    msgList_.append(msg);
    ShowNextMsg(msgType);
}

void TMessagePopup::HoldMsg(const QString& msg) {
    ReleaseHeldMsg();
    msgList_.append(msg);
    heldPending_ = msgList_.size() - 1;
    ShowNextMsg(1);
}

void TMessagePopup::ReleaseHeldMsg() {
    if (heldPending_ >= 0) {
        msgList_.removeAt(heldPending_);
        heldPending_ = -1;
    }
    if (!holding_)
        return;
    holding_ = false;
    // Still fading in: the fade-in goes on and the hold follows as for any message.
    if (aniStep_ == 1 && ani_->state() != QAbstractAnimation::Running)
        Animate(1, 1, 0.10);
}

void TMessagePopup::ShowNextMsg(int msgType) {
    if (!isWaiting_)
        return;
    aStartValue_ = 0;
    Close();
    if (PlacementTarget())
        resize(static_cast<int>(PlacementTarget()->width() * 0.8), height());
    aniStep_ = 0;
    if (msgList_.isEmpty())
        return;
    isWaiting_ = false;
    aLabel_->SetText(msgList_.takeFirst());
    holding_ = heldPending_ == 0;
    if (heldPending_ >= 0)
        --heldPending_;

    const QMargins m = contentsMargins();
    const int innerWidth = width() - m.left() - m.right();
    FitLongestWord(innerWidth);
    aLabel_->resize(innerWidth, aLabel_->height());
    const int labelHeight = static_cast<int>(aLabel_->GetAutoHeight(0, 0));
    aLabel_->setGeometry(0, 0, innerWidth, labelHeight);
    resize(width(), labelHeight + m.top() + m.bottom());

    if (msgType == 1)
        fill_ = ArgbColor(kInfoColor);
    else if (msgType == 2)
        fill_ = ArgbColor(kErrorColor);

    ApplyOpacity(popupDuration_ > 0 ? aStartValue_ : 1.0);
    Open();
    emit MessageShown(aLabel_->text());
    if (popupDuration_ > 0)
        Animate(aStartValue_, 1, 0.15);
}

void TMessagePopup::FitLongestWord(int innerWidth) {
    // Lines wrap at blanks; a word wider than the banner ("Registrierungsanforderung")
    // would be cut at both edges, so the font shrinks until the longest word fits.
    QFont f = DefaultFont(kFontSize, true);
    const int room = innerWidth - aLabel_->contentsMargins().left() - aLabel_->contentsMargins().right();
    const QStringList words = aLabel_->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (int size = kFontSize; size >= kMinFontSize; --size) {
        f.setPixelSize(size);
        const QFontMetrics fm(f);
        int widest = 0;
        for (const QString& w : words)
            widest = qMax(widest, fm.horizontalAdvance(w));
        if (widest <= room)
            break;
    }
    aLabel_->setFont(f);
}

void TMessagePopup::Animate(double from, double to, double fraction) {
    ani_->stop();
    ani_->setStartValue(from);
    ani_->setEndValue(to);
    // With 2 seconds, a fraction of 0.15 gives 300 ms and 0.70 gives 1400 ms. The minimum of 1 ms
    // lets the stages run out even if the duration is set to 0 while a message is up.
    ani_->setDuration(qMax(1, qRound(popupDuration_ * fraction * 1000)));
    ani_->start();
}

void TMessagePopup::AniFinish() {
    switch (aniStep_) {
    case 0:
        ApplyOpacity(1);
        aniStep_ = 1;
        if (!holding_) // a held notice stays in this stage until it is released
            Animate(1, 1, 0.70);
        break;
    case 1:
        aniStep_ = 2;
        Animate(1, aStartValue_, 0.15);
        break;
    default: {
        ApplyOpacity(aStartValue_);
        const QString shown = aLabel_->text();
        Close();
        isWaiting_ = true;
        emit MessageDone(shown);
        ShowNextMsg(0);
        break;
    }
    }
}

QString TMessagePopup::CurrentText() const {
    // The label keeps its last text after closing, so isWaiting_ decides whether it counts.
    return isWaiting_ ? QString() : aLabel_->text();
}

QColor TMessagePopup::FillColor() const {
    return fill_;
}

void TMessagePopup::ApplyOpacity(double opacity) {
    opacity_ = qBound(0.0, opacity, 1.0);
    QColor fill = fill_;
    fill.setAlphaF(fill_.alphaF() * opacity_);
    Background->SetFillColor(fill);
    QColor text(Qt::black);
    text.setAlphaF(opacity_);
    SetFontColor(aLabel_, text);
    ShadowOpacity = opacity_;
    update();
}

double TMessagePopup::Opacity() const {
    return opacity_;
}

int TMessagePopup::StageDuration() const {
    return ani_->state() == QAbstractAnimation::Running ? ani_->duration() : 0;
}

bool TMessagePopup::IsAnimating() const {
    return ani_->state() == QAbstractAnimation::Running;
}

void TMessagePopup::FinishStage() {
    if (ani_->state() != QAbstractAnimation::Running)
        return;
    // Stopping does not emit finished(); run the stage end by hand.
    ani_->stop();
    ApplyOpacity(ani_->endValue().toDouble());
    AniFinish();
}
