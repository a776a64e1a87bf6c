/*
 * Gives each test a real application object on a temporary data folder. The constructor fills the
 * import database before InitDB runs, then opens the order. Control objects are built against that
 * application and mostly owned here. The query helpers close the application's connections DB0 and
 * DB1 before they touch a database file.
 */
#include "listtestenv.h"

#include "support/dbquery.h"

#include "controls/controlfactory.h"
#include "data/sqlquery.h"

#include <QTest>

TListsEnv::TListsEnv(const TImportFixture& base, int order) {
    RegisterStandardControlClasses();
    RegisterListControlClasses();
    App = std::make_unique<TMAppObject>(Dir.filePath(QStringLiteral("data")));
    App->SetFormHost(&Host);
    App->SetSleeper(Sleeper);
    // A copy, so the caller's fixture stays as it was and can serve several environments.
    TImportFixture fx = base;
    fx.SetSysValue(1, QStringLiteral("77"));
    fx.SetSysValue(5, QStringLiteral("4711"));
    if (order > 0)
        fx.AddRow(QStringLiteral("MOrder"), {{"Id", QString::number(order)}, {"Scenario", "300"}, {"Status1", "1"}});
    fx.Build(ImportDB());
    InitState = App->InitDB();
    App->MOrder = order;
}

TListsEnv::~TListsEnv() {
    for (TControlObject* o : Objects)
        delete o;
    // Host is declared after App and so destroyed before it; the application must not keep the
    // pointer.
    if (App)
        App->SetFormHost(nullptr);
}

TControlObject* TListsEnv::Build(int cType, const QStringList& params, int dType, TControlObject* parent) {
    TControlObject* obj = CreateControlObject(cType);
    if (!obj)
        return nullptr;
    obj->MAppObject = App.get();
    // Types 3000 to 3999 with a parent are left out, because the list frees its items; 3200
    // without a parent is recorded here.
    if (cType / 1000 != 3 || !parent)
        Objects.append(obj);
    obj->SetParams(params);
    if (parent)
        obj->SetParentControl(parent);
    obj->SetValue(dType);
    obj->SetControlProperties(nullptr, QString());
    return obj;
}

TListBoxObject* TListsEnv::List(const QStringList& params, int dType) {
    auto* list = BuildAs<TListBoxObject>(2900, params, dType);
    list->ListBox->resize(360, 500);
    return list;
}

QString TListsEnv::WorkDB() const {
    return App->DBDataPath + QStringLiteral("work.sdb");
}

QString TListsEnv::ImportDB() const {
    return App->DBDataPath + QStringLiteral("import.sdb");
}

QStringList TListsEnv::Col(const QString& file, const QString& sql) {
    App->DB0->Disconnect();
    App->DB1->Disconnect();
    return QueryColumn(file, sql);
}

bool TListsEnv::Exec(const QString& file, const QString& sql) {
    App->DB0->Disconnect();
    App->DB1->Disconnect();
    return ExecOn(file, sql);
}

static const char* kFive =
    "IFNULL(Value1,'')||'|'||IFNULL(Value2,'')||'|'||IFNULL(Value3,'')||'|'||IFNULL(Value4,'')||'|'||"
    "IFNULL(Value5,'')";

// NULL becomes empty text, so a row of NULLs gives "||||", while a missing row gives an empty
// string.
QString TListsEnv::MData(int dType) {
    return Val(WorkDB(), QStringLiteral("SELECT %1 FROM MData WHERE MOrder=%2 AND DType=%3")
                             .arg(QLatin1String(kFive))
                             .arg(App->MOrder.load())
                             .arg(dType));
}

QStringList TListsEnv::Queued(int dType) {
    return Col(
        WorkDB(),
        QStringLiteral("SELECT %1 FROM MExport WHERE DType=%2 ORDER BY Id").arg(QLatin1String(kFive)).arg(dType));
}
