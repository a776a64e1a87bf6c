// Main form: executing a screen, the command masks, the history and page changes.
#include "app/mobileform.h"

#include "app/navigation.h"
#include "app/orderfilecheck.h"
#include "app/screendrafts.h"
#include "common/datetime.h"
#include "controls/containerobjects.h"
#include "controls/controlobject.h"
#include "controls/listboxobject.h"
#include "controls/paramlanguage.h"
#include "controls/webbrowserobject.h"
#include "core/mappobject.h"
#include "core/storebatch.h"
#include "device/camera.h"
#include "widgets/containers.h"
#include "widgets/defaultlistbox.h"
#include "widgets/listboxitems.h"
#include "widgets/widgettags.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <exception>

namespace {

// The command masks act on the application object through this adapter.
class TFormCommandHost final : public Navigation::TMaskCommandHost {
public:
    TFormCommandHost(TDefaultMobileForm& form, TMAppObject& app) : Form(form), App(app) {}
    int MOrder() const override { return App.MOrder; }
    int Employee() const override { return App.Employee; }
    void StartMOrder(int order) override { App.StartMOrder(order); }
    bool FinishMOrder(int order, bool completed) override { return App.FinishMOrder(order, completed); }
    void LeaveOrder() override {
        App.MOrder = 0;
        App.Application = 0;
    }
    bool SetMData(int dType, const QString& value1) override { return App.SetMData(dType, value1); }
    void SetEmployee(int employee) override { App.SetEmployee(employee); }
    void ChangeDB(int index) override { App.ChangeDB(index); }
    void RepairDB() override { App.RepairDB(); }
    void DataSave() override { App.DataSave(false, false); }
    void SetServices() override { App.SetServices(Form.GetControlObject(2900, 0)); }
    void ShowInfoMsg(const QString& msg) override { App.ShowInfoMsg(msg); }
    void ExecuteTask(int code, bool rebuildWhenDone) override {
        if (rebuildWhenDone) {
            QPointer<TDefaultMobileForm> self(&Form);
            App.OnTransferCompleteProc.Set([self](int type, bool init) {
                if (self)
                    self->SetFormByThread(type, init);
            });
        }
        App.ExecuteTask(code);
    }
    QString GlobalValue(int index) const override { return App.GlobalValues.Get(index); }
    void SetGlobalValue(int index, const QString& value) override { App.GlobalValues.Set(index, value); }
    QStringList& StepHistory() override { return App.StepHistory; }
    QString NowText() const override {
        return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    }

private:
    TDefaultMobileForm& Form;
    TMAppObject& App;
};

} // namespace

// ---------------------------------------------------------------- entry points

void TDefaultMobileForm::NextFormAction(QAction* sender) {
    // Stands before the guard, so even a click that is then ignored closes an open popup.
    ClosePopup();
    // One screen operation at a time: a click while a navigation, an execution or
    // a build is pending or running is ignored.
    if (NextFormActionIsRunning_ || PendingOps_ > 0 || !sender || !MAppObject_)
        return;
    // Stays set when this method returns normally after posting: ExecForm clears it at its end.
    // Every path here that posts nothing has to clear it itself, or all later clicks and back keys
    // would be ignored.
    NextFormActionIsRunning_ = true;
    try {
        TMAppObject* app = MAppObject_.get();
        // Mask 0 is where going back ends, so older scroll positions are dropped there. Clearing
        // comes before RememberScrollPos, which then still records the position of mask 0 itself.
        if (app->Mask == 0)
            ScrollPosList_.clear();
        ScrollPos_ = MainListScroll();
        Navigation::RememberScrollPos(ScrollPosList_, app->Mask, ScrollPos_);

        QObject* target = ActionTarget(sender);
        int c = 0;
        TControlObject* obj = nullptr;
        // For a list the action's tag carries the key of the chosen entry, not an element type;
        // the element comes from the selected row or, failing that, from the list's own tag.
        if (auto* lb = qobject_cast<TDefaultListBox*>(target)) {
            c = WidgetTag(sender);
            if (QWidget* sel = lb->SelectedItem.data())
                obj = TControlObject::FromWidget(sel);
            if (!obj)
                obj = GetControlObject(WidgetTag(lb), 0);
            SetActionTarget(sender, nullptr);
        } else {
            c = WidgetTag(target);
            obj = TControlObject::FromWidget(target);
        }
        int parentCType = 0;
        if (obj) {
            obj->CanExecute = true;
            if (auto* lbo = qobject_cast<TListBoxObject*>(obj)) {
                // The entry key is used up here and c becomes the list's type. With an action tag
                // of 7 and a list tagged 2900, entry "7" is selected and 2900 is executed with
                // parent 0.
                lbo->SelectItem(QString::number(c));
                c = WidgetTag(lbo->Control);
            } else {
                parentCType = obj->ParamInt(QStringLiteral("Parent"), 0);
            }
        }
        if (c > 0 && (c < 3193 || c > 3197)) {
            ExecFormByThread(c, parentCType);
        } else if (c >= 3193 && c <= 3197) {
            // The setup commands belong to the setup screens.
            if (SetupScreenBuilder_)
                SetupScreenBuilder_(*this, -c);
            NextFormActionIsRunning_ = false;
        } else {
            NextFormActionIsRunning_ = false;
        }
    } catch (const std::exception& e) {
        NextFormActionIsRunning_ = false;
        ShowExceptionMsg(QStringLiteral("NextFormAction"), QString::fromUtf8(e.what()));
    } catch (...) {
        NextFormActionIsRunning_ = false;
        ShowExceptionMsg(QStringLiteral("NextFormAction"), QStringLiteral("unbekannter Fehler"));
    }
}

