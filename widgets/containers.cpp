/*
 * Implements containers that draw their own background, a popup placed beside a target widget, and
 * a stack of pages. The panel, popup and page each hold a client-aligned TRectangle, and the
 * alignment watcher resizes it with its owner, so none of them needs a resize handler. The popup
 * computes its position only in Open(), and its contents margins leave the room that its
 * paintEvent fills with the shadow. Pages stay children of the tab control even after removal, so
 * they can be appended again.
 */
#include "widgets/containers.h"

#include "widgets/alignlayout.h"

#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

TRectangle::TRectangle(QWidget* parent) : QWidget(parent) {
    // Takes no input itself: mouse events pass on to the owner (Qt's default
    // for a plain widget), while its children still get theirs.
}

void TRectangle::SetFillColor(const QColor& color) {
    if (fill_ == color)
        return;
    fill_ = color;
    update();
}

void TRectangle::SetCornerRadius(double radius) {
    radius_ = radius;
    update();
}

void TRectangle::paintEvent(QPaintEvent*) {
    // The default fill is transparent, so a rectangle without a colour paints nothing and what
    // lies behind it shows through.
    if (fill_.alpha() == 0)
        return;
    QPainter p(this);
    if (radius_ > 0) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    } else {
        p.fillRect(rect(), fill_);
    }
}

TDefaultLayout::TDefaultLayout(QWidget* parent) : QWidget(parent) {}

TDefaultPanel::TDefaultPanel(QWidget* parent) : QWidget(parent) {
    Background = new TRectangle(this);
    SetAlign(Background, TAlign::Client);
}

bool PlacementFromName(const QString& name, TPlacement& placement) {
    static const struct {
        const char* name;
        TPlacement placement;
    } kNames[] = {{"bottom", TPlacement::Bottom},
                  {"top", TPlacement::Top},
                  {"left", TPlacement::Left},
                  {"right", TPlacement::Right},
                  {"center", TPlacement::Center},
                  {"bottomcenter", TPlacement::BottomCenter},
                  {"topcenter", TPlacement::TopCenter},
                  {"leftcenter", TPlacement::LeftCenter},
                  {"rightcenter", TPlacement::RightCenter},
                  {"mouse", TPlacement::Mouse},
                  {"mousecenter", TPlacement::MouseCenter},
                  {"absolute", TPlacement::Absolute}};
    for (const auto& n : kNames) {
        if (name == QLatin1String(n.name)) {
            placement = n.placement;
            return true;
        }
    }
    // The caller's value is untouched here, so it can hold a default beforehand.
    return false;
}

TDefaultPopup::TDefaultPopup(QWidget* parent) : QWidget(parent) {
    // Client alignment fills the contents rectangle, so these margins (3 left and top, 6 right and
    // bottom) shrink the background: a 200x100 popup gets one of 191x91 at (3, 3). They are set
    // before SetAlign() so the first layout already uses them.
    setContentsMargins(kShadow / 2, kShadow / 2, kShadow, kShadow);
    Background = new TRectangle(this);
    Background->SetFillColor(Qt::white);
    SetAlign(Background, TAlign::Client);
    // An explicitly hidden child stays hidden when its parent is shown, so the popup appears only
    // through a show call such as the one in Open().
    hide();
}

void TDefaultPopup::SetPlacementTarget(QWidget* target) {
    target_ = target;
}

