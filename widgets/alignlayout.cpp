#include "widgets/alignlayout.h"

#include <QEvent>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace {

constexpr const char* kAlign = "tamberAlign";
constexpr const char* kMargins = "tamberOuterMargins";
constexpr const char* kBusy = "tamberAligning";
constexpr const char* kWatcher = "tamberAlignWatcher";

// Realigns a parent when it, or one of its aligned children, changes size or visibility.
class AlignWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ChildRemoved:
        case QEvent::LayoutRequest: {
            auto* w = qobject_cast<QWidget*>(watched);
            if (!w)
                break;
            QWidget* parent = (w == this->parent()) ? w : w->parentWidget();
            if (parent == this->parent())
                AlignChildren(parent);
            break;
        }
        default:
            break;
        }
        return false;
    }
};

void EnsureWatcher(QWidget* parent) {
    if (!parent || parent->property(kWatcher).toBool())
        return;
    parent->setProperty(kWatcher, true);
    parent->installEventFilter(new AlignWatcher(parent));
}

AlignWatcher* WatcherOf(QWidget* parent) {
    return parent ? parent->findChild<AlignWatcher*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

bool AlignFromName(const QString& name, TAlign& align) {
    static const struct {
        const char* name;
        TAlign align;
    } kNames[] = {{"none", TAlign::None},
                  {"top", TAlign::Top},
                  {"left", TAlign::Left},
                  {"right", TAlign::Right},
                  {"bottom", TAlign::Bottom},
                  {"mosttop", TAlign::MostTop},
                  {"mostbottom", TAlign::MostBottom},
                  {"mostleft", TAlign::MostLeft},
                  {"mostright", TAlign::MostRight},
                  {"client", TAlign::Client},
                  {"horzcenter", TAlign::HorzCenter},
                  {"vertcenter", TAlign::VertCenter},
                  {"horizontal", TAlign::Horizontal},
                  {"vertical", TAlign::Vertical}};
    const QString lower = name.trimmed().toLower();
    for (const auto& n : kNames) {
        if (lower == QLatin1String(n.name)) {
            align = n.align;
            return true;
        }
    }
    return false;
}

void SetAlign(QWidget* child, TAlign align) {
    if (!child)
        return;
    child->setProperty(kAlign, static_cast<int>(align));
    if (QWidget* parent = child->parentWidget()) {
        EnsureWatcher(parent);
        if (AlignWatcher* watcher = WatcherOf(parent))
            child->installEventFilter(watcher);
        AlignChildren(parent);
    }
}

TAlign GetAlign(const QWidget* child) {
    return child ? static_cast<TAlign>(child->property(kAlign).toInt()) : TAlign::None;
}

void SetOuterMargins(QWidget* child, const QMargins& margins) {
    if (!child)
        return;
    child->setProperty(kMargins, QVariant::fromValue(margins));
    if (child->parentWidget())
        AlignChildren(child->parentWidget());
}

QMargins GetOuterMargins(const QWidget* child) {
    return child ? child->property(kMargins).value<QMargins>() : QMargins();
}

void AlignChildren(QWidget* parent) {
    if (!parent || parent->property(kBusy).toBool())
        return;
    parent->setProperty(kBusy, true);
    QRect free = parent->contentsRect();
    const auto children = parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);

    auto place = [&free](QWidget* w, TAlign a) {
        const QMargins m = GetOuterMargins(w);
        const int fullW = qMax(0, free.width() - m.left() - m.right());
        const int fullH = qMax(0, free.height() - m.top() - m.bottom());
        switch (a) {
        case TAlign::Top:
        case TAlign::MostTop:
            w->setGeometry(free.left() + m.left(), free.top() + m.top(), fullW, w->height());
            free.setTop(free.top() + m.top() + w->height() + m.bottom());
            break;
        case TAlign::Bottom:
        case TAlign::MostBottom:
            w->setGeometry(free.left() + m.left(), free.bottom() + 1 - m.bottom() - w->height(), fullW, w->height());
            free.setBottom(free.bottom() - m.top() - w->height() - m.bottom());
            break;
        case TAlign::Left:
        case TAlign::MostLeft:
            w->setGeometry(free.left() + m.left(), free.top() + m.top(), w->width(), fullH);
            free.setLeft(free.left() + m.left() + w->width() + m.right());
            break;
        case TAlign::Right:
        case TAlign::MostRight:
            w->setGeometry(free.right() + 1 - m.right() - w->width(), free.top() + m.top(), w->width(), fullH);
            free.setRight(free.right() - m.left() - w->width() - m.right());
            break;
        case TAlign::Client:
            w->setGeometry(free.left() + m.left(), free.top() + m.top(), fullW, fullH);
            break;
        case TAlign::HorzCenter:
            w->setGeometry(free.left() + m.left(), free.top() + (free.height() - w->height()) / 2, fullW, w->height());
            break;
        case TAlign::VertCenter:
            w->setGeometry(free.left() + (free.width() - w->width()) / 2, free.top() + m.top(), w->width(), fullH);
            break;
        case TAlign::Horizontal:
            w->setGeometry(free.left() + m.left(), w->y(), fullW, w->height());
            break;
        case TAlign::Vertical:
            w->setGeometry(w->x(), free.top() + m.top(), w->width(), fullH);
            break;
        case TAlign::None:
            break;
        }
    };

    // "Most" edges first, then plain edges, then what fills the rest.
    const TAlign passes[3][5] = {
        {TAlign::MostTop, TAlign::MostBottom, TAlign::MostLeft, TAlign::MostRight, TAlign::None},
        {TAlign::Top, TAlign::Bottom, TAlign::Left, TAlign::Right, TAlign::None},
        {TAlign::Client, TAlign::HorzCenter, TAlign::VertCenter, TAlign::Horizontal, TAlign::Vertical}};
    for (const auto& pass : passes) {
        for (QWidget* w : children) {
            if (w->isWindow() || !w->isVisibleTo(parent))
                continue;
            const TAlign a = GetAlign(w);
            if (a == TAlign::None)
                continue;
            for (TAlign p : pass) {
                if (p == a && p != TAlign::None) {
                    place(w, a);
                    break;
                }
            }
        }
    }
    parent->setProperty(kBusy, false);
}
