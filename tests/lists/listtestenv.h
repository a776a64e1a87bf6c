#pragma once
// A data folder of its own per test with an application object that is ready
// (work and import database, device and tenant known, an open order), a form
// host that records messages, and helpers that build control objects the way
// the screen engine does (SetParams, SetParentControl, SetValue,
// SetControlProperties) and read the work database back.
#include "controls/controlobject.h"
#include "controls/listboxobject.h"
#include "core/formhost.h"
#include "core/mappobject.h"
#include "core/sleeper.h"
#include "data/mobiledb.h"
#include "support/importfixture.h"
#include "widgets/defaultlistbox.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <mutex>

class TListsHost : public IFormHost {
public:
    void ShowPopupMessage(const QString& msg, bool) override {
        std::lock_guard g(Lock);
        Messages.append(msg);
    }
    void SetFormByThread(int type, bool initMode) override {
        std::lock_guard g(Lock);
        Rebuilds.append({type, initMode});
    }
    void SetEditText(TDefaultEdit*, const QString&) override {}
    std::optional<QList<TServiceEntry>> CheckedServiceItems(TControlObject* obj) override {
        return TListBoxObject::CheckedServiceItems(obj);
    }
    QStringList Texts() {
        std::lock_guard g(Lock);
        return Messages;
    }
    std::mutex Lock;
    QStringList Messages;
    QList<QPair<int, bool>> Rebuilds;
};

class TListsEnv {
public:
    // order > 0: that order is open (its MOrder row exists in the import database).
    explicit TListsEnv(const TImportFixture& fx = TImportFixture(), int order = 12);
    ~TListsEnv();

    QTemporaryDir Dir;
    std::unique_ptr<TMAppObject> App;
    TListsHost Host;
    std::shared_ptr<TNoSleeper> Sleeper = std::make_shared<TNoSleeper>();
    int InitState = -1;
    QList<TControlObject*> Objects; // freed with the environment (lists free their items)

    // A control object of cType built from param lines under parent (nullptr: none).
    TControlObject* Build(int cType, const QStringList& params, int dType = 0, TControlObject* parent = nullptr);
    TListBoxObject* List(const QStringList& params, int dType = 0);
    template <class T>
    T* BuildAs(int cType, const QStringList& params, int dType = 0, TControlObject* parent = nullptr) {
        return qobject_cast<T*>(Build(cType, params, dType, parent));
    }

    QString WorkDB() const;
    QString ImportDB() const;
    // First column of every row ("<null>" for NULL) after the app's connections are closed.
    QStringList Col(const QString& file, const QString& sql);
    QString Val(const QString& file, const QString& sql) { return Col(file, sql).value(0); }
    bool Exec(const QString& file, const QString& sql);
    // Five values of the MData row of a data type of the open order, joined by "|".
    QString MData(int dType);
    // Value1..Value5 of the queued rows of a data type, each joined by "|", in order.
    QStringList Queued(int dType);
};
