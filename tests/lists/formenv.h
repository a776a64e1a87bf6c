#pragma once
// A main form without window on a data folder of its own (no waits), and
// helpers to read the items of its list box 2900 and to wait for the screen
// operations it has queued.
#include "app/mobileform.h"
#include "controls/listboxobject.h"
#include "core/formhost.h"
#include "core/mappobject.h"
#include "core/sleeper.h"
#include "support/importfixture.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <mutex>

class QAbstractButton;
class TClickListBoxItem;

// Records the messages and passes everything on to the form.
class TForwardingHost : public IFormHost {
public:
    IFormHost* Form = nullptr;
    void ShowPopupMessage(const QString& msg, bool longDuration) override {
        {
            std::lock_guard g(Lock);
            Messages << msg;
        }
        Form->ShowPopupMessage(msg, longDuration);
    }
    QStringList Texts() {
        std::lock_guard g(Lock);
        return Messages;
    }
    void SetFormByThread(int type, bool initMode) override { Form->SetFormByThread(type, initMode); }
    void SetEditText(TDefaultEdit* edit, const QString& text) override { Form->SetEditText(edit, text); }
    std::optional<QList<TServiceEntry>> CheckedServiceItems(TControlObject* obj) override {
        return Form->CheckedServiceItems(obj);
    }

private:
    std::mutex Lock;
    QStringList Messages;
};

class TFormEnv {
public:
    TFormEnv();
    // A form on the data folder `dataDir` (a restart after a crash finds what the last one left).
    explicit TFormEnv(const QString& dataDir);
    ~TFormEnv();

    QTemporaryDir Dir;
    std::shared_ptr<TNoSleeper> Sleeper = std::make_shared<TNoSleeper>();
    std::unique_ptr<TMobileForm> Form;
    TForwardingHost Host; // records the messages
    TMAppObject* App() const { return Form->MAppObject(); }

    // Writes the import database (device 77, tenant 4711 added) and starts: InitApp(127).
    void Start(TImportFixture fx);
    // Processes events until no screen operation or setup command is pending.
    bool Idle(int timeoutMs = 20000);

    TListBoxObject* List() const;
    QStringList Captions() const;
    TClickListBoxItem* ItemAt(int index) const;
    // The right button of the first item whose caption is caption (nullptr when none).
    QAbstractButton* Button(const QString& caption) const;
    QString ImportDB() const;
    QString WorkDB() const;
};
