// Main form: the action list and the actions that are not navigation.
#include "app/mobileform.h"

#include "controls/containerobjects.h"
#include "controls/controlobject.h"
#include "core/mappobject.h"
#include "widgets/messagepopup.h"
#include "widgets/widgettags.h"

#include <QAction>
#include <QPushButton>

namespace {

// One row of the action table; an empty Key means the action has no shortcut.
struct TActionDef {
    const char* Name;
    QKeySequence Key;
};

} // namespace

// Creates the named actions first and connects them afterwards, because the connecting helper
// finds each action by its name and uses the result without a null check. A name passed to it must
// therefore stand in the table.
void TDefaultMobileForm::CreateActions() {
    ActionList1_ = new QObject(this);
    ActionList1_->setObjectName(QStringLiteral("ActionList1"));
    const QList<TActionDef> defs = {
        {"PhotoFromCameraActn", {}},
        {"PhotoFromLibraryActn", {}},
        {"ShowShareSheetActn", {}},
        {"NextFormActn", {}},
        {"PreviousFormActn", {}},
        {"KeyF2Actn", QKeySequence(Qt::Key_F2)},
        {"KeyF3Actn", QKeySequence(Qt::Key_F3)},
        {"KeyF4Actn", QKeySequence(Qt::Key_F4)},
        {"PopupActn", {}},
        {"FileExitActn", {}},
        {"ChangeTabActn", {}},
        {"ScanActn", {}},
        {"FotoActn", {}},
        {"FotoSaveActn", {}},
        {"FlipFotoActn", {}},
        {"CameraClickActn", {}},
        {"CameraTorchActn", {}},
        {"ExecPhoneCallActn", {}},
        {"PhoneCallActn", {}},
        {"ExecAppActn", {}},
    };
    for (const TActionDef& d : defs) {
        auto* a = new QAction(ActionList1_);
        a->setObjectName(QString::fromLatin1(d.Name));
        if (!d.Key.isEmpty()) {
            a->setShortcut(d.Key);
            a->setShortcutContext(Qt::ApplicationShortcut);
            // Qt triggers a shortcut only for an action that belongs to a widget, so the actions
            // with keys are also added to the form.
            addAction(a);
        }
    }
    // The handler receives the action itself because the element that triggered it is read from
    // the action's target.
    auto on = [this](const char* name, auto handler) {
        QAction* a = Action(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [a, handler] { handler(a); });
    };
    on("NextFormActn", [this](QAction* a) { NextFormAction(a); });
    on("PreviousFormActn", [this](QAction* a) { PreviousFormAction(a); });
    on("KeyF2Actn", [this](QAction*) { KeyF2Action(); });
    on("KeyF3Actn", [this](QAction* a) { KeyF34Action(a, 0.1); });
    on("KeyF4Actn", [this](QAction* a) { KeyF34Action(a, -0.1); });
    on("PopupActn", [this](QAction* a) { PopupAction(a); });
    on("ChangeTabActn", [this](QAction* a) { ChangeTabAction(a); });
    on("PhoneCallActn", [this](QAction* a) { PhoneCallAction(a); });
    on("ExecAppActn", [this](QAction* a) { ExecAppAction(a); });
    on("FileExitActn", [this](QAction*) {
        ClosePopup();
        close();
    });
    CreatePhotoActions();
    CreatePlatformActions();
}

TPopupObject* TDefaultMobileForm::CurrentPopupObject() const {
    return qobject_cast<TPopupObject*>(CurrentPopupObject_.data());
}

QAction* TDefaultMobileForm::Action(const QString& name) const {
    if (!ActionList1_)
        return nullptr;
    // Gives null for an unknown name, and also before CreateActions has made the list.
    return ActionList1_->findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
}

TControlObject* TDefaultMobileForm::GetActionControlObject(QAction* action) const {
    return TControlObject::FromWidget(ActionTarget(action));
}

void TDefaultMobileForm::KeyF2Action() {
    // Swaps the sides of the window: 400 by 700 becomes 700 by 400.
    resize(height(), width());
}

void TDefaultMobileForm::KeyF34Action(QAction* sender, double delta) {
    // Through an on-screen button the size changes silently.
    const bool showMsg = !qobject_cast<QAbstractButton*>(ActionTarget(sender));
    // The target is cleared after showMsg was derived from it. Left in place, a later key press
    // would still look like a tap on the button and stay silent.
    SetActionTarget(sender, nullptr);
    ClosePopup();
    // Rounding to one decimal keeps repeated steps from collecting floating-point error: 1.1 + 0.1
    // is slightly more than 1.2 and is stored as 1.2.
    Scale = std::round((Scale + delta) * 10.0) / 10.0;
    ApplyScale(showMsg);
}

void TDefaultMobileForm::PopupAction(QAction* sender) {
    if (MessagePopup_ && MessagePopup_->IsOpen())
        MessagePopup_->Close();
    TControlObject* obj = GetActionControlObject(sender);
    if (!obj)
        return;
    // The element names its popup in the parameter "Popup"; without it element 500 is opened. An
    // element of another type is ignored.
    auto* popup = qobject_cast<TPopupObject*>(GetControlObject(obj->ParamInt(QStringLiteral("Popup"), 500), 0));
    if (!popup)
        return;
    CurrentPopupObject_ = popup;
    popup->Show();
}

void TDefaultMobileForm::ChangeTabAction(QAction* sender) {
    TControlObject* obj = GetActionControlObject(sender);
    if (!obj)
        return;
    // A missing "NextTab" means tab 0. The popup closes after the change, since the tapped element
    // may lie inside it.
    SetTab(obj->ParamInt(QStringLiteral("NextTab"), 0));
    ClosePopup();
}

void TDefaultMobileForm::SetSetupScreenBuilder(TSetupScreenBuilder builder) {
    SetupScreenBuilder_ = std::move(builder);
}

void TDefaultMobileForm::SetListScreenBuilder(int mask, TListScreenBuilder builder) {
    // A second builder for the same mask replaces the first.
    ListScreenBuilders_.insert(mask, std::move(builder));
}

void TDefaultMobileForm::SetMaskCommandHandler(int mask, TMaskCommandHandler handler) {
    MaskCommandHandlers_.insert(mask, std::move(handler));
}
