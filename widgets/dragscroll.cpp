#include "widgets/dragscroll.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QScrollBar>
#include <QScroller>
#include <QWidget>

namespace {

const char* const kDragViewport = "tamberDragViewport";
const char* const kOwnDrag = "tamberOwnDrag";

// One filter on the application sees the presses on every child of a
// registered viewport (a filter on the viewport would see only its own).
class TDragScrollFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The viewport a press on `w` scrolls; nullptr when the press is not for a list
    // or lands on a widget that keeps its own drags (or scrolls itself).
    static QWidget* DragViewport(QWidget* w);
    void CancelPress();
    void Reset();

    QPointer<QWidget> viewport_; // a press on it is being followed
    QPointer<QWidget> pressed_;  // the widget that got the press
    bool dragging_ = false;
    bool sending_ = false;
};

QWidget* TDragScrollFilter::DragViewport(QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (w->property(kDragViewport).toBool())
            return w;
        if (w->property(kOwnDrag).toBool() || w->isWindow())
            return nullptr;
        // A memo or inner list that can scroll by itself keeps the drag.
        if (auto* inner = qobject_cast<QAbstractScrollArea*>(w)) {
            if (inner->verticalScrollBar() && inner->verticalScrollBar()->maximum() > 0)
                return nullptr;
        }
    }
    return nullptr;
}

void TDragScrollFilter::Reset() {
    viewport_ = nullptr;
    pressed_ = nullptr;
    dragging_ = false;
}

void TDragScrollFilter::CancelPress() {
    // The widget that took the press ends it outside itself: it reports no click.
    if (!pressed_)
        return;
    const QPointF far(-QWIDGETSIZE_MAX, -QWIDGETSIZE_MAX);
    QMouseEvent release(QEvent::MouseButtonRelease, far, far, far, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    sending_ = true;
    QCoreApplication::sendEvent(pressed_, &release);
    sending_ = false;
}

bool TDragScrollFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (sending_ || !watched->isWidgetType() ||
        (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease))
        return false;
    auto* me = static_cast<QMouseEvent*>(event);
    // A finger is the touch gesture's (its synthesized mouse events are not followed here).
    if (const QPointingDevice* device = me->pointingDevice();
        device && device->type() == QInputDevice::DeviceType::TouchScreen)
        return false;

    if (type == QEvent::MouseButtonPress) {
        if (me->button() != Qt::LeftButton || me->buttons() != Qt::LeftButton)
            return false;
        if (viewport_ && pressed_) // the same press handed on to a parent
            return false;
        QWidget* viewport = DragViewport(static_cast<QWidget*>(watched));
        if (!viewport)
            return false;
        Reset();
        viewport_ = viewport;
        pressed_ = static_cast<QWidget*>(watched);
        QScroller::scroller(viewport)->handleInput(QScroller::InputPress, viewport->mapFromGlobal(me->globalPosition()),
                                                   me->timestamp());
        return false;
    }
    if (!viewport_)
        return false;
    QScroller* scroller = QScroller::scroller(viewport_);
    const QPointF pos = viewport_->mapFromGlobal(me->globalPosition());
    if (type == QEvent::MouseMove) {
        if (!(me->buttons() & Qt::LeftButton)) {
            Reset();
            return false;
        }
        scroller->handleInput(QScroller::InputMove, pos, me->timestamp());
        if (!dragging_ && scroller->state() == QScroller::Dragging) {
            dragging_ = true;
            CancelPress();
        }
        return dragging_;
    }
    // Release.
    if (me->button() != Qt::LeftButton)
        return false;
    scroller->handleInput(QScroller::InputRelease, pos, me->timestamp());
    const bool consumed = dragging_;
    Reset();
    return consumed;
}

void InstallFilter() {
    // One per process, kept as long as the application (it holds no widgets of its own).
    static TDragScrollFilter* filter = [] {
        auto* f = new TDragScrollFilter;
        qApp->installEventFilter(f);
        return f;
    }();
    Q_UNUSED(filter);
}

} // namespace

void EnableDragScroll(QAbstractScrollArea* area) {
    if (!area || !qApp)
        return;
    InstallFilter();
    area->viewport()->setProperty(kDragViewport, true);
}

void KeepOwnDrag(QWidget* widget) {
    if (widget)
        widget->setProperty(kOwnDrag, true);
}
