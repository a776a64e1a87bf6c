#pragma once
// A data folder of its own per test, an application object on it with the no-op
// sleeper, a form host that records messages, and small SQL helpers that open the
// test's databases directly.
#include "core/formhost.h"
#include "core/mappobject.h"
#include "core/sleeper.h"
#include "data/mobiledb.h"
#include "support/dbquery.h"
#include "support/importfixture.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <mutex>

class TRecordingHost : public IFormHost {
public:
    void ShowPopupMessage(const QString& msg, bool longDuration) override {
        std::lock_guard g(Lock);
        Messages.append({msg, longDuration});
    }
    void SetFormByThread(int type, bool initMode) override {
        std::lock_guard g(Lock);
        Rebuilds.append({type, initMode});
    }
    void SetEditText(TDefaultEdit* edit, const QString& text) override {
        std::lock_guard g(Lock);
        EditTexts[edit] = text;
    }
    std::optional<QList<TServiceEntry>> CheckedServiceItems(TControlObject* listBoxObject) override {
        if (listBoxObject != ServicesListBox)
            return std::nullopt;
        return Services;
    }
    QStringList Texts() {
        std::lock_guard g(Lock);
        QStringList t;
        for (const auto& m : Messages)
            t << m.first;
        return t;
    }

    std::mutex Lock;
    QList<QPair<QString, bool>> Messages;
    QList<QPair<int, bool>> Rebuilds;
    QMap<TDefaultEdit*, QString> EditTexts;
    TControlObject* ServicesListBox = nullptr;
    QList<TServiceEntry> Services;
};

struct TCoreTestEnv {
    QTemporaryDir Dir;
    std::unique_ptr<TMAppObject> App;
    TRecordingHost Host;
    std::shared_ptr<TNoSleeper> Sleeper = std::make_shared<TNoSleeper>();

    TCoreTestEnv() { Reopen(); }
    ~TCoreTestEnv() {
        if (App)
            App->SetFormHost(nullptr);
    }
    void Reopen() {
        App.reset();
        App = std::make_unique<TMAppObject>(Dir.filePath(QStringLiteral("data")));
        App->SetFormHost(&Host);
        App->SetSleeper(Sleeper);
    }
    // Queries a database of the test after disconnecting the app's objects (every
    // connection locks its file exclusively).
    QStringList Col(const QString& file, const QString& sql) {
        App->DB0->Disconnect();
        App->DB1->Disconnect();
        return QueryColumn(file, sql);
    }
    QString Val(const QString& file, const QString& sql) { return Col(file, sql).value(0); }
    bool Exec(const QString& file, const QString& sql) {
        App->DB0->Disconnect();
        App->DB1->Disconnect();
        return ExecOn(file, sql);
    }
    QString DataPath(const QString& name) const { return App->DBDataPath + name; }
    QString WorkDB() const { return DataPath(QStringLiteral("work.sdb")); }
    QString ImportDB() const { return DataPath(QStringLiteral("import.sdb")); }

    // An import database with device number, tenant and whatever the caller adds.
    bool BuildImport(TImportFixture fx, int device = 77, int tenant = 4711) {
        fx.SetSysValue(1, QString::number(device));
        fx.SetSysValue(5, QString::number(tenant));
        return fx.Build(ImportDB());
    }
    // First start, then an import database: InitDB gives 4.
    int StartReady(const TImportFixture& fx = TImportFixture(), int device = 77, int tenant = 4711) {
        BuildImport(fx, device, tenant);
        return App->InitDB();
    }
};