void TDefaultMobileForm::ButtonClick(int cType, int parentCType) {
    if (NextFormActionIsRunning_ || PendingOps_ > 0 || !MAppObject_)
        return;
    NextFormActionIsRunning_ = true;
    try {
        // A parent with a higher number than the element is taken as no parent: 3102 with 2900
        // keeps its parent, 1006 with 2900 is looked up with 0.
        if (cType < parentCType)
            parentCType = 0;
        if (TControlObject* obj = GetControlObject(cType, parentCType))
            obj->CanExecute = true;
        ExecFormByThread(cType, parentCType);
    } catch (...) {
        NextFormActionIsRunning_ = false;
    }
}

void TDefaultMobileForm::PreviousFormAction(QAction* /*sender*/) {
    if (!MAppObject_)
        return;
    // One screen operation at a time: a back press while a navigation or a build
    // is under way is kept and runs as soon as the form is idle (one press, one step).
    if (NextFormActionIsRunning_ || PendingOps_ > 0) {
        PendingBacks_ = std::min(PendingBacks_ + 1, 5);
        return;
    }
    // An open popup is the step back: it closes, the screen stays.
    if (TPopupObject* popup = CurrentPopupObject(); popup && popup->Popup && popup->Popup->IsOpen()) {
        ClosePopup();
        return;
    }
    ClosePopup();
    TMAppObject* app = MAppObject_.get();
    if (app->Mask == 0)
        return;
    // In the order list the step back is the level above the one chosen last.
    if (app->Mask == 120) {
        TGlobalValues& gv = app->GlobalValues;
        for (int level = 32; level >= 30; --level) {
            if (!gv.Get(level).isEmpty()) {
                gv.Set(level, QString());
                ListLevelUp_ = true;
                SetFormByThread(120, false);
                return;
            }
        }
    }
    // An entry for the screen shown now would rebuild it unchanged: it is passed over.
    int mask = 0;
    while (!app->StepHistory.isEmpty()) {
        mask = Navigation::PopHistory(app->StepHistory);
        if (mask != app->Mask)
            break;
        mask = 0;
    }
    app->Mask = mask;
    // Leaving an open order for a screen outside orders closes it as the home
    // button does (not completed; its values stay stored). Left open, the start
    // screen would resume it at once, and the back key would seem to do nothing.
    if (mask < 130 && app->MOrder > 0) {
        OpenOrCloseDBs(true);
        app->FinishMOrder(app->MOrder, false);
        OpenOrCloseDBs(false);
        app->MOrder = 0;
        app->Application = 0;
    }
    SetFormByThread(0, false);
}

