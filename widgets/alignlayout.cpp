#include "widgets/alignlayout.h"

#include <QEvent>
#include <QHash>
#include <QList>
#include <QVarLengthArray>
#include <QString>
#include <QWidget>

namespace {

// The alignment state of widgets, kept beside them rather than as dynamic properties
// (a property lookup compares the name with every static property of the class first,
// and a change sends an event). Widgets live on the user-interface thread only, so the
// table is used from there alone. It is never freed: widgets destroyed late at program
// exit still find it.
struct TAlignState {
    TAlign Align = TAlign::None;
    QMargins Margins;
    bool Watched = false; // the widget has a watcher as a parent of aligned children
};

QHash<const QWidget*, TAlignState>& States() {
    static auto* states = new QHash<const QWidget*, TAlignState>();
    return *states;
}

// The state of w, created on first use (its entry goes with the widget).
TAlignState& StateOf(QWidget* w) {
    QHash<const QWidget*, TAlignState>& states = States();
    auto it = states.find(w);
    if (it == states.end()) {
        it = states.insert(w, TAlignState());
        QObject::connect(w, &QObject::destroyed, [w] { States().remove(w); });
    }
    return *it;
}

const TAlignState* FindState(const QWidget* w) {
    const QHash<const QWidget*, TAlignState>& states = States();
    const auto it = states.constFind(w);
    return it == states.constEnd() ? nullptr : &*it;
}

// Parents being aligned right now (a resize while placing realigns the same parent).
QList<const QWidget*>& Busy() {
    static QList<const QWidget*> busy;
    return busy;
}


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

// The watcher of a parent of aligned children, created on first use. It is a child of
// the parent, so it goes with it.
void EnsureWatcher(QWidget* parent) {
    TAlignState& state = StateOf(parent);
    if (state.Watched)
        return;
    state.Watched = true;
    parent->installEventFilter(new AlignWatcher(parent));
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
    StateOf(child).Align = align;
    if (QWidget* parent = child->parentWidget()) {
        // Only the parent is watched (its own resizes, shows and removed children); the
        // code that resizes or hides an aligned child realigns its parent itself.
        EnsureWatcher(parent);
        AlignChildren(parent);
    }
}

TAlign GetAlign(const QWidget* child) {
    const TAlignState* state = FindState(child);
    return state ? state->Align : TAlign::None;
}

void SetOuterMargins(QWidget* child, const QMargins& margins) {
    if (!child)
        return;
    StateOf(child).Margins = margins;
    if (child->parentWidget())
        AlignChildren(child->parentWidget());
}

QMargins GetOuterMargins(const QWidget* child) {
    const TAlignState* state = FindState(child);
    return state ? state->Margins : QMargins();
}

void AlignChildren(QWidget* parent) {
    if (!parent || Busy().contains(parent))
        return;
    // Only the aligned children take part; a parent without any costs one look at each child.
    struct TAligned {
        QWidget* W;
        TAlign A;
        QMargins M;
    };
    QVarLengthArray<TAligned, 8> children;
    for (QObject* o : parent->children()) {
        if (!o->isWidgetType())
            continue;
        auto* w = static_cast<QWidget*>(o);
        const TAlignState* state = FindState(w);
        if (state && state->Align != TAlign::None)
            children.append({w, state->Align, state->Margins});
    }
    if (children.isEmpty())
        return;
    Busy().append(parent);
    QRect free = parent->contentsRect();

    auto place = [&free](QWidget* w, TAlign a, const QMargins& m) {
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
        for (const TAligned& c : children) {
            for (TAlign p : pass) {
                if (p == c.A && p != TAlign::None) {
                    if (!c.W->isWindow() && c.W->isVisibleTo(parent))
                        place(c.W, c.A, c.M);
                    break;
                }
            }
        }
    }
    Busy().removeOne(parent);
}
