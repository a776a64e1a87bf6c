#include "widgets/wheelpass.h"

#include <QEvent>
#include <QWidget>

namespace {

class TWheelPassFilter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel)
            return false;
        // Handled here, but not accepted: the application hands the event to the parent.
        event->ignore();
        return true;
    }
};

TWheelPassFilter* Filter() {
    // Kept for the whole process (it holds no state); never destroyed after the widgets it filters.
    static auto* filter = new TWheelPassFilter;
    return filter;
}

void PassOne(QWidget* w) {
    w->removeEventFilter(Filter());
    w->installEventFilter(Filter());
    if (w->focusPolicy() == Qt::WheelFocus)
        w->setFocusPolicy(Qt::StrongFocus);
}

} // namespace

void PassWheelOn(QWidget* widget, bool withChildren) {
    if (!widget)
        return;
    PassOne(widget);
    if (withChildren) {
        for (QWidget* child : widget->findChildren<QWidget*>())
            PassOne(child);
    }
}