void TDefaultMobileForm::ExecFormByThread(int cType, int parentCType) {
    // Returns at once; the execution follows as a posted screen operation after the configured
    // wait. The form may be destroyed in between, hence the guarded pointer.
    QPointer<TDefaultMobileForm> self(this);
    PostScreenOperation(ThreadWaitTime_, [self, cType, parentCType] {
        if (self)
            self->ExecForm(cType, parentCType);
    });
}

// ---------------------------------------------------------------- execution

void TDefaultMobileForm::ExecForm(int cTypeSender, int parentCTypeSender) {
    if (!MAppObject_)
        return;
    TMAppObject* app = MAppObject_.get();
    int previous = app->Mask;
    // A Next key of an element that runs before a failing check would otherwise leave
    // the screen pointing at its successor: a failed check restores what was current.
    const int maskBefore = app->Mask;
    const int applicationBefore = app->Application;
    const int orderBefore = app->MOrder;
    const QStringList historyBefore = app->StepHistory;
    bool ok = true;
    QString value;
    OpenOrCloseDBs(true);
    const QList<TScreenRow> rows = ReadScreenRows(app->Application, app->Mask);
    if (!rows.isEmpty()) {
        try {
            // The values of one execution, with the finish of an order, are stored
            // together or not at all.
            TStoreBatch batch(*app);
            if (cTypeSender % 100 == 2) {
                for (const TScreenRow& row : rows) {
                    if (!ok)
                        break;
                    if (!row.ParamsOk)
                        continue;
                    const int p = ParamLang::ToIntDef(ParamLang::Value(row.Params, QStringLiteral("Parent")), 0);
                    if (TControlObject* obj = GetControlObject(row.CType, p)) {
                        // Only the button pressed now counts: another one pressed on an
                        // earlier visit of this screen (a "Details" button whose screen was
                        // left with Back) would otherwise set its own next screen again.
                        if (row.CType / 100 >= 20 && row.CType / 100 <= 22 && row.CType != cTypeSender)
                            obj->CanExecute = false;
                        value = obj->ExecControl(ok);
                    }
                    QCoreApplication::processEvents();
                }
            } else if (cTypeSender % 100 == 99) {
                app->Mask = 0;
            } else if (TControlObject* obj = GetControlObject(cTypeSender, parentCTypeSender)) {
                value = obj->ExecControl(ok);
            }
            if (ok)
                ScreenDrafts::Executed(*this, cTypeSender % 100 == 2);
            int mask = app->Mask;
            // The stores of a finish and of the services list belong to the execution;
            // every other command works on what the execution has stored.
            const bool commandStores = mask == 52 || mask == 53 || mask == 58 || !Navigation::IsCommandMask(mask);
            // Before the order is finished on site: every file its values name is there.
            if (ok && (mask == 52 || mask == 53)) {
                const QString missing = OrderFileCheck::MissingFilesMessage(*app, app->MOrder);
                if (!missing.isEmpty()) {
                    ok = false;
                    app->ShowErrorMsg(missing);
                }
            }
            if (ok && commandStores) {
                ExecMaskCommand(mask, previous, value);
                app->Mask = mask;
            }
            // A failed check keeps what the elements before it stored; a failed store
            // keeps nothing of the execution, and the order stays open.
            if (!batch.Commit()) {
                ok = false;
                app->MOrder = orderBefore;
                ShowStoreFailedMsg(batch.ErrorCode());
            }
            if (!ok) {
                app->Mask = maskBefore;
                app->Application = applicationBefore;
                app->StepHistory = historyBefore;
            } else {
                if (!commandStores) {
                    ExecMaskCommand(mask, previous, value);
                    app->Mask = mask;
                }
                if ((mask == 100 || mask == 110 || mask == 120) && (previous == 52 || previous == 53)) {
                    app->DataSave(false, false);
                    if (NowDays() >= app->NextTransfer.load() && !app->TransferWorking) {
                        QPointer<TDefaultMobileForm> self(this);
                        app->OnTransferCompleteProc.Set([self](int type, bool init) {
                            if (self)
                                self->SetFormByThread(type, init);
                        });
                        app->ExecuteTask(19999);
                    }
                }
                if (app->Mask != previous) {
                    Navigation::UpdateHistory(app->StepHistory, previous);
                    if (app->Mask < 130) {
                        if (app->MOrder > 0)
                            app->FinishMOrder(app->MOrder, false);
                        app->MOrder = 0;
                        app->Application = 0;
                        if (app->Mask == 120 && previous == 0) {
                            app->GlobalValues.Set(30, QString());
                            app->GlobalValues.Set(31, QString());
                            app->GlobalValues.Set(32, QString());
                        }
                    }
                    if (app->Mask < 0) {
                        OpenOrCloseDBs(false);
                        NextFormActionIsRunning_ = false;
                        InitApp(127);
                        return;
                    }
                    SetFormByThread(0, false);
                }
            }
        } catch (const std::exception& e) {
            if (app->Mask >= 0)
                ShowExceptionMsg(QStringLiteral("ExecForm"), QString::fromUtf8(e.what()));
        } catch (...) {
            if (app->Mask >= 0)
                ShowExceptionMsg(QStringLiteral("ExecForm"), QStringLiteral("unbekannter Fehler"));
        }
    }
    OpenOrCloseDBs(false);
    NextFormActionIsRunning_ = false;
}

