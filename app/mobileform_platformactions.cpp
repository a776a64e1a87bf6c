// Main form: the actions that hand something to the desktop (phone calls,
// other applications, the share sheet) and keeping the focused field in view
// when an input method or a small window would cover it.
#include "app/mobileform.h"

#include "controls/controlobject.h"
#include "core/mappobject.h"
#include "device/platformopen.h"
#include "widgets/defaultlistbox.h"
#include "widgets/listboxitems.h"
#include "widgets/widgettags.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QInputMethod>
#include <QScrollArea>
#include <QTimer>

namespace {

// A telephone number as a tel: address: visual separators and blanks go, only
// digits, a leading "+", "*" and "#" remain; empty when anything else is in it.
QString TelAddress(const QString& number) {
    QString digits;
    for (const QChar c : number.trimmed()) {
        if (c.isDigit() || c == QLatin1Char('*') || c == QLatin1Char('#') ||
            (c == QLatin1Char('+') && digits.isEmpty()))
            digits.append(c);
        else if (!(c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char('/') || c == QLatin1Char('(') ||
                   c == QLatin1Char(')') || c == QLatin1Char('.')))
            return QString();
    }
    return digits.isEmpty() ? QString() : QStringLiteral("tel:") + digits;
}

} // namespace

void TDefaultMobileForm::CreatePlatformActions() {
    if (QAction* call = Action(QStringLiteral("ExecPhoneCallActn")))
        connect(call, &QAction::triggered, this, [this, call] { ExecPhoneCall(call); });
    if (QAction* share = Action(QStringLiteral("ShowShareSheetActn")))
        connect(share, &QAction::triggered, this, [this, share] { ShowShareSheetAction(share); });

    // The focused field stays in view: when the screen takes the focus, when
    // the window shrinks (resizeEvent), and when an input method's keyboard
    // appears or goes. The screen is embedded in a graphics scene, so the focus
    // is seen there, not in QApplication::focusChanged.
    if (Scene_) {
        connect(Scene_, &QGraphicsScene::focusItemChanged, this, [this](QGraphicsItem* now) {
            if (now)
                QTimer::singleShot(0, this, [this] { EnsureFocusVisible(); });
        });
    }
    if (QInputMethod* im = QGuiApplication::inputMethod()) {
        connect(im, &QInputMethod::visibleChanged, this,
                [this, im] { InputMethodKeyboardChanged(im->isVisible(), im->keyboardRectangle()); });
    }
}

void TDefaultMobileForm::InputMethodKeyboardChanged(bool visible, const QRectF& screenRect) {
    if (visible && !screenRect.isEmpty())
        FormVirtualKeyboardShown(true, KeyboardBounds(screenRect.toRect()));
    else
        FormVirtualKeyboardHidden(false, QRect());
}

QRect TDefaultMobileForm::KeyboardBounds(const QRect& screenRect) const {
    // The on-screen keyboard is a window of its own and reports its rectangle in
    // screen coordinates; the screen is laid out in the (scaled) coordinates of
    // the form background, wherever the window stands on the screen.
    const QPoint topLeft = mapFromGlobal(screenRect.topLeft());
    const QPoint bottomRight = mapFromGlobal(screenRect.bottomRight());
    if (!View_)
        return QRect(topLeft, bottomRight);
    const QPoint vpTopLeft = View_->viewport()->mapFrom(this, topLeft);
    const QPoint vpBottomRight = View_->viewport()->mapFrom(this, bottomRight);
    return QRectF(View_->mapToScene(vpTopLeft), View_->mapToScene(vpBottomRight)).toAlignedRect();
}

void TDefaultMobileForm::PhoneCallAction(QAction* sender) {
    // The number on the button goes to the phone-call action, which dials it.
    auto* button = qobject_cast<QAbstractButton*>(ActionTarget(sender));
    if (!button)
        return;
    if (QAction* call = Action(QStringLiteral("ExecPhoneCallActn"))) {
        call->setData(WidgetTagString(button));
        SetActionTarget(call, button);
        call->trigger();
    }
}

void TDefaultMobileForm::ExecPhoneCall(QAction* call) {
    const QString address = TelAddress(call->data().toString());
    if (!address.isEmpty() && OpenURL(address))
        return;
    // The element's own message when it has one.
    TControlObject* obj = GetActionControlObject(call);
    QString msg = obj ? obj->GetParam(QStringLiteral("EMsg")) : QString();
    if (msg.isEmpty())
        msg = QStringLiteral("Anruf nicht möglich: %1").arg(call->data().toString().trimmed());
    if (MAppObject_)
        MAppObject_->ShowErrorMsg(msg);
}

