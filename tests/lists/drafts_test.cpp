// Drafts of an open order: what a technician typed on a screen and left
// without executing it ("Details" and back, the back key) comes back when the
// screen is shown again, also after a crash, is never stored or queued before
// the screen executes, and goes when the order is finished.
#include "formenv.h"

#include "app/screendrafts.h"
#include "controls/inputitemobjects.h"
#include "core/screendrafts.h"
#include "support/dbquery.h"
#include "widgets/containers.h"
#include "widgets/defaultedit.h"
#include "widgets/defaultmemo.h"
#include "widgets/inputlistitems.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QTest>

namespace {

TDefinitionRow Row(int mask, int position, int cType, int dType, const QStringList& params) {
    TDefinitionRow r;
    r.Application = mask < 130 ? 0 : 300;
    r.Mask = mask;
    r.Position = position;
    r.CType = cType;
    r.DType = dType;
    r.Params = params;
    return r;
}

// A start screen, order 1 of scenario 300 with its first screen (200: a meter
// number, the seal, a remark, "Details" and "Abschließen") and details (220: "Zurück").
TImportFixture OrderFixture() {
    TImportFixture fx;
    fx.SetSysValue(1, "77");
    fx.SetSysValue(5, "4711");
    fx.AddDefinition(Row(0, 1, 2900, 0, {"Align=Client"}));
    for (int i = 0; i < 7; ++i)
        fx.AddDefinition(Row(0, 2 + i, 3101 + i, 0, {"Parent=2900", QString("Text=Eintrag %1").arg(i + 1)}));
    fx.AddDefinition(Row(200, 1, 2900, 0, {"Align=Client"}));
    fx.AddDefinition(Row(200, 2, 3200, 1001, {"Parent=2900", "LabelText=Zählernummer"}));
    fx.AddDefinition(
        Row(200, 3, 3600, 1006, {"Parent=2900", "Text=Plombe gesetzt", "CheckedValue=1", "UncheckedValue=0"}));
    fx.AddDefinition(Row(200, 4, 3300, 1007, {"Parent=2900", "LabelText=Bemerkung"}));
    fx.AddDefinition(Row(200, 5, 3120, 0, {"Parent=2900", "Text=Details", "Next=220"}));
    fx.AddDefinition(Row(200, 6, 3102, 0, {"Parent=2900", "Text=Abschließen", "Next=52"}));
    fx.AddDefinition(Row(220, 1, 2900, 0, {"Align=Client"}));
    fx.AddDefinition(Row(220, 2, 3101, 0, {"Parent=2900", "Text=Zurück", "Action=PreviousForm"}));
    fx.AddRow("MOrder", {{"Id", "1"}, {"Name", "Zählerwechsel"}, {"Scenario", "300"}, {"Status1", "1"}});
    return fx;
}

void OpenOrder(TFormEnv& env) {
    env.App()->GlobalValues.Set(33, QStringLiteral("100"));
    env.Form->OpenOrCloseDBs(true);
    env.App()->StartMOrder(1);
    env.Form->OpenOrCloseDBs(false);
    env.App()->Mask = 200;
    env.Form->SetFormByThread(0, false);
    QVERIFY(env.Idle());
}

template <class T> T* Item(TFormEnv& env, const char* key) {
    return qobject_cast<T*>(env.List()->FindItemObject(QString::fromLatin1(key)));
}

TDefaultEdit* NumberEdit(TFormEnv& env) {
    auto* o = Item<TEditListBoxItemObject>(env, "3200");
    return o ? o->EditListBoxItem->Edit : nullptr;
}
TCheckListBoxItem* Seal(TFormEnv& env) {
    auto* o = Item<TCheckListBoxItemObject>(env, "3600");
    return o ? o->CheckListBoxItem : nullptr;
}
TDefaultMemo* Remark(TFormEnv& env) {
    auto* o = Item<TMemoListBoxItemObject>(env, "3300");
    return o ? o->MemoListBoxItem->Memo : nullptr;
}

bool Tap(TFormEnv& env, const QString& caption) {
    QAbstractButton* b = env.Button(caption);
    if (!b)
        return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return env.Idle();
}

// Types what a technician types on screen 200.
void FillIn(TFormEnv& env) {
    QTest::keyClicks(NumberEdit(env), "48151623");
    TCheckListBoxItem* seal = Seal(env);
    QTest::mouseClick(seal->LeftArea, Qt::LeftButton, {}, QPoint(20, seal->LeftArea->height() / 2));
    QTest::keyClicks(Remark(env), "Plombe fehlte");
}

void VerifyFilledIn(TFormEnv& env) {
    QCOMPARE(env.App()->Mask, 200);
    QCOMPARE(NumberEdit(env)->text(), QString("48151623"));
    QVERIFY(Seal(env)->IsChecked());
    QCOMPARE(Remark(env)->Text(), QString("Plombe fehlte"));
}

QString Stored(TFormEnv& env, int dType) {
    return QueryColumn(env.WorkDB(), QString("SELECT Value1 FROM MData WHERE MOrder=1 AND DType=%1").arg(dType))
        .join('|');
}

// The drafts of the configuration in use.
TScreenDrafts Drafts(TFormEnv& env) {
    return TScreenDrafts(env.App()->DBDataPath, env.App()->GetSysValue(7));
}

QString Queued(TFormEnv& env) {
    return QueryScalar(env.WorkDB(), "SELECT COUNT(*) FROM MExport WHERE MOrder=1 AND DType IN (1001,1006,1007)");
}

} // namespace

class DraftsTest : public QObject {
    Q_OBJECT
private slots:
    void detailsAndBackKeepsTypedValues() {
        TFormEnv env;
        env.Start(OrderFixture());
        OpenOrder(env);
        FillIn(env);
        QVERIFY(Tap(env, "Details"));
        QCOMPARE(env.App()->Mask, 220);
        QVERIFY(Tap(env, "Zurück"));
        VerifyFilledIn(env);
        // Nothing of it is stored or queued before the screen executes.
        QCOMPARE(Stored(env, 1001), QString());
        QCOMPARE(Queued(env), QString("0"));
    }

    void draftSurvivesACrash() {
        QTemporaryDir dir;
        const QString data = dir.filePath("data");
        {
            TFormEnv env(data);
            env.Start(OrderFixture());
            OpenOrder(env);
            FillIn(env);
            // Still on the screen when the program dies: the periodic save has it.
            QTest::qWait(ScreenDrafts::kSaveIntervalMs + 500);
            QCOMPARE(Drafts(env).Orders(), QList<int>{1});
        } // the form goes without leaving the screen, as a killed program would
        TFormEnv again(data);
        again.Form->InitApp(127);
        QVERIFY(again.Idle());
        OpenOrder(again);
        VerifyFilledIn(again);
    }

    void executingStoresAndFinishingDiscards() {
        TFormEnv env;
        env.Start(OrderFixture());
        OpenOrder(env);
        FillIn(env);
        QVERIFY(Tap(env, "Details"));
        QCOMPARE(Drafts(env).Orders(), QList<int>{1});
        QVERIFY(Tap(env, "Zurück"));
        QVERIFY(Tap(env, "Abschließen"));
        QCOMPARE(Stored(env, 1001), QString("48151623"));
        QCOMPARE(Stored(env, 1006), QString("1"));
        QCOMPARE(Stored(env, 1007), QString("Plombe fehlte"));
        QVERIFY(Drafts(env).Orders().isEmpty());
    }
};

QObject* NewDraftsTest() {
    return new DraftsTest;
}

#include "drafts_test.moc"