void TDefaultMobileForm::ShowStoreFailedMsg(int errorCode) {
    if (!MAppObject_)
        return;
    // 13: the disk is full.
    MAppObject_->ShowErrorMsg(
        (errorCode & 0xff) == 13
            ? QStringLiteral("Der Speicher des Geräts ist voll: Die Eingaben dieser Seite wurden nicht gespeichert, der "
                             "Auftrag bleibt offen. Bitte Speicher freigeben und erneut versuchen.")
            : QStringLiteral("Die Eingaben dieser Seite konnten nicht gespeichert werden, der Auftrag bleibt offen. "
                             "Bitte erneut versuchen."));
}

void TDefaultMobileForm::ExecMaskCommand(int& mask, int& previous, const QString& value) {
    // Ordinary masks pass through unchanged. For command masks a handler registered in
    // MaskCommandHandlers_ takes precedence and replaces the standard command entirely.
    if (!Navigation::IsCommandMask(mask))
        return;
    if (MaskCommandHandlers_.contains(mask)) {
        MaskCommandHandlers_.value(mask)(*this, mask, previous, value);
        return;
    }
    TFormCommandHost host(*this, *MAppObject_);
    Navigation::ExecMaskCommand(host, mask, previous, value);
}

// ---------------------------------------------------------------- pages

bool TDefaultMobileForm::SetTab(int newTab) {
    auto* tc = qobject_cast<TTabControlObject*>(GetControlObject(100, 0));
    if (!tc)
        return false;
    const int count = tc->GetTabCount();
    // Negative numbers count from the end: with 4 pages -1 becomes 3. With no pages it stays -1
    // and the method returns false.
    if (newTab < 0)
        newTab += count;
    const bool exists = newTab >= 0 && newTab < count;
    if (exists) {
        if (DeviceCamera_) {
            // Leaving or re-entering a page ends the live picture without a result.
            if (DeviceCamera_->TorchActive())
                DeviceCamera_->SwitchTorch();
            DeviceCamera_->StopCamera(false, 0);
        }
        tc->SetNewTab(newTab);
        const int id = tc->GetWebBrowserControlId(Scale);
        if (id > 0) {
            if (auto* web = qobject_cast<TWebBrowserObject*>(GetControlObject(id, 0)))
                web->SetURL();
        }
    }
    if (newTab == 0 && MAppObject_) {
        // Going to the first page discards a photo still waiting for confirmation. Value 39 holds
        // type and file, as in "52|a.jpg", of which "a.jpg" is deleted. Whoever stores the photo
        // must therefore empty the value before calling SetTab(0).
        const QString pending = MAppObject_->GlobalValues.Get(39);
        if (!pending.isEmpty()) {
            const qsizetype bar = pending.indexOf(QLatin1Char('|'));
            const QString file = bar >= 0 ? pending.mid(bar + 1) : pending;
            const QString path = MAppObject_->CheckBlobFileName(file);
            if (!path.isEmpty())
                QFile::remove(path);
            MAppObject_->GlobalValues.Set(39, QString());
        }
    }
    return exists;
}