void TDefaultMobileForm::ExecAppAction(QAction* sender) {
    TControlObject* obj = GetActionControlObject(sender);
    if (!obj || !MAppObject_)
        return;
    MAppObject_->ExecExternApp(obj->GetParam(QStringLiteral("Package")), obj->GetParam(QStringLiteral("URL")),
                               obj->GetParam(QStringLiteral("EMsg")));
}

void TDefaultMobileForm::ShowShareSheetAction(QAction* sender) {
    if (!MAppObject_)
        return;
    // The file to share: what the photo actions put on the action, else the
    // picture of the triggering element.
    QString file = sender->property("ShareFile").toString();
    if (file.isEmpty()) {
        if (TControlObject* obj = GetActionControlObject(sender))
            file = obj->GetParam(QStringLiteral("ImageFile"));
    }
    if (file.trimmed().isEmpty()) {
        MAppObject_->ShowInfoMsg(QStringLiteral("Keine Datei zum Teilen vorhanden!"));
        return;
    }
    if (!CanShareFiles()) {
        MAppObject_->ShowErrorMsg(QStringLiteral("Teilen ist auf diesem Gerät nicht verfügbar (xdg-email fehlt)!"));
        return;
    }
    if (!ShareFile(file))
        MAppObject_->ShowErrorMsg(QStringLiteral("Die Datei kann nicht geteilt werden!"));
}

QWidget* TDefaultMobileForm::FocusedField() const {
    // The screen's own focus widget: the application's focus widget is the view.
    QWidget* focus = FormBackground_ ? FormBackground_->focusWidget() : nullptr;
    return focus && focus->hasFocus() ? focus : nullptr;
}

void TDefaultMobileForm::EnsureFocusVisible() {
    QWidget* focus = FocusedField();
    if (!focus || !View_ || !Proxy_)
        return;
    // First inside the screen's list, then the screen inside a window that is
    // smaller than the screen.
    TControlObject* obj = MAppObject_ ? MAppObject_->ControlList.Find(2900) : nullptr;
    auto* lb = obj ? qobject_cast<TDefaultListBox*>(obj->Control.data()) : nullptr;
    if (lb && lb->isVisible() && lb->isAncestorOf(focus))
        lb->ScrollArea()->ensureWidgetVisible(focus, 0, 10);
    const QRect r(focus->mapTo(FormBackground_, QPoint(0, 0)), focus->size());
    View_->ensureVisible(Proxy_->mapRectToScene(QRectF(r)), 0, 10);
}

void TDefaultMobileForm::FormVirtualKeyboardShown(bool keyboardVisible, const QRect& bounds) {
    Q_UNUSED(keyboardVisible);
    QWidget* focus = FocusedField();
    if (!focus || HasScrolled_)
        return;
    try {
        const QRect r(focus->mapTo(FormBackground_, QPoint(0, 0)), focus->size());
        const int d = r.bottom() + 1 + 10 - bounds.top();
        if (d <= 0)
            return;
        TControlObject* obj = MAppObject_ ? MAppObject_->ControlList.Find(2900) : nullptr;
        auto* lb = obj ? qobject_cast<TDefaultListBox*>(obj->Control.data()) : nullptr;
        if (!lb || !lb->isVisible())
            return;
        if (!lb->HasScrollItem) {
            // A spacer as high as the keyboard, so the list can scroll far enough.
            auto* spacer = new TDefaultListBoxItem;
            spacer->setFixedHeight(bounds.height());
            lb->AddItem(spacer);
            lb->HasScrollItem = true;
            lb->LayoutItems();
        }
        ScrollPos_ = lb->VerticalScrollPosition();
        lb->SetVerticalScrollPosition(ScrollPos_ + d);
        HasScrolled_ = true;
    } catch (...) {
    }
}

void TDefaultMobileForm::FormVirtualKeyboardHidden(bool keyboardVisible, const QRect& bounds) {
    Q_UNUSED(keyboardVisible);
    Q_UNUSED(bounds);
    if (!HasScrolled_)
        return;
    try {
        TControlObject* obj = MAppObject_ ? MAppObject_->ControlList.Find(2900) : nullptr;
        auto* lb = obj ? qobject_cast<TDefaultListBox*>(obj->Control.data()) : nullptr;
        if (!lb)
            return;
        if (lb->VerticalScrollPosition() != ScrollPos_)
            lb->SetVerticalScrollPosition(ScrollPos_);
        HasScrolled_ = false;
    } catch (...) {
    }
}