void TDefaultPopup::Open() {
    // The target is held by a QPointer and reads as null once destroyed; the popup then opens at
    // its current position. Changing the parent hides a widget, which the show() at the end makes
    // up for.
    if (!parentWidget() && target_)
        setParent(target_->window());
    QWidget* host = parentWidget();
    if (host && target_) {
        const QRect t(target_->mapTo(host, QPoint(0, 0)), target_->size());
        QPoint pos = t.topLeft();
        switch (placement_) {
        case TPlacement::Bottom:
            // QRect::bottom() is the last row inside the rectangle, hence the extra pixel: a
            // target at y 10 with height 20 has bottom 29, and the popup starts at 30.
            pos = t.bottomLeft() + QPoint(0, 1);
            break;
        case TPlacement::Top:
            pos = QPoint(t.left(), t.top() - height());
            break;
        case TPlacement::Left:
            pos = QPoint(t.left() - width(), t.top());
            break;
        case TPlacement::Right:
            pos = QPoint(t.right() + 1, t.top());
            break;
        case TPlacement::BottomCenter:
            pos = QPoint(t.center().x() - width() / 2, t.bottom() + 1);
            break;
        case TPlacement::TopCenter:
            pos = QPoint(t.center().x() - width() / 2, t.top() - height());
            break;
        case TPlacement::LeftCenter:
            pos = QPoint(t.left() - width(), t.center().y() - height() / 2);
            break;
        case TPlacement::RightCenter:
            pos = QPoint(t.right() + 1, t.center().y() - height() / 2);
            break;
        case TPlacement::Absolute:
            // Keeps the position the popup already has, in its parent's coordinates.
            pos = this->pos();
            break;
        case TPlacement::Center:
        case TPlacement::Mouse:
        case TPlacement::MouseCenter:
            // center() rounds down, which the added 1 evens out: for a target 100 wide at x 0 and
            // a popup 40 wide, 49 - 20 + 1 gives 30, leaving 30 pixels on both sides. The mouse
            // placements share this result; the cursor position is not read.
            pos = QPoint(t.center().x() - width() / 2 + 1, t.center().y() - height() / 2 + 1);
            break;
        }
        move(pos);
    }
    open_ = true;
    show();
    raise();
}

void TDefaultPopup::Close() {
    if (!open_)
        return;
    // Cleared before the signal, so a slot already sees the popup as closed and may open it again.
    // Closing twice emits Closed() once.
    open_ = false;
    hide();
    emit Closed();
}

void TDefaultPopup::paintEvent(QPaintEvent*) {
    // A soft shadow below and right of the background.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF bg = QRectF(Background->geometry());
    const double radius = Background->CornerRadius();
    // Six translucent layers are stacked from largest to smallest, with alpha rising from 10 to 40
    // at full opacity, so the shadow darkens towards the background. The largest grows by 3 pixels
    // and is shifted by (2, 3), reaching 5 pixels past the right edge and 6 past the bottom, just
    // inside the margins set in the constructor.
    for (int i = kShadow; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, qRound((10 + 6 * (kShadow - i)) * qBound(0.0, ShadowOpacity, 1.0))));
        p.drawRoundedRect(bg.translated(2, 3).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), radius + i / 2.0,
                          radius + i / 2.0);
    }
}

TDefaultTabItem::TDefaultTabItem(QWidget* parent) : QWidget(parent) {
    Background = new TRectangle(this);
    SetAlign(Background, TAlign::Client);
}

TDefaultTabControl::TDefaultTabControl(QWidget* parent) : QStackedWidget(parent) {}

TDefaultTabItem* TDefaultTabControl::AddTab(const QString& text) {
    auto* item = new TDefaultTabItem;
    item->Text = text;
    // The stack takes ownership here, and the first page added becomes the current one.
    addWidget(item);
    return item;
}

void TDefaultTabControl::AppendTab(TDefaultTabItem* item) {
    if (item && indexOf(item) < 0)
        addWidget(item);
}

void TDefaultTabControl::RemoveTab(TDefaultTabItem* item) {
    if (!item || indexOf(item) < 0)
        return;
    // A page still sliding in stops where it belongs.
    for (auto* ani : item->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly))
        ani->stop();
    // Stopping an animation leaves the page wherever the slide had got to, so it is put back by
    // hand.
    item->move(0, 0);
    removeWidget(item);
    // The page remains a child of this control, so if shown it would cover the pages still in the
    // stack.
    item->hide();
}

TDefaultTabItem* TDefaultTabControl::Tab(int index) const {
    return qobject_cast<TDefaultTabItem*>(widget(index));
}

void TDefaultTabControl::SetActiveTab(int index, bool slide) {
    if (index < 0 || index >= count() || index == currentIndex())
        return;
    QWidget* next = widget(index);
    setCurrentIndex(index);
    if (slide && isVisible()) {
        // The page is already current and slides in from the right edge over 200 ms. The animation
        // is its direct child, which is how RemoveTab() finds it and why it cannot outlive the
        // page.
        auto* ani = new QPropertyAnimation(next, "pos", next);
        ani->setDuration(200);
        ani->setStartValue(QPoint(width(), 0));
        ani->setEndValue(QPoint(0, 0));
        ani->start(QAbstractAnimation::DeleteWhenStopped);
    }
}
