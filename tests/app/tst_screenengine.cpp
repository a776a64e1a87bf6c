// Builds and executes screens from fixture definitions: registry, parents,
// hiding, fallback, orientation, scroll restore, validation, navigation and the
// injection cases of the parameter language.
#include "app/mobileform.h"
#include "controls/containerobjects.h"
#include "controls/controlobject.h"
#include "controls/inputitemobjects.h"
#include "controls/listboxobject.h"
#include "controls/listitemobject.h"
#include "controls/textitemobjects.h"
#include "controls/textobjects.h"
#include "controls/webbrowserobject.h"
#include "core/mappobject.h"
#include "core/speechobject.h"
#include "core/sleeper.h"
#include "data/mobiledb.h"
#include "device/platformopen.h"
#include "support/dbquery.h"
#include "support/importfixture.h"
#include "widgets/containers.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultedit.h"
#include "widgets/inputlistitems.h"
#include "widgets/listboxitems.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/messagepopup.h"
#include "widgets/simplewidgets.h"

#include <QAbstractItemView>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QDirIterator>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>
#include <csignal>

namespace {

// Packs one definition row for the import database. Each entry of params is a "Name=Value" text;
// dType stays 0 for rows whose value is not to be stored, while input rows pass the number under
// which a test later reads the value back through Stored. The text lists of the row stay empty
// unless the caller fills Texts itself.
TDefinitionRow Row(int application, int mask, int position, int cType, const QStringList& params, int dType = 0) {
    TDefinitionRow r;
    r.Application = application;
    r.Mask = mask;
    r.Position = position;
    r.CType = cType;
    r.DType = dType;
    r.Params = params;
    return r;
}

// A data folder with a work database and an import database built from rows.
struct TEngineFixture {
    // The members are destroyed in reverse order: Form goes first, and the folder holding its
    // database files is removed last.
    QTemporaryDir Dir;
    TImportFixture Import;
    std::unique_ptr<TMobileForm> Form;

    // These system values are in place before a test adds its rows, so each fixture starts from
    // the same two settings.
    TEngineFixture() {
        Import.SetSysValue(1, "7");
        Import.SetSysValue(5, "1");
    }
    // The order matters: the import database is written from the collected rows, then the empty
    // work database is created, and then the form is made on the folder that holds both. Tests
    // therefore add their definitions before calling this, and must check the result, because Form
    // stays null after a failure.
    bool Start() {
        QString error;
        if (!Dir.isValid() || !Import.Build(Dir.filePath("import.sdb"), &error)) {
            qWarning("fixture: %s", qPrintable(error));
            return false;
        }
        {
            // The inner scope ends this connection and destroys its object before the form below
            // starts to work with the same file.
            TMobileDB work(Dir.filePath("work.sdb"));
            if (!work.CreateWorkDB())
                return false;
            work.Disconnect();
        }
        // With StartApp and ShowWindow off, the constructor leaves it to the fixture to show the
        // form and to the test to choose the first screen through Build. The sleeper and the wait
        // time of 0 keep the tests from spending real time on pauses.
        TFormOptions o;
        o.DataDir = Dir.path();
        o.Sleeper = std::make_shared<TNoSleeper>();
        o.StartApp = false;
        o.ShowWindow = false;
        Form = std::make_unique<TMobileForm>(o);
        Form->SetThreadWaitTime(0);
        Form->show();
        return true;
    }
    // Asks the form on each call instead of keeping a pointer, because the form can free the
    // application object: after the exit command in speechCommands this returns null.
    TMAppObject* App() const { return Form->MAppObject(); }
    // Sets the target and builds the screen directly, without the navigation a button would start.
    // Callers can look at the controls as soon as it returns, and StepHistory has to be set by the
    // test where a step back needs a known start.
    void Build(int application, int mask) {
        App()->Application = application;
        App()->Mask = mask;
        Form->SetForm();
    }
    // Finds objects registered for the form itself. Items of a list box are not in this list; they
    // are reached through GetControlObject with the number of their list, for example
    // GetControlObject(3201, 2900).
    TControlObject* Obj(int cType) const { return App()->ControlList.Find(cType); }
    // Waits until no screen operation is pending.
    bool Settle() {
        // qWaitFor keeps processing events while it polls, so queued steps of a navigation can
        // run. It returns false if operations are still pending after 5 seconds, and at once if
        // none is pending.
        return QTest::qWaitFor([this] { return Form->PendingScreenOperations() == 0; }, 5000);
    }
    // Reads a stored value of the current application state, opening the databases just for the
    // read. Trimming makes a value padded with blanks compare equal to the plain text, and a value
    // that was not stored compares equal to an empty string.
    QString Stored(int dType) {
        Form->OpenOrCloseDBs(true);
        const QString v = App()->GetMData(dType);
        Form->OpenOrCloseDBs(false);
        return v.trimmed();
    }
};

// A left click where the widget shows in the window, delivered as the window
// system delivers it (through the view that shows the screen).
void ClickOn(TMobileForm* form, QWidget* w) {
    // The screen is embedded in a graphics scene, so a click sent straight to the widget would
    // bypass the view. The position is therefore carried through every layer up to the window.
    auto* view = form->findChild<QGraphicsView*>();
    QVERIFY(view && view->scene());
    QGraphicsProxyWidget* proxy = nullptr;
    // Looks for the proxy whose embedded widget is the target itself or one of its ancestors;
    // other proxies in the scene are passed over.
    for (QGraphicsItem* item : view->scene()->items()) {
        auto* p = dynamic_cast<QGraphicsProxyWidget*>(item);
        if (p && p->widget() && (p->widget() == w || p->widget()->isAncestorOf(w)))
            proxy = p;
    }
    // A failed check marks the running test as failed but returns from this helper alone; the
    // calling test continues with its next statement.
    QVERIFY(proxy);
    // The centre of the widget is mapped in four steps: to the embedded top widget, to the scene,
    // to the view's viewport and finally to the window. Leaving one out would miss the target as
    // soon as the view is offset or scaled.
    const QPoint inEmbedded = w->mapTo(proxy->widget(), w->rect().center());
    const QPoint inView = view->mapFromScene(proxy->mapToScene(QPointF(inEmbedded)));
    const QPoint inWindow = view->viewport()->mapTo(form->window(), inView);
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, inWindow);
}

// A recogniser that only counts how often it was asked to listen; the test
// delivers the results.
struct TCountingRecognizer : ISpeechRecognizer {
    // Grows by one per request to listen, so a test can tell a restart after a result from the
    // first start.
    int Starts = 0;
    // Returns at once without a result. The test plays the part of the recogniser by calling
    // SetSpeechResult on the speech object.
    void StartListening(TSpeechObject*) override { ++Starts; }
};

QString LabelText(TControlObject* obj) {
    return obj ? TControlObject::WidgetText(obj->Control) : QString("<none>");
}

} // namespace

class TestScreenEngine : public QObject {
    Q_OBJECT
private slots:
    void registryAndParents();
    void parentBeforeItsRow();
    void parentLoopsSkipped_data();
    void parentLoopsSkipped();
    void parentLoopAcrossScreens();
    void oversizedParamsSkipped_data();
    void oversizedParamsSkipped();
    void hidingAndNoHide();
    void fallbackChain();
    void orientation();
    void validateAllStopsAtFirstInvalid_data();
    void validateAllStopsAtFirstInvalid();
    void ordinaryButtonNavigates();
    void homeFinishesOrder();
    void nextEqualsCurrentKeepsScreen();
    void backKey();
    void returnSubmitsAfterEditFocus();
    void keyClosingDropDownDoesOnlyThat_data();
    void keyClosingDropDownDoesOnlyThat();
    void speechCommands_data();
    void speechCommands();
    void speechDictationAndAgain();
    void platformActionsThroughClicks();
    void keyboardKeepsFocusedFieldInView();
    void secondClickIgnored();
    void scrollRestore();
    void tabPages();
    void pagesOfEachScreen_data();
    void pagesOfEachScreen();
    void webViewShownWithItsScreenLoads();
    void backKeyLeavesResumedOrder();
    void backKeyWhileBusyIsKept();
    void backKeyClosesPopupFirst();
    void definedWidthHoldsOnFirstShow();
    void sqlValuesAndInjection();
    void sqlAfterQuotesCopies();
    void storedValuesReachTheFileBetweenScreens();
    void finishWithAFailingStore_data();
    void finishWithAFailingStore();
    void finishChecksTheOrdersFiles_data();
    void finishChecksTheOrdersFiles();
    void secondStartSaysItIsRunning();
};

// Builds one screen that mixes a panel with a child, a list with an item, a row of an unknown
// class and a plain button, then checks where each of them ended up.
void TestScreenEngine::registryAndParents() {
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 0, 1, 300, {"Align=Top", "Height=80", "Color=255,0,0"}));
    fx.Import.AddDefinition(Row(0, 0, 2, 1001, {"Parent=300", "Text=Kopf"}));
    fx.Import.AddDefinition(Row(0, 0, 3, 2900, {"Align=Client", "Values=A|B|C"}));
    fx.Import.AddDefinition(Row(0, 0, 4, 3005, {"Parent=2900", "Text=Eintrag"}));
    fx.Import.AddDefinition(Row(0, 0, 5, 450, {"Text=unbekannt"}));
    fx.Import.AddDefinition(Row(0, 0, 6, 2002, {"Text=Weiter", "Next=140"}));
    QVERIFY(fx.Start());
    fx.Build(0, 0);

    TControlList& list = fx.App()->ControlList;
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names << list.Name(i);
    // The registry keeps the order of the row positions. Item 3005 belongs to its list 2900 and
    // row 450 creates nothing, so four of the six rows appear here.
    QCOMPARE(names, (QStringList{"300", "1001", "2900", "2002"})); // no item, no class 4
    auto* panel = qobject_cast<TPanelObject*>(fx.Obj(300));
    QVERIFY(panel);
    // A child is placed on the panel's Background widget and not on the panel's own control, while
    // a row without Parent lands on the background of the form.
    QCOMPARE(fx.Obj(1001)->Control->parentWidget(), panel->Panel->Background);
    QCOMPARE(fx.Obj(300)->Control->parentWidget(), fx.Form->FormBackground());
    QCOMPARE(LabelText(fx.Obj(1001)), QString("Kopf"));
    auto* lb = qobject_cast<TListBoxObject*>(fx.Obj(2900));
    QVERIFY(lb);
    QVERIFY(lb->FindItemObject("3005"));
    // The item is found again through its list on a later build.
    QCOMPARE(fx.Form->GetControlObject(3005, 2900), lb->FindItemObject("3005"));
    // Tag and tag object lead from a widget to its object.
    QCOMPARE(TControlObject::FromWidget(fx.Obj(2002)->Control), fx.Obj(2002));
    // The tag holds the control's number, so code that has just a widget can still tell which
    // definition it came from.
    QCOMPARE(WidgetTag(fx.Obj(2002)->Control), 2002);
}

// The child stands at position 1 and its panel at position 2, so the panel has to exist before its
// own row is reached.
void TestScreenEngine::parentBeforeItsRow() {
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 0, 1, 1002, {"Parent=301", "Text=Innen"}));
    fx.Import.AddDefinition(Row(0, 0, 2, 301, {"Align=Client", "Color=0,255,0"}));
    QVERIFY(fx.Start());
    fx.Build(0, 0);
    auto* panel = qobject_cast<TPanelObject*>(fx.Obj(301));
    QVERIFY(panel);
    QCOMPARE(fx.Obj(1002)->Control->parentWidget(), panel->Panel->Background);
    // The colour comes from the panel's own row, which shows that the row still applies to a panel
    // that was made earlier for its child.
    QCOMPARE(panel->Panel->Background->FillColor(), QColor(0, 255, 0));
    QVERIFY(panel->Panel->isVisibleTo(fx.Form->FormBackground()));
    QVERIFY(fx.Obj(1002)->Control->isVisibleTo(fx.Form->FormBackground()));
}

using TParentRows = QList<QPair<int, int>>; // CType, Parent

// Each data row gives pairs of control number and parent number, and the controls that must be
// missing afterwards.
void TestScreenEngine::parentLoopsSkipped_data() {
    QTest::addColumn<TParentRows>("loop");
    QTest::addColumn<QList<int>>("skipped");
    // Item 3001 is not listed as skipped: items are not found through Obj in any case, so its
    // absence there would prove nothing.
    QTest::newRow("list box is its own parent")
        << TParentRows{{2900, 2900}, {3001, 2900}} << QList<int>{2900};
    // 1002 is not part of the loop itself, but its parent chain leads into it (1002, 301, 302, 301
    // and so on), so it has no place on the screen either.
    QTest::newRow("A-B-A") << TParentRows{{301, 302}, {302, 301}, {1002, 301}} << QList<int>{301, 302, 1002};
    QTest::newRow("A-B-C-A") << TParentRows{{301, 302}, {302, 303}, {303, 301}} << QList<int>{301, 302, 303};
}

// A definition whose parent chain loops is skipped; the rest of the screen is built,
// and the program still ends on SIGTERM.
void TestScreenEngine::parentLoopsSkipped() {
    QFETCH(TParentRows, loop);
    QFETCH(QList<int>, skipped);
    TEngineFixture fx;
    // The looping rows take the first positions and the sound ones follow, so a build that stopped
    // at the loop would never reach 300 and 2001.
    int position = 1;
    for (const auto& [cType, parent] : loop)
        fx.Import.AddDefinition(Row(0, 0, position++, cType, {"Parent=" + QString::number(parent), "Text=x"}));
    fx.Import.AddDefinition(Row(0, 0, position++, 300, {"Align=Top", "Height=60"}));
    fx.Import.AddDefinition(Row(0, 0, position++, 2001, {"Parent=300", "Text=Datentransfer"}));
    QVERIFY(fx.Start());
    fx.Build(0, 0);

    for (int cType : skipped)
        QVERIFY2(!fx.Obj(cType), qPrintable(QString::number(cType)));
    QWidget* bg = fx.Form->FormBackground();
    QVERIFY(fx.Obj(2001) && fx.Obj(2001)->Control->isVisibleTo(bg));
    QCOMPARE(LabelText(fx.Obj(2001)), QString("Datentransfer"));

    // The same screen is built a second time by way of the form's thread. The spy has to exist
    // before the call, or a signal sent early would be lost.
    QSignalSpy built(fx.Form.get(), &TDefaultMobileForm::ScreenBuilt);
    fx.Form->SetFormByThread(0, false);
    QVERIFY(built.wait(5000));
    QVERIFY(fx.Form->isVisible());
    ::raise(SIGTERM);
    // By default SIGTERM would have ended the whole test process, so getting here already shows
    // that the signal is handled. The window closes a little later from the event loop, hence the
    // repeated check.
    QTRY_VERIFY_WITH_TIMEOUT(!fx.Form->isVisible(), 5000);
}

// Objects outlive their screen, so a loop can also span two screens: 306 holds
// 1002 on the first, and the second puts 306 into 1002 without a row for 1002.
void TestScreenEngine::parentLoopAcrossScreens() {
    // On the first screen 1002 sits in 306. The second screen asks for 306 to sit in 1002, which
    // would close the circle although neither screen's rows contain a loop on their own.
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 0, 1, 306, {"Align=Client"}));
    fx.Import.AddDefinition(Row(0, 0, 2, 1002, {"Parent=306", "Text=Innen"}));
    fx.Import.AddDefinition(Row(0, 140, 1, 306, {"Parent=1002"}));
    fx.Import.AddDefinition(Row(0, 140, 2, 1003, {"Text=Weiter"}));
    QVERIFY(fx.Start());
    fx.Build(0, 0);
    fx.Build(0, 140);
    QWidget* panel = fx.Obj(306)->Control;
    // The limit of 100 ends the walk even if the parents did form a circle; without it the test
    // would hang where it should fail.
    int depth = 0;
    for (QWidget* w = panel->parentWidget(); w && depth < 100; w = w->parentWidget())
        ++depth;
    QVERIFY(depth < 100); // the walk up from the panel reaches the top
    // 1002 must not have become an ancestor of the panel that holds it, and the unrelated row 1003
    // of the same screen still has to show.
    QVERIFY(!fx.Obj(1002)->Control->isAncestorOf(panel));
    QVERIFY(fx.Obj(1003)->Control->isVisibleTo(fx.Form->FormBackground()));
}

void TestScreenEngine::oversizedParamsSkipped_data() {
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QStringList>("texts");
    // A single character repeated 3 * 1024 * 1024 times packs into a very small blob, so the size
    // shows only once the row is unpacked.
    QTest::newRow("blob inflates to 3 MB") << QStringList{"Text=" + QString(3 * 1024 * 1024, 'x')} << QStringList{};
    // The row itself is small: "#T1#" repeated 2000 times is 8000 characters. Replacing each mark
    // by the 1000 characters of T1 gives 2000 * 1000 = 2,000,000, so the limit has to hold for the
    // text after replacement as well.
    QTest::newRow("text repeated into 2 MB")
        << QStringList{"Text=" + QString("#T1#").repeated(2000)} << QStringList{"T1=" + QString(1000, 'y')};
}

// Definitions come from outside: a row whose parameters inflate beyond the limit is
// skipped like any unreadable row, and the rest of the screen is built.
void TestScreenEngine::oversizedParamsSkipped() {
    QFETCH(QStringList, params);
    QFETCH(QStringList, texts);
    TEngineFixture fx;
    TDefinitionRow bomb = Row(0, 0, 1, 1001, params);
    // Row leaves the texts empty, so they are filled here; for the first data case the list is
    // empty and the parameters alone are too large.
    bomb.Texts[0] = texts;
    fx.Import.AddDefinition(bomb);
    fx.Import.AddDefinition(Row(0, 0, 2, 1002, {"Text=Datentransfer"}));
    QVERIFY(fx.Start());
    fx.Build(0, 0);
    QVERIFY(!fx.Obj(1001));
    QCOMPARE(LabelText(fx.Obj(1002)), QString("Datentransfer"));
}

// Uses three kinds of element: one marked NoHide, one that exists on the first screen alone and
// one that both screens define.
void TestScreenEngine::hidingAndNoHide() {
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 0, 1, 1005, {"Text=Bleibt", "NoHide=1", "Top=0"}));
    fx.Import.AddDefinition(Row(0, 0, 2, 1006, {"Text=Geht"}));
    fx.Import.AddDefinition(Row(0, 0, 3, 2001, {"Text=Erster"}));
    fx.Import.AddDefinition(Row(0, 140, 1, 2001, {"Text=Zweiter", "Width=200"}));
    QVERIFY(fx.Start());
    fx.Build(0, 0);
    QWidget* bg = fx.Form->FormBackground();
    QVERIFY(fx.Obj(1006)->Control->isVisibleTo(bg));
    fx.Build(0, 140);
    QVERIFY(fx.Obj(1005)->Control->isVisibleTo(bg));  // NoHide
    QVERIFY(!fx.Obj(1006)->Control->isVisibleTo(bg)); // hidden by the new build
    QVERIFY(fx.Obj(2001)->Control->isVisibleTo(bg));  // shared object shown again
    QCOMPARE(LabelText(fx.Obj(2001)), QString("Zweiter"));
    // The second screen's row is applied in full to the existing object: besides the text it also
    // takes the new width.
    QCOMPARE(fx.Obj(2001)->Control->width(), 200);
    // A screen without rows leaves only the NoHide element.
    fx.Build(0, 777);
    // Neither 777 nor a fallback for it has rows here. The build still hides what the previous
    // screen showed, so an undefined screen does not keep old buttons that could be pressed.
    QVERIFY(!fx.Obj(2001)->Control->isVisibleTo(bg));
    QVERIFY(fx.Obj(1005)->Control->isVisibleTo(bg));
}

// The import has no rows for the screens requested below, so both builds must find a substitute.
void TestScreenEngine::fallbackChain() {
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(1200, 140, 1, 1001, {"Text=Gruppe"}));
    fx.Import.AddDefinition(Row(0, 99, 1, 1001, {"Text=Letzter Ausweg"}));
    QVERIFY(fx.Start());
    // There is no row for application 1234, so the rows of its hundred are used: 1234 becomes
    // 1200, with the same mask 140.
    fx.Build(1234, 140);
    QCOMPARE(LabelText(fx.Obj(1001)), QString("Gruppe"));
    // Mask 555 has no rows at all, which leads to mask 99 of application 0 as the last step.
    fx.Build(0, 555);
    QCOMPARE(LabelText(fx.Obj(1001)), QString("Letzter Ausweg"));
}

void TestScreenEngine::orientation() {
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 0, 1, 1001, {"Text=a", "Orientation=1"}));
    fx.Import.AddDefinition(Row(0, 140, 1, 1001, {"Text=b", "Orientation=3"}));
    fx.Import.AddDefinition(Row(0, 150, 1, 1001, {"Text=c", "Orientation=7"}));
    QVERIFY(fx.Start());
    fx.Build(0, 0);
    // The parameter is not the resulting value in every case: 1 gives 1, 3 gives 15, and a value
    // without a meaning such as 7 gives 3.
    QCOMPARE(fx.Form->AllowedOrientations(), 1);
    fx.Build(0, 140);
    QCOMPARE(fx.Form->AllowedOrientations(), 15);
    fx.Build(0, 150); // other values leave the default of the build
    // The build before this one left 15. Getting 3 shows that each build starts from the default
    // again and does not carry over the previous screen's setting.
    QCOMPARE(fx.Form->AllowedOrientations(), 3);
}

// Controls are executed in the order of their positions. The inputs take 1 to 5, so 6 puts the
// button behind them and 0 puts it in front.
void TestScreenEngine::validateAllStopsAtFirstInvalid_data() {
    QTest::addColumn<int>("buttonPosition");
    QTest::newRow("button after the list") << 6;
    // The button's Next is applied before the list is checked: the failure undoes it.
    QTest::newRow("button before the list") << 0;
}

void TestScreenEngine::validateAllStopsAtFirstInvalid() {
    QFETCH(int, buttonPosition);
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 130, 1, 2900, {"Align=Client"}));
    // The four inputs are valid, valid, invalid and unchecked. "5" and "12" pass their rules,
    // "12a" is not a whole number, and the item after it has no rule, so a value missing for 14
    // can come just from the stop at 13.
    fx.Import.AddDefinition(Row(0, 130, 2, 3201, {"Parent=2900", "Values=5", "Validation=typ:i1"}, 11));
    fx.Import.AddDefinition(Row(0, 130, 3, 3202, {"Parent=2900", "Values=12", "Validation=typ:n1"}, 12));
    fx.Import.AddDefinition(
        Row(0, 130, 4, 3203, {"Parent=2900", "Values=12a", "Validation=typ:i1", "InvalidMsg=Bitte eine Zahl"}, 13));
    fx.Import.AddDefinition(Row(0, 130, 5, 3204, {"Parent=2900", "Values=9"}, 14));
    fx.Import.AddDefinition(Row(0, 130, buttonPosition, 2102, {"Text=Fertig", "Next=140"}));
    fx.Import.AddDefinition(Row(0, 140, 1, 1001, {"Text=Weiter"}));
    QVERIFY(fx.Start());
    fx.App()->MOrder = 5; // values are kept per order
    fx.Build(0, 130);
    // A known history makes it visible if the failed attempt records a step.
    fx.App()->StepHistory = QStringList{"0"};
    QSignalSpy shown(fx.Form->MessagePopup(), &TMessagePopup::MessageShown);
    QSignalSpy built(fx.Form.get(), &TDefaultMobileForm::ScreenBuilt);
    // Executes the screen as the button would, with the button as the one that caused it. The
    // outcome must be the same for both button positions, although in one of them the target 140
    // is set before the invalid item is reached.
    fx.Form->ExecForm(2102, 0);
    QVERIFY(fx.Settle());
    QCOMPARE(fx.App()->Mask.load(), 130); // the screen stays
    QCOMPARE(fx.App()->Application.load(), 0);
    QCOMPARE(built.count(), 0);
    QCOMPARE(fx.App()->StepHistory, QStringList{"0"});
    // Values that passed before the stop remain stored; the failure takes back the navigation, not
    // the inputs already accepted.
    QCOMPARE(fx.Stored(11), QString("5"));
    QCOMPARE(fx.Stored(12), QString("12"));
    QCOMPARE(fx.Stored(13), QString()); // the invalid one and those after it are not stored
    QCOMPARE(fx.Stored(14), QString());
    // The message may already have been shown while Settle was processing events, so the count is
    // looked at first and waiting follows if it is still 0.
    QVERIFY(shown.count() >= 1 || QTest::qWaitFor([&] { return shown.count() >= 1; }, 2000));
    QCOMPARE(shown.first().first().toString(), QString("Bitte eine Zahl"));
}

void TestScreenEngine::ordinaryButtonNavigates() {
    TEngineFixture fx;
    // The button carries a GlobalValue3 parameter besides its target. The value has to be set
    // before the next screen is built, because that screen's label reads it.
    fx.Import.AddDefinition(Row(0, 130, 1, 2016, {"Text=Weiter", "Next=140", "GlobalValue3=gesehen"}));
    fx.Import.AddDefinition(Row(0, 140, 1, 1001, {"Text=#GlobalValue3#"}));
    QVERIFY(fx.Start());
    fx.Build(0, 130);
    // Created after the first build, so the signal counted here can come from the navigation
    // alone.
    QSignalSpy built(fx.Form.get(), &TDefaultMobileForm::ScreenBuilt);
    // A click on the button goes through the action with the button as target.
    auto* button = qobject_cast<QAbstractButton*>(fx.Obj(2016)->Control.data());
    QVERIFY(button);
    button->click();
    QVERIFY(built.wait(5000));
    QVERIFY(fx.Settle());
    QCOMPARE(fx.App()->Mask.load(), 140);
    // The history receives the screen that was left, not the one that was reached.
    QCOMPARE(fx.App()->StepHistory, QStringList{"130"});
    QCOMPARE(LabelText(fx.Obj(1001)), QString("gesehen"));
    // The running mark must be gone after the navigation, since clicks are ignored while it is set
    // (see secondClickIgnored).
    QVERIFY(!fx.Form->NextFormActionIsRunning());
}

// Button 2099 leads to the start screen and ends the current order, whatever its row names as the
// next screen.
void TestScreenEngine::homeFinishesOrder() {
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 150, 1, 2099, {"Text=Start", "Next=170"}));
    fx.Import.AddDefinition(Row(0, 0, 1, 1001, {"Text=Startseite"}));
    QVERIFY(fx.Start());
    fx.Build(0, 150);
    // Set after the build so that there is an order to finish; the click must bring it back to 0.
    fx.App()->MOrder = 5;
    QSignalSpy built(fx.Form.get(), &TDefaultMobileForm::ScreenBuilt);
    fx.Form->ButtonClick(2099, 0);
    QVERIFY(built.wait(5000));
    QVERIFY(fx.Settle());
    QCOMPARE(fx.App()->Mask.load(), 0); // the button's Next is not executed
    QCOMPARE(fx.App()->MOrder.load(), 0);
    QCOMPARE(fx.App()->Application.load(), 0);
    QCOMPARE(fx.App()->StepHistory, QStringList{"150"});
    QCOMPARE(LabelText(fx.Obj(1001)), QString("Startseite"));
}

// The button names the screen it stands on. It is executed, but no new build follows.
void TestScreenEngine::nextEqualsCurrentKeepsScreen() {
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 140, 1, 2002, {"Text=Speichern", "Next=140"}));
    QVERIFY(fx.Start());
    fx.Build(0, 140);
    QSignalSpy built(fx.Form.get(), &TDefaultMobileForm::ScreenBuilt);
    fx.Form->ButtonClick(2002, 0);
    QVERIFY(fx.Settle());
    QCOMPARE(built.count(), 0);
    QCOMPARE(fx.App()->Mask.load(), 140);
    // The mark has to be cleared on this path too, where no build takes place. If it stayed set,
    // the screen would accept no further click.
    QVERIFY(!fx.Form->NextFormActionIsRunning());
}

void TestScreenEngine::backKey() {
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 0, 1, 1001, {"Text=Start"}));
    fx.Import.AddDefinition(Row(0, 150, 1, 1001, {"Text=Auftrag"}));
    QVERIFY(fx.Start());
    fx.Build(0, 0);
    QSignalSpy built(fx.Form.get(), &TDefaultMobileForm::ScreenBuilt);
    // On the start screen the key counts as handled although nothing happens, so true is expected
    // together with an unchanged build count.
    QVERIFY(fx.Form->FormKeyUp(Qt::Key_Escape));
    QVERIFY(fx.Settle());
    QCOMPARE(built.count(), 0); // nothing on the start screen
    fx.Build(0, 150);
    // Drops what the direct Build above may have recorded, so the next signal belongs to the key.
    built.clear();
    QTest::keyClick(fx.Obj(1001)->Control, Qt::Key_Escape);
    // The build can finish while the key is being delivered. wait() looks for a new signal and
    // would then time out, so the count is checked before it.
    QVERIFY(built.count() == 1 || built.wait(5000));
    QCOMPARE(fx.App()->Mask.load(), 0);
    QCOMPARE(LabelText(fx.Obj(1001)), QString("Start"));
}

// Return submits through item 3102 once an item edit had the focus; the edit
// gives up the focus. Keys go through the window as the window system sends them.
void TestScreenEngine::returnSubmitsAfterEditFocus() {
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 130, 1, 2900, {"Align=Client"}));
    fx.Import.AddDefinition(Row(0, 130, 2, 3005, {"Parent=2900", "Text=Kopf"}));
    fx.Import.AddDefinition(Row(0, 130, 3, 3201, {"Parent=2900", "LabelText=Zählerstand"}, 21));
    fx.Import.AddDefinition(Row(0, 130, 4, 3102, {"Parent=2900", "Text=Weiter", "Next=140"}));
    fx.Import.AddDefinition(Row(0, 140, 1, 1001, {"Text=Fertig"}));
    QVERIFY(fx.Start());
    // Keyboard focus exists just in an active window; without this the hasFocus checks below could
    // not succeed.
    fx.Form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fx.Form.get()));
    fx.Build(0, 130);
    QVERIFY(fx.Settle());
    QWindow* window = fx.Form->windowHandle();
    QSignalSpy built(fx.Form.get(), &TDefaultMobileForm::ScreenBuilt);

    // No edit had the focus yet: Return changes nothing.
    QTest::keyClick(window, Qt::Key_Return);
    // Return alone is not enough: no edit of this screen had the focus, so item 3102 is not
    // triggered.
    QVERIFY(fx.Settle());
    QCOMPARE(built.count(), 0);

    // List items are not in the form's own registry, so the lookup needs the number of the list as
    // well.
    auto* item = qobject_cast<TEditListBoxItemObject*>(fx.Form->GetControlObject(3201, 2900));
    QVERIFY(item);
    TDefaultEdit* edit = item->EditListBoxItem->Edit;
    ClickOn(fx.Form.get(), edit);
    QVERIFY(QTest::qWaitFor([&] { return edit->hasFocus(); }, 2000));
    // The characters are sent to the window one by one and reach the edit through its focus, which
    // also proves that the click before really gave it the focus.
    for (QChar c : QString("4711"))
        QTest::keyClick(window, c.toLatin1());
    QCOMPARE(edit->text(), QString("4711"));
    // Press and release are sent separately so that the state between them can be checked: the
    // edit has lost the focus already at the press.
    QTest::keyPress(window, Qt::Key_Return);
    QVERIFY(!edit->hasFocus()); // Return ends the editing
    QTest::keyRelease(window, Qt::Key_Return);
    QVERIFY(built.count() == 1 || built.wait(5000));
    QVERIFY(fx.Settle());
    QCOMPARE(fx.App()->Mask.load(), 140); // the Next of item 3102: the screen was executed
    // The new screen starts without the flag: Return does nothing there.
    built.clear();
    QTest::keyClick(window, Qt::Key_Return);
    QVERIFY(fx.Settle());
    QCOMPARE(built.count(), 0);
}

// A key that closes an open drop-down list closes only the list: Escape does
// not go back and Return does not submit.
void TestScreenEngine::keyClosingDropDownDoesOnlyThat_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("escape") << int(Qt::Key_Escape);
    QTest::newRow("return") << int(Qt::Key_Return);
}

// Opens the drop-down list and sends the same key twice: the first closes the list, the second
// acts on the screen.
void TestScreenEngine::keyClosingDropDownDoesOnlyThat() {
    QFETCH(int, key);
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 0, 1, 1001, {"Text=Start"}));
    fx.Import.AddDefinition(Row(0, 150, 1, 2900, {"Align=Client"}));
    fx.Import.AddDefinition(Row(0, 150, 2, 3201, {"Parent=2900", "LabelText=Nummer"}, 21));
    fx.Import.AddDefinition(Row(0, 150, 3, 3401, {"Parent=2900", "LabelText=Grund", "Values=Defekt|Tausch|Eichung"}, 22));
    // Next=0 gives Return the same destination as Escape, whose way back is set through
    // StepHistory below. Both data rows can then expect mask 0 at the end.
    fx.Import.AddDefinition(Row(0, 150, 4, 3102, {"Parent=2900", "Text=Weiter", "Next=0"}));
    QVERIFY(fx.Start());
    fx.Form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fx.Form.get()));
    fx.Build(0, 150);
    QVERIFY(fx.Settle());
    fx.App()->StepHistory = QStringList{"0"};
    QWindow* window = fx.Form->windowHandle();
    auto* edit = qobject_cast<TEditListBoxItemObject*>(fx.Form->GetControlObject(3201, 2900));
    auto* combo = qobject_cast<TComboBoxListBoxItemObject*>(fx.Form->GetControlObject(3401, 2900));
    QVERIFY(edit && combo);
    ClickOn(fx.Form.get(), edit->EditListBoxItem->Edit); // Return would submit now
    QVERIFY(QTest::qWaitFor([&] { return edit->EditListBoxItem->Edit->hasFocus(); }, 2000));
    // The guarded pointer becomes null if the combo box is deleted, so the waiting conditions test
    // it before they touch its view.
    QPointer<QComboBox> box = combo->ComboBoxListBoxItem->ComboBox;
    ClickOn(fx.Form.get(), box); // opens the drop-down list
    QVERIFY(QTest::qWaitFor([&] { return box && box->view()->isVisible(); }, 2000));
    QSignalSpy built(fx.Form.get(), &TDefaultMobileForm::ScreenBuilt);
    // The key goes to the main window and not to the list's own view, the way it arrives when the
    // window holds the keyboard input.
    QTest::keyClick(window, Qt::Key(key));
    QVERIFY(QTest::qWaitFor([&] { return !box || !box->view()->isVisible(); }, 2000));
    QVERIFY(fx.Settle());
    // Gives a navigation that starts with a delay the time to appear; without the pause the count
    // of 0 could be read too early.
    QTest::qWait(50);
    QCOMPARE(built.count(), 0);
    QCOMPARE(fx.App()->Mask.load(), 150);
    // With the list closed the same key acts on the screen again.
    QTest::keyClick(window, Qt::Key(key));
    QVERIFY(built.count() == 1 || built.wait(5000));
    QCOMPARE(fx.App()->Mask.load(), 0);
}

// Speech commands through a scripted recogniser: the phrase of lookup class
// 1002 (any letter case as recognised) runs the operation of its code's tens.
void TestScreenEngine::speechCommands_data() {
    QTest::addColumn<QString>("heard");
    QTest::addColumn<int>("mask");     // the screen the command is given on
    QTest::addColumn<int>("afterMask"); // the screen afterwards
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("closes"); // the program ends
    // The number in brackets is the code of the phrase, and its tens choose the operation: 25
    // gives 2, 7 gives 0, 41 gives 4, 99 gives 9. The spoken text differs in letter case from the
    // stored phrase on purpose in several rows.
    QTest::newRow("confirm (25) like Return") << "WEITER" << 130 << 140 << "" << false;
    QTest::newRow("home (7)") << "startseite" << 130 << 0 << "" << false;
    QTest::newRow("unknown group 1 (15)") << "Hilfe" << 130 << 130 << "" << false;
    QTest::newRow("back (30)") << "Zurück" << 130 << 0 << "" << false;
    // The test screens have no photo or library button, so the command is recognised but has
    // nothing to act on, which is answered with a message. Codes without an operation, such as 15
    // and 75, stay silent.
    QTest::newRow("photo without photo button (41)") << "foto" << 130 << 130 << "Befehl nicht verfügbar!" << false;
    QTest::newRow("library without button (52)") << "galerie" << 130 << 130 << "Befehl nicht verfügbar!" << false;
    // The test sets no order number; the mask makes the difference. On 260 transfer and exit are
    // refused, while on 130 exit closes the program.
    QTest::newRow("transfer inside an order (60)") << "senden" << 260 << 260 << "Befehl nicht verfügbar!" << false;
    QTest::newRow("exit inside an order (99)") << "beenden" << 260 << 260 << "Befehl nicht verfügbar!" << false;
    QTest::newRow("nothing for group 7 (75)") << "Pause" << 130 << 130 << "" << false;
    // The screen number in this row is not compared, because the test returns as soon as it has
    // seen the application object gone.
    QTest::newRow("exit outside an order (99)") << "beenden" << 130 << 130 << "" << true;
}

void TestScreenEngine::speechCommands() {
    QFETCH(QString, heard);
    QFETCH(int, mask);
    QFETCH(int, afterMask);
    QFETCH(QString, message);
    QFETCH(bool, closes);
    TEngineFixture fx;
    const QList<QPair<QString, QString>> phrases = {{"25", "Weiter"}, {"7", "Startseite"},  {"15", "Hilfe"},
                                                    {"30", "Zurück"}, {"41", "Foto"},        {"52", "Galerie"},
                                                    {"60", "Senden"}, {"82", "Nochmal"},    {"99", "Beenden"},
                                                    {"75", "Pause"}};
    int order = 0;
    // The phrases are stored as rows of class 1002 with the code as Value and the spoken text as
    // Name0; the running number goes into Reihe.
    for (const auto& p : phrases)
        fx.Import.AddRow("MAppValue", {{"Class", "1002"}, {"Value", p.first}, {"Name0", p.second},
                                       {"Reihe", QString::number(++order)}});
    fx.Import.AddDefinition(Row(0, 0, 1, 1001, {"Text=Start"}));
    // Both screens get the same rows, so a different outcome for 130 and 260 can come from the
    // mask alone.
    for (int m : {130, 260}) {
        fx.Import.AddDefinition(Row(0, m, 1, 2900, {"Align=Client"}));
        fx.Import.AddDefinition(Row(0, m, 2, 3201, {"Parent=2900", "LabelText=Stand", "SpeechMode=1"}, 21));
        fx.Import.AddDefinition(Row(0, m, 3, 3102, {"Parent=2900", "Text=Weiter", "Next=140"}));
    }
    fx.Import.AddDefinition(Row(0, 140, 1, 1001, {"Text=Fertig"}));
    QVERIFY(fx.Start());
    auto recognizer = std::make_shared<TCountingRecognizer>();
    // The speech object is replaced before InitSpeech runs, so that the form is set up with the
    // one that uses the counting recogniser.
    fx.App()->SpeechObject = std::make_shared<TSpeechObject>(recognizer);
    fx.Form->InitSpeech();
    fx.Build(0, mask);
    QVERIFY(fx.Settle());
    fx.App()->StepHistory = QStringList{"0"};
    QSignalSpy shown(fx.Form->MessagePopup(), &TMessagePopup::MessageShown);
    // The result holds two lines, as a recogniser offering alternatives would give. The command is
    // in the first; the second matches no phrase.
    fx.App()->SpeechObject->SetSpeechResult(heard + "\nanderes");
    QTest::qWait(50);
    QVERIFY(fx.Settle());
    // Closing shows as a hidden window. For the other rows this check also makes sure the form is
    // still there before App() is used below.
    QCOMPARE(fx.Form->isVisible(), !closes);
    if (closes) {
        QVERIFY(!fx.App()); // the form has ended the program's work and freed the application object
        return;
    }
    QCOMPARE(fx.App()->Mask.load(), afterMask);
    if (message.isEmpty()) {
        QCOMPARE(shown.count(), 0);
    } else {
        QVERIFY(shown.count() >= 1 || shown.wait(2000));
        QCOMPARE(shown.first().first().toString(), message);
    }
}

// The microphone of an edit item starts dictation into its edit; the command
// "Nochmal" (82) empties the edit and listens again.
void TestScreenEngine::speechDictationAndAgain() {
    // Follows one dictation from the tap on the microphone through two results to the command that
    // starts over, counting the requests to listen on the way.
    TEngineFixture fx;
    fx.Import.AddRow("MAppValue", {{"Class", "1002"}, {"Value", "82"}, {"Name0", "Nochmal"}, {"Reihe", "1"}});
    fx.Import.AddDefinition(Row(0, 130, 1, 2900, {"Align=Client"}));
    fx.Import.AddDefinition(Row(0, 130, 2, 3201, {"Parent=2900", "LabelText=Stand", "SpeechMode=1"}, 21));
    QVERIFY(fx.Start());
    auto recognizer = std::make_shared<TCountingRecognizer>();
    fx.App()->SpeechObject = std::make_shared<TSpeechObject>(recognizer);
    fx.Form->InitSpeech();
    fx.Build(0, 130);
    QVERIFY(fx.Settle());
    auto* item = qobject_cast<TEditListBoxItemObject*>(fx.Form->GetControlObject(3201, 2900));
    // The button comes from SpeechMode=1 in the item's row.
    QVERIFY(item && item->SpeechBtn);
    ClickOn(fx.Form.get(), item->SpeechBtn);
    QCOMPARE(recognizer->Starts, 1);
    // A plain pointer is enough here, since the application object keeps owning the speech object
    // until the end of the test.
    TSpeechObject* speech = fx.App()->SpeechObject.get();
    QCOMPARE(speech->SpeechResultMode, quint8(1));
    speech->SetSpeechResult("Zähler");
    speech->SetSpeechResult("getauscht");
    // Results are added to the text with a blank between them; the second does not replace the
    // first.
    QCOMPARE(item->EditListBoxItem->Edit->text(), QString("Zähler getauscht"));
    // One start comes from the tap and one follows each of the two results: 1 + 2 = 3.
    QCOMPARE(recognizer->Starts, 3);
    speech->SetSpeechResult("NOCHMAL");
    QCOMPARE(item->EditListBoxItem->Edit->text(), QString());
    // The command's text does not land in the edit. It empties the edit and asks to listen once
    // more, so the count goes from 3 to 4.
    QCOMPARE(recognizer->Starts, 4);
}

// Phone call, document, refused address and share, each through a tap on its
// item's button: what reaches the desktop is recorded, not opened.
void TestScreenEngine::platformActionsThroughClicks() {
    TEngineFixture fx;
    // The path is needed already for the definitions, while the file itself is created after
    // Start.
    const QString doc = fx.Dir.filePath("anleitung.pdf"); // inside the data folder
    fx.Import.AddDefinition(Row(0, 130, 1, 2900, {"Align=Client"}));
    fx.Import.AddDefinition(Row(0, 130, 2, 3112, {"Parent=2900", "Text=0351 4711-815"}));
    fx.Import.AddDefinition(
        Row(0, 130, 3, 3113, {"Parent=2900", "Text=Anleitung", "Package=PDF", "URL=" + doc, "EMsg=Kein Betrachter"}));
    fx.Import.AddDefinition(Row(0, 130, 4, 3120, {"Parent=2900", "Text=Fremd", "Action=ExecApp",
                                                  "URL=javascript:alert(1)", "EMsg=Adresse abgelehnt"}));
    fx.Import.AddDefinition(Row(0, 130, 5, 3105, {"Parent=2900", "Text=Teilen", "ImageFile=" + doc}));
    QVERIFY(fx.Start());
    // An empty file will do. It has to exist, because canonicalFilePath returns an empty string
    // for a missing file and the comparisons below would lose their meaning.
    QVERIFY(QFile(doc).open(QIODevice::WriteOnly));
    QList<QUrl> opened;
    QStringList shared;
    // Both replacements report success, so no error message is caused by them. They hold
    // references to the two local lists and must not stay installed after the test.
    SetDesktopOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    SetFileSharer([&](const QString& file) {
        shared.append(file);
        return true;
    });
    // Declared after the lists, so it runs before they are destroyed. It also runs when a check
    // fails and returns early, which keeps the replacements out of later tests.
    auto restore = qScopeGuard([] {
        SetDesktopOpener({});
        SetFileSharer({});
    });
    // The setting is written with the databases open and before the build, so the items are
    // created with it in force.
    fx.Form->OpenOrCloseDBs(true);
    fx.App()->SetSysValue(128, "1");
    fx.Form->OpenOrCloseDBs(false);
    fx.Build(0, 130);
    QVERIFY(fx.Settle());
    // Returns null for a missing item or one without its click row, which lets the caller check
    // for it before clicking.
    auto button = [&](int cType) -> QAbstractButton* {
        auto* item = qobject_cast<TClickListBoxItemObject*>(fx.Form->GetControlObject(cType, 2900));
        return item && item->ClickListBoxItem ? item->ClickListBoxItem->RightButton : nullptr;
    };
    QSignalSpy shown(fx.Form->MessagePopup(), &TMessagePopup::MessageShown);

    QVERIFY(button(3112) && button(3112)->isVisible());
    ClickOn(fx.Form.get(), button(3112));
    QTRY_COMPARE(opened.size(), 1);
    // The blank and the hyphen of the displayed number are removed: "0351 4711-815" becomes
    // "03514711815" behind the tel: scheme.
    QCOMPARE(opened.at(0).toString(), QString("tel:03514711815"));

    ClickOn(fx.Form.get(), button(3113));
    QTRY_COMPARE(opened.size(), 2);
    // Compared in canonical form, since the path of the temporary folder may contain symbolic
    // links.
    QCOMPARE(opened.at(1).toLocalFile(), QFileInfo(doc).canonicalFilePath());

    ClickOn(fx.Form.get(), button(3120));
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(shown.first().first().toString(), QString("Adresse abgelehnt"));
    // The refused address shows the item's EMsg and never reaches the opener: the count remains at
    // the 2 from the call and the document.
    QCOMPARE(opened.size(), 2);

    ClickOn(fx.Form.get(), button(3105));
    QTRY_COMPARE(shared.size(), 1);
    QCOMPARE(shared.first(), QFileInfo(doc).canonicalFilePath());
    // Still the single message from the refused address, so sharing succeeded without one.
    QCOMPARE(shown.count(), 1);
}

// An input method covering the focused edit scrolls the list by the covered
// part plus 10 pixels, adds the spacer once, and scrolls back when it goes.
void TestScreenEngine::keyboardKeepsFocusedFieldInView() {
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 130, 1, 2900, {"Align=Client"}));
    for (int i = 0; i < 14; ++i)
        fx.Import.AddDefinition(Row(0, 130, 2 + i, 3201 + i, {"Parent=2900", "LabelText=Feld"}, 21 + i));
    QVERIFY(fx.Start());
    fx.Build(0, 130);
    QVERIFY(fx.Settle());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* lb = qobject_cast<TDefaultListBox*>(fx.Obj(2900)->Control.data());
    QVERIFY(lb);
    QWidget* background = fx.Form->FormBackground();
    // The lowest edit that shows completely, well down the screen.
    TDefaultEdit* edit = nullptr;
    int bottom = 0;
    for (int i = 0; i < 14; ++i) {
        auto* item = qobject_cast<TEditListBoxItemObject*>(fx.Form->GetControlObject(3201 + i, 2900));
        if (!item || !item->EditListBoxItem || !item->EditListBoxItem->Edit->isVisible())
            continue;
        TDefaultEdit* e = item->EditListBoxItem->Edit;
        const int b = e->mapTo(background, QPoint(0, e->height())).y();
        if (b < lb->mapTo(background, QPoint(0, lb->height())).y()) {
            edit = e;
            bottom = b;
        }
    }
    QVERIFY(edit && bottom > 300);
    ClickOn(fx.Form.get(), edit);
    QTRY_VERIFY(edit->hasFocus());
    const int rows = lb->Count();
    const int before = lb->VerticalScrollPosition();
    // A keyboard from `top` to the bottom of the screen.
    auto keyboard = [&](int top) { return QRect(0, top, background->width(), background->height() - top); };

    // Well below the field: nothing happens.
    fx.Form->FormVirtualKeyboardShown(true, keyboard(bottom + 10));
    QVERIFY(!fx.Form->HasScrolled());
    QCOMPARE(lb->Count(), rows);

    // Covering the field's last 20 pixels: 30 with the 10 pixels of air.
    fx.Form->FormVirtualKeyboardShown(true, keyboard(bottom - 20));
    QVERIFY(fx.Form->HasScrolled());
    QCOMPARE(lb->Count(), rows + 1);
    QVERIFY(lb->HasScrollItem);
    QCOMPARE(lb->VerticalScrollPosition(), before + 30);
    // While scrolled, another report changes nothing.
    fx.Form->FormVirtualKeyboardShown(true, keyboard(bottom - 100));
    QCOMPARE(lb->VerticalScrollPosition(), before + 30);

    fx.Form->FormVirtualKeyboardHidden(false, QRect());
    QVERIFY(!fx.Form->HasScrolled());
    QCOMPARE(lb->VerticalScrollPosition(), before);
    // The spacer stays: the next keyboard adds no second one.
    fx.Form->FormVirtualKeyboardShown(true, keyboard(bottom - 20));
    QCOMPARE(lb->Count(), rows + 1);
    fx.Form->FormVirtualKeyboardHidden(false, QRect());

    // The input method reports its keyboard in screen coordinates: on a window
    // that stands away from the screen's corner, the same keyboard (covering the
    // field's last 20 pixels) still scrolls the list by 30.
    fx.Form->move(150, 90);
    QTRY_VERIFY(fx.Form->mapToGlobal(QPoint(0, 0)).x() >= 150 && fx.Form->mapToGlobal(QPoint(0, 0)).y() >= 90);
    const QRect onScreen(fx.Form->mapToGlobal(keyboard(bottom - 20).topLeft()), keyboard(bottom - 20).size());
    fx.Form->InputMethodKeyboardChanged(true, onScreen);
    QVERIFY(fx.Form->HasScrolled());
    QCOMPARE(lb->VerticalScrollPosition(), before + 30);
    fx.Form->InputMethodKeyboardChanged(false, QRectF());
    QVERIFY(!fx.Form->HasScrolled());
    QCOMPARE(lb->VerticalScrollPosition(), before);
}

void TestScreenEngine::secondClickIgnored() {
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 130, 1, 2016, {"Text=A", "Next=140"}));
    fx.Import.AddDefinition(Row(0, 130, 2, 2017, {"Text=B", "Next=150"}));
    fx.Import.AddDefinition(Row(0, 140, 1, 1001, {"Text=x"}));
    fx.Import.AddDefinition(Row(0, 150, 1, 1001, {"Text=y"}));
    QVERIFY(fx.Start());
    fx.Build(0, 130);
    auto* a = qobject_cast<QAbstractButton*>(fx.Obj(2016)->Control.data());
    auto* b = qobject_cast<QAbstractButton*>(fx.Obj(2017)->Control.data());
    // No events are processed between the two clicks, so the first navigation cannot have finished
    // when the second arrives.
    a->click();
    b->click(); // while the first navigation is under way
    QVERIFY(fx.Form->NextFormActionIsRunning());
    fx.Form->ButtonClick(2017, 0); // Return or speech meanwhile: ignored as well
    QVERIFY(fx.Settle());
    QCOMPARE(fx.App()->Mask.load(), 140);
    // One entry shows that the ignored clicks left no trace in the history either; mask 140 is the
    // target of the first button.
    QCOMPARE(fx.App()->StepHistory, QStringList{"130"});
}

void TestScreenEngine::scrollRestore() {
    TEngineFixture fx;
    QStringList values;
    // Forty lines make the list much higher than the window, so a scroll position of 300 can be
    // reached.
    for (int i = 1; i <= 40; ++i)
        values << QString("Zeile %1").arg(i);
    fx.Import.AddDefinition(Row(0, 140, 1, 2016, {"Text=Weiter", "Next=150", "Align=Bottom", "Height=50"}));
    fx.Import.AddDefinition(Row(0, 140, 2, 2900, {"Align=Client", "Values=" + values.join('|')}));
    fx.Import.AddDefinition(Row(0, 150, 1, 1001, {"Text=Andere"}));
    QVERIFY(fx.Start());
    fx.Build(0, 140);
    QVERIFY(fx.Settle());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* lb = qobject_cast<TDefaultListBox*>(fx.Obj(2900)->Control.data());
    QVERIFY(lb);
    lb->SetVerticalScrollPosition(300);
    QCOMPARE(lb->VerticalScrollPosition(), 300);
    QSignalSpy built(fx.Form.get(), &TDefaultMobileForm::ScreenBuilt);
    qobject_cast<QAbstractButton*>(fx.Obj(2016)->Control.data())->click();
    QVERIFY(built.wait(5000));
    // The position is remembered when the screen is left, as "mask=position".
    QVERIFY2(fx.Form->ScrollPosList().contains("140=300"), qPrintable(fx.Form->ScrollPosList().join(',')));
    fx.Form->PreviousFormAction(nullptr);
    QVERIFY(built.wait(5000));
    QCOMPARE(fx.App()->Mask.load(), 140);
    // The pointer from the first build still serves here, since control objects and their widgets
    // outlive a screen and are shown again.
    QCOMPARE(lb->VerticalScrollPosition(), 300);
}

void TestScreenEngine::tabPages() {
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 0, 1, 100, {"Align=Client"}));
    fx.Import.AddDefinition(Row(0, 0, 2, 201, {"Parent=100"}));
    fx.Import.AddDefinition(Row(0, 0, 3, 202, {"Parent=100"}));
    fx.Import.AddDefinition(Row(0, 0, 4, 203, {"Parent=100"}));
    fx.Import.AddDefinition(Row(0, 0, 5, 1901, {"Parent=203", "URL=HTTP://Example.Invalid/Seite?a=1"}));
    QVERIFY(fx.Start());
    fx.Build(0, 0);
    auto* tc = qobject_cast<TTabControlObject*>(fx.Obj(100));
    QVERIFY(tc);
    QCOMPARE(tc->GetTabCount(), 3);
    // A negative index selects the last page: with three pages -1 leads to index 2, the page that
    // holds the browser.
    QVERIFY(fx.Form->SetTab(-1));
    QCOMPARE(tc->ActiveTab(), 2);
    QCOMPARE(tc->GetWebBrowserControlId(1.0), 1901);
    auto* web = qobject_cast<TWebBrowserObject*>(fx.Obj(1901));
    // The address is turned to lower case, and because it already contains a question mark, what
    // is added follows behind an ampersand.
    QVERIFY(web->LoadedURL().startsWith("http://example.invalid/seite?a=1&"));
    // The added part changes from run to run, so its length of 17 characters is checked and not
    // its content.
    QCOMPARE(web->LoadedURL().size(), QString("http://example.invalid/seite?a=1&").size() + 17);
    // Pages are counted from 0, so 3 is one beyond the last. The call reports failure and leaves
    // the active page as it was.
    QVERIFY(!fx.Form->SetTab(3));
    QCOMPARE(tc->ActiveTab(), 2);
    // Page 0 deletes a photo left pending.
    const QString photo = fx.App()->FotoPath + "pending.jpg";
    {
        // The block closes the file before the page change is to delete it.
        QFile f(photo);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The part behind the bar is the file name within FotoPath. Going to page 0 removes the file
    // and clears the value, so the same photo is not handled twice.
    fx.App()->GlobalValues.Set(39, "20|pending.jpg");
    QVERIFY(fx.Form->SetTab(0));
    QVERIFY(!QFile::exists(photo));
    QVERIFY(fx.App()->GlobalValues.Get(39).isEmpty());
}

// Three screens with page sets of their own, sharing the page objects by CType
// as the demo's screens do (a setup-like screen with page 200, one with pages
// 201/202, one with 201/202/203). Whatever the order, each screen opens on its
// own first page, and "last page" is its own last page.
namespace {
struct TPageScreen {
    int Mask;
    QList<int> Pages;
    int FirstLabel, LastLabel;
};
const QList<TPageScreen> kPageScreens = {
    {130, {200}, 1010, 1010}, {140, {201, 202}, 1011, 1012}, {150, {201, 202, 203}, 1014, 1013}};

void AddPageScreens(TImportFixture& import) {
    for (const TPageScreen& sc : kPageScreens) {
        int pos = 1;
        import.AddDefinition(Row(0, sc.Mask, pos++, 301, {"Align=MostBottom", "Height=40", "Color=255,215,0"}));
        int n = 0;
        for (const TPageScreen& to : kPageScreens)
            import.AddDefinition(Row(0, sc.Mask, pos++, 2041 + n++,
                                     {"Parent=301", "Align=Left", "Width=50", "Text=" + QString::number(to.Mask),
                                      "Next=" + QString::number(to.Mask)}));
        import.AddDefinition(
            Row(0, sc.Mask, pos++, 2135, {"Parent=301", "Align=Client", "Action=ChangeTab", "NextTab=-1", "Text=Ende"}));
        import.AddDefinition(Row(0, sc.Mask, pos++, 100, {"Align=Client"}));
        for (int page : sc.Pages)
            import.AddDefinition(Row(0, sc.Mask, pos++, page, {"Parent=100", "Color=255,255,255"}));
        import.AddDefinition(Row(0, sc.Mask, pos++, sc.FirstLabel,
                                 {"Parent=" + QString::number(sc.Pages.first()), "Align=Top", "Height=30",
                                  "Text=Erste " + QString::number(sc.Mask)}));
        if (sc.LastLabel != sc.FirstLabel)
            import.AddDefinition(Row(0, sc.Mask, pos++, sc.LastLabel,
                                     {"Parent=" + QString::number(sc.Pages.last()), "Align=Top", "Height=30",
                                      "Text=Letzte " + QString::number(sc.Mask)}));
    }
}
} // namespace

void TestScreenEngine::pagesOfEachScreen_data() {
    QTest::addColumn<QList<int>>("masks");
    QTest::addColumn<bool>("leaveMidSlide"); // the next screen is tapped while the last page slides in
    QTest::newRow("setup page, then two pages") << QList<int>{130, 140} << false;
    QTest::newRow("two, three, two again") << QList<int>{140, 150, 140} << false;
    QTest::newRow("three first, then two, setup, three") << QList<int>{150, 140, 130, 150} << false;
    QTest::newRow("mid-slide: two, three, two") << QList<int>{140, 150, 140} << true;
}

void TestScreenEngine::pagesOfEachScreen() {
    QFETCH(QList<int>, masks);
    QFETCH(bool, leaveMidSlide);
    TEngineFixture fx;
    AddPageScreens(fx.Import);
    QVERIFY(fx.Start());
    fx.Form->resize(360, 600);
    fx.Build(0, masks.first());
    QVERIFY(fx.Settle());
    for (int i = 0; i < masks.size(); ++i) {
        const int mask = masks[i];
        int index = 0;
        while (kPageScreens[index].Mask != mask)
            ++index;
        const TPageScreen& sc = kPageScreens[index];
        if (i > 0) {
            // The button of that screen, tapped.
            QSignalSpy built(fx.Form.get(), &TDefaultMobileForm::ScreenBuilt);
            ClickOn(fx.Form.get(), fx.Obj(2041 + index)->Control);
            QVERIFY(built.count() > 0 || built.wait(5000));
            QVERIFY(fx.Settle());
        }
        QCOMPARE(fx.App()->Mask.load(), mask);
        auto* tc = qobject_cast<TTabControlObject*>(fx.Obj(100));
        QVERIFY(tc);
        QCOMPARE(tc->GetTabCount(), sc.Pages.size());
        QCOMPARE(tc->ActiveTab(), 0);
        QVERIFY2(fx.Obj(sc.FirstLabel)->Control->isVisible(),
                 qPrintable(QString("screen %1 does not show its first page").arg(mask)));
        QCOMPARE(LabelText(fx.Obj(sc.FirstLabel)), "Erste " + QString::number(mask));
        for (int page : sc.Pages) // no page left where an interrupted slide had it
            QCOMPARE(fx.Obj(page)->Control->pos(), QPoint(0, 0));
        // "Ende": the screen's own last page slides in and settles in place.
        ClickOn(fx.Form.get(), fx.Obj(2135)->Control);
        if (leaveMidSlide && i + 1 < masks.size()) {
            QTest::qWait(60);
            continue;
        }
        QTest::qWait(350);
        QCOMPARE(tc->ActiveTab(), sc.Pages.size() - 1);
        QWidget* last = fx.Obj(sc.LastLabel)->Control;
        QVERIFY2(last->isVisible(), qPrintable(QString("screen %1 does not show its last page").arg(mask)));
        QCOMPARE(fx.Obj(sc.Pages.last())->Control->pos(), QPoint(0, 0));
    }
}

// A web view outside a page set loads with its screen; its time stamp follows a
// "?" when the address has no query. One on a page not shown waits for its page.
void TestScreenEngine::webViewShownWithItsScreenLoads() {
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 190, 1, 1900, {"Align=Client", "URL=HTTP://127.0.0.1:9/Tools/Status"}));
    fx.Import.AddDefinition(Row(0, 190, 2, 2041, {"Align=Bottom", "Height=40", "Text=Weiter", "Next=140"}));
    fx.Import.AddDefinition(Row(0, 140, 1, 100, {"Align=Client"}));
    fx.Import.AddDefinition(Row(0, 140, 2, 201, {"Parent=100"}));
    fx.Import.AddDefinition(Row(0, 140, 3, 202, {"Parent=100"}));
    fx.Import.AddDefinition(Row(0, 140, 4, 1902, {"Parent=201", "Align=Client", "URL=http://127.0.0.1:9/erste?a=1"}));
    fx.Import.AddDefinition(Row(0, 140, 5, 1901, {"Parent=202", "Align=Client", "URL=http://127.0.0.1:9/zweite"}));
    QVERIFY(fx.Start());
    fx.Build(0, 190);
    auto* status = qobject_cast<TWebBrowserObject*>(fx.Obj(1900));
    QVERIFY(status);
    QVERIFY2(QRegularExpression("^http://127\\.0\\.0\\.1:9/tools/status\\?\\d{17}$").match(status->LoadedURL()).hasMatch(),
             qPrintable(status->LoadedURL()));
    QSignalSpy built(fx.Form.get(), &TDefaultMobileForm::ScreenBuilt);
    ClickOn(fx.Form.get(), fx.Obj(2041)->Control);
    QVERIFY(built.count() > 0 || built.wait(5000));
    auto* first = qobject_cast<TWebBrowserObject*>(fx.Obj(1902));
    auto* second = qobject_cast<TWebBrowserObject*>(fx.Obj(1901));
    QVERIFY(first && second);
    QVERIFY2(QRegularExpression("^http://127\\.0\\.0\\.1:9/erste\\?a=1&\\d{17}$").match(first->LoadedURL()).hasMatch(),
             qPrintable(first->LoadedURL()));
    QVERIFY(second->LoadedURL().isEmpty());
    QVERIFY(fx.Form->SetTab(1));
    QVERIFY(second->LoadedURL().startsWith("http://127.0.0.1:9/zweite?"));
}

// An order resumed after an unclean end shows its first screen with an empty
// history: the back key closes the order and shows the start screen, which
// stays (it used to resume the order again at once, so back did nothing).
void TestScreenEngine::backKeyLeavesResumedOrder() {
    TEngineFixture fx;
    fx.Import.AddRow("MOrder", {{"Id", "500"}, {"Name", "Störung"}, {"Scenario", "3000"}});
    fx.Import.AddDefinition(Row(0, 0, 1, 1001, {"Text=Start"}));
    fx.Import.AddDefinition(Row(3000, 200, 1, 1001, {"Text=Auftrag"}));
    fx.Import.AddDefinition(Row(3000, 200, 2, 2001, {"Align=Bottom", "Height=40", "Text=Zurück", "Action=PreviousForm"}));
    QVERIFY(fx.Start());
    fx.App()->MOrder = 500;
    fx.Build(0, 0); // the start screen resumes the open order
    QVERIFY(fx.Settle());
    QCOMPARE(fx.App()->Mask.load(), 200);
    QCOMPARE(LabelText(fx.Obj(1001)), QString("Auftrag"));
    QVERIFY(fx.App()->StepHistory.isEmpty());
    QTest::keyClick(fx.Obj(1001)->Control, Qt::Key_Escape);
    QVERIFY(fx.Settle());
    QTest::qWait(100);
    QVERIFY(fx.Settle());
    QCOMPARE(fx.App()->Mask.load(), 0);
    QCOMPARE(fx.App()->MOrder.load(), 0);
    QCOMPARE(LabelText(fx.Obj(1001)), QString("Start"));
}

// A back press while the form is still building a screen is kept and runs
// afterwards: two quick presses from the third screen reach the first; an
// entry of the screen shown is passed over.
void TestScreenEngine::backKeyWhileBusyIsKept() {
    TEngineFixture fx;
    for (int mask : {130, 140, 150})
        fx.Import.AddDefinition(Row(0, mask, 1, 1001, {"Text=Maske " + QString::number(mask)}));
    QVERIFY(fx.Start());
    fx.Build(0, 150);
    QVERIFY(fx.Settle());
    fx.App()->StepHistory = QStringList{"130", "140", "150"};
    QWidget* label = fx.Obj(1001)->Control;
    QTest::keyClick(label, Qt::Key_Escape); // "150" is the screen shown: passed over, to 140
    QTest::keyClick(label, Qt::Key_Escape); // while 140 is still being built
    QVERIFY(QTest::qWaitFor([&] { return fx.App()->Mask == 130 && fx.Form->PendingScreenOperations() == 0; }, 5000));
    QVERIFY(fx.Settle());
    QCOMPARE(LabelText(fx.Obj(1001)), QString("Maske 130"));
    QVERIFY(fx.App()->StepHistory.isEmpty());
}

// The demo's meter-exchange footer: "Width=100" is the toolkit's initial width,
// and the button, shown for the first time, shrank to its icon (24 pixels, the
// text gone) until the screen was built a second time.
void TestScreenEngine::definedWidthHoldsOnFirstShow() {
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(1000, 200, 1, 301, {"Align=MostBottom", "Height=48", "Color=255,215,0"}));
    fx.Import.AddDefinition(Row(1000, 200, 2, 2001, {"Parent=301", "Align=Left", "Width=110", "Text=Zurück"}));
    fx.Import.AddDefinition(Row(1000, 200, 3, 2120, {"Parent=301", "Align=Right", "Width=100", "Text=Details"}));
    fx.Import.AddDefinition(Row(1000, 200, 4, 2102, {"Parent=301", "Align=Client", "Text=Abschließen"}));
    QVERIFY(fx.Start());
    fx.Form->resize(360, 600);
    fx.Build(1000, 200);
    QVERIFY(fx.Settle());
    QWidget* details = fx.Obj(2120)->Control;
    QVERIFY(details->isVisible());
    QCOMPARE(details->geometry(), QRect(260, 0, 100, 48));
    QCOMPARE(fx.Obj(2102)->Control->geometry(), QRect(110, 0, 150, 48));
}

// The back key with a popup open closes the popup and nothing else; the next
// press goes back.
void TestScreenEngine::backKeyClosesPopupFirst() {
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 0, 1, 1001, {"Text=Start"}));
    fx.Import.AddDefinition(Row(0, 150, 1, 1001, {"Text=Details", "Align=Top", "Height=40"}));
    fx.Import.AddDefinition(
        Row(0, 150, 2, 2150, {"Align=Top", "Height=40", "Action=Popup", "Popup=501", "Text=Hinweis"}));
    fx.Import.AddDefinition(Row(0, 150, 3, 501, {"Width=200", "Height=100", "Placement=center"}));
    fx.Import.AddDefinition(Row(0, 150, 4, 1011, {"Parent=501", "Align=Client", "Text=Sicherung abschalten"}));
    QVERIFY(fx.Start());
    fx.Form->resize(360, 600);
    fx.Build(0, 150);
    QVERIFY(fx.Settle());
    ClickOn(fx.Form.get(), fx.Obj(2150)->Control);
    auto* popup = qobject_cast<TPopupObject*>(fx.Obj(501));
    QVERIFY(popup);
    QVERIFY(QTest::qWaitFor([&] { return popup->Popup->IsOpen(); }, 2000));
    QTest::keyClick(fx.Obj(1001)->Control, Qt::Key_Escape);
    QVERIFY(fx.Settle());
    QVERIFY(!popup->Popup->IsOpen());
    QCOMPARE(fx.App()->Mask.load(), 150);
    QTest::keyClick(fx.Obj(1001)->Control, Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return fx.App()->Mask == 0 && fx.Form->PendingScreenOperations() == 0; }, 5000));
    QCOMPARE(LabelText(fx.Obj(1001)), QString("Start"));
}

void TestScreenEngine::sqlValuesAndInjection() {
    TEngineFixture fx;
    fx.Import.AddRow("MAppValue", {{"Class", "1"}, {"Value", "a"}, {"Name0", "Eins"}});
    fx.Import.AddRow("MAppValue", {{"Class", "1"}, {"Value", "b"}, {"Name0", "Zwei"}});
    // Here the placeholder stands between quotes in the statement, in the next row it stands
    // without them. Both ways must treat the value as data.
    fx.Import.AddDefinition(Row(0, 0, 1, 1001, {"Text=SQL1:SELECT Name0 FROM MAppValue WHERE Value='#GlobalValue1#'"}));
    fx.Import.AddDefinition(
        Row(0, 0, 2, 1002, {"Text=SQL1:SELECT COUNT(*) FROM MAppValue WHERE Value=#GlobalValue2#"}));
    fx.Import.AddDefinition(Row(0, 0, 3, 1003, {"Text=#GlobalValue3#"}));
    fx.Import.AddDefinition(Row(0, 0, 4, 1004, {"Values=SQL1:SELECT Value, Name0 FROM MAppValue ORDER BY Value"}));
    QVERIFY(fx.Start());
    // Set counts from 0 while the placeholders count from 1, so index 0 belongs to #GlobalValue1#.
    fx.App()->GlobalValues.Set(0, "b");
    // Pasted in as it is, this would give WHERE Value='a' OR 1=1 and count both rows. As one
    // literal it matches none, hence the "0" below.
    fx.App()->GlobalValues.Set(1, "'a' OR 1=1");
    fx.App()->GlobalValues.Set(2, "SQL1:DELETE FROM MAppValue");
    fx.Build(0, 0);
    QCOMPARE(LabelText(fx.Obj(1001)), QString("Zwei"));
    QCOMPARE(LabelText(fx.Obj(1002)), QString("0"));                          // the value is one literal, not SQL
    QCOMPARE(LabelText(fx.Obj(1003)), QString("SQL1:DELETE FROM MAppValue")); // never a statement
    // A query with two columns gives entries of the form "first=second", in the order the
    // statement asks for.
    QCOMPARE(fx.Obj(1004)->Values, (QStringList{"a=Eins", "b=Zwei"}));
    // The quotes in this value would end the literal early and make the condition true for every
    // row if they were not doubled.
    fx.App()->GlobalValues.Set(0, "x' OR '1'='1");
    fx.Build(0, 0);
    // The parameter is evaluated on this read and its text is a query, so the databases have to be
    // open around it.
    fx.Form->OpenOrCloseDBs(true);
    QCOMPARE(fx.Obj(1001)->GetParam("Text"), QString()); // no row matches the whole text
    fx.Form->OpenOrCloseDBs(false);
    QCOMPARE(fx.Obj(1004)->Values.size(), 2); // nothing was deleted
}

void TestScreenEngine::sqlAfterQuotesCopies() {
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 130, 1, 2900, {"Align=Client"}));
    // Two statements separated by a semicolon are given. #CValue1# stands for the item's own
    // value, whose apostrophe must be doubled inside the statement.
    fx.Import.AddDefinition(Row(0, 130, 2, 3201,
                                {"Parent=2900", "Values=O'Neil & Co",
                                 "SQLAfter=UPDATE SysData SET SysValue=#CValue1# "
                                 "WHERE Id=120; DELETE FROM SysData WHERE Id=999"},
                                21));
    QVERIFY(fx.Start());
    fx.Build(0, 130);
    TControlObject* item = fx.Form->GetControlObject(3201, 2900);
    QVERIFY(item);
    fx.Form->OpenOrCloseDBs(true);
    // Starts from a different text, so the value found later can come just from the UPDATE.
    fx.App()->SetSysValue(120, "alt");
    // The second run shows that the quoting worked on a copy. Had the first run changed Values
    // itself, the doubled apostrophe would now appear in the result and in the database.
    for (int run = 0; run < 2; ++run) {
        bool ok = false;
        QCOMPARE(item->ExecControl(ok), QString("O'Neil & Co"));
        QVERIFY(ok);
        QCOMPARE(item->Values.first(), QString("O'Neil & Co")); // Values stays unquoted
        QCOMPARE(fx.App()->GetSysValue(120), QString("O'Neil & Co"));
    }
    fx.Form->OpenOrCloseDBs(false);
}

void TestScreenEngine::storedValuesReachTheFileBetweenScreens() {
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 130, 1, 2900, {"Align=Client"}));
    fx.Import.AddDefinition(Row(0, 130, 2, 3201, {"Parent=2900", "Values=5"}, 11));
    fx.Import.AddDefinition(Row(0, 130, 3, 2102, {"Text=Fertig", "Next=140"}));
    fx.Import.AddDefinition(Row(0, 140, 1, 1001, {"Text=Weiter"}));
    QVERIFY(fx.Start());
    // Set before the build, since the value is stored under this order and looked up under it at
    // the end.
    fx.App()->MOrder = 5;
    fx.Build(0, 130);
    // A build commits only the life-cycle mark: the work database stays open for the next screen.
    QVERIFY(fx.App()->DB0->Connected());
    // The life-cycle mark can be read at this point without opening anything, because the
    // connection is still there.
    QVERIFY(fx.App()->GetSysValue(107).startsWith(QLatin1Char('3')));
    QSignalSpy built(fx.Form.get(), &TDefaultMobileForm::ScreenBuilt);
    auto* button = qobject_cast<QAbstractButton*>(fx.Obj(2102)->Control.data());
    QVERIFY(button);
    // A real click through the window, so the value is stored along the whole path a user would
    // take: execution, storing, then the next screen.
    ClickOn(fx.Form.get(), button);
    QVERIFY(built.wait(5000));
    QVERIFY(fx.Settle());
    QCOMPARE(fx.App()->Mask.load(), 140);
    // The execution stored a value, so it ended with the log checkpointed: the database
    // file alone (copied without its log, while the next screen holds it open) has the value.
    const QString copy = fx.Dir.filePath("copy.sdb");
    // The copy is made while the form still has the original open, and the log file is left behind
    // on purpose.
    QVERIFY(QFile::copy(fx.Dir.filePath("work.sdb"), copy));
    TMobileDB check(copy);
    QVERIFY(check.Connect());
    // The value is read by a connection of its own from the copy, so nothing held in the form's
    // memory or in the log can supply it.
    QCOMPARE(check.ExecSQLScalar("SELECT TRIM(Value1) FROM MData WHERE MOrder=5 AND DType=11"), QString("5"));
}

// "Abschließen" on a screen of five values whose execution ends in the finish
// command (52), with one store failing (a trigger refuses that row, as a full disk
// or an I/O error would).
// Nothing of the execution is stored, the order stays open on its screen and the
// message says why; without a failure everything is stored and the order closes.
void TestScreenEngine::finishWithAFailingStore_data() {
    QTest::addColumn<QString>("failure"); // "table:DType" or "" for none
    QTest::addColumn<QString>("message");
    const QString other = "Die Eingaben dieser Seite konnten nicht gespeichert werden, der Auftrag bleibt offen. "
                          "Bitte erneut versuchen.";
    QTest::newRow("no failure") << "" << "";
    QTest::newRow("third value") << "MExport:13" << other;
    QTest::newRow("finish time") << "MExport:3" << other;
    QTest::newRow("status 5") << "MExport:1" << other;
    QTest::newRow("completion time") << "MData:99" << other;
}

void TestScreenEngine::finishWithAFailingStore() {
    QFETCH(QString, failure);
    QFETCH(QString, message);
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 260, 1, 2900, {"Align=Client"}));
    for (int i = 0; i < 5; ++i)
        fx.Import.AddDefinition(
            Row(0, 260, 2 + i, 3201 + i, {"Parent=2900", "Values=" + QString(3, QChar('a' + i))},
                11 + i));
    fx.Import.AddDefinition(Row(0, 260, 9, 2102, {"Text=Abschließen", "Next=52"}));
    fx.Import.AddDefinition(Row(0, 100, 1, 1001, {"Text=Aufträge"}));
    QVERIFY(fx.Start());
    const QString work = fx.Dir.filePath("work.sdb");
    if (failure.contains(':')) {
        const QStringList part = failure.split(':');
        fx.App()->DB0->Disconnect();
        QVERIFY(ExecOn(work, QString("CREATE TRIGGER refuse BEFORE INSERT ON %1 WHEN NEW.DType=%2 BEGIN "
                                     "SELECT RAISE(ABORT,'write refused'); END")
                                 .arg(part.at(0), part.at(1))));
    }
    fx.App()->MOrder = 5;
    fx.Form->OpenOrCloseDBs(true);
    QVERIFY(fx.App()->SetSysValue(106, "5") >= 0); // the order is open
    fx.Form->OpenOrCloseDBs(false);
    fx.Build(0, 260);
    QVERIFY(fx.App()->DB0->Connected());
    QSignalSpy shown(fx.Form->MessagePopup(), &TMessagePopup::MessageShown);
    auto* button = qobject_cast<QAbstractButton*>(fx.Obj(2102)->Control.data());
    QVERIFY(button);
    ClickOn(fx.Form.get(), button);
    QVERIFY(QTest::qWaitFor([&] { return !fx.Form->NextFormActionIsRunning(); }, 5000));
    QVERIFY(fx.Settle());
    fx.App()->DB0->Disconnect();

    const QString queued = QueryScalar(work, "SELECT COUNT(*) FROM MExport WHERE MOrder=5");
    const QString values = QueryScalar(work, "SELECT COUNT(*) FROM MData WHERE MOrder=5");
    const QString open = QueryScalar(work, "SELECT IFNULL(SysValue,'') FROM SysData WHERE Id=106");
    if (failure.isEmpty()) {
        QCOMPARE(queued, QString("7")); // five values, finish time, status
        QCOMPARE(values, QString("8")); // and the completion time
        QCOMPARE(QueryScalar(work, "SELECT COUNT(*) FROM MExport WHERE MOrder=5 AND Status<>'3'"), QString("0"));
        QCOMPARE(fx.App()->MOrder.load(), 0);
        QCOMPARE(fx.App()->Mask.load(), 100);
        QCOMPARE(open, QString());
        return;
    }
    QCOMPARE(queued, QString("0"));
    QCOMPARE(values, QString("0"));
    QCOMPARE(open, QString("5"));
    QCOMPARE(fx.App()->MOrder.load(), 5);
    QCOMPARE(fx.App()->Mask.load(), 260);
    QVERIFY(QTest::qWaitFor([&] { return shown.count() >= 1; }, 2000));
    QCOMPARE(shown.last().first().toString(), message);
}

// Before an order is finished on site, every photo, signature and scan its values
// name must be there, hold data and decode; otherwise the screen says what to
// capture again and the order stays open (the screen's own values are kept).
void TestScreenEngine::finishChecksTheOrdersFiles_data() {
    QTest::addColumn<QString>("spoil");  // what happens to photo 7 (or the signature)
    QTest::addColumn<QString>("message"); // empty: the order is finished
    QTest::newRow("all there") << "" << "";
    QTest::newRow("photo missing") << "missing" << "1 von 15 Fotos fehlt: bitte neu aufnehmen";
    QTest::newRow("photo empty") << "empty" << "1 von 15 Fotos fehlt: bitte neu aufnehmen";
    QTest::newRow("photo damaged") << "damaged" << "1 von 15 Fotos fehlt: bitte neu aufnehmen";
    QTest::newRow("photo confirmed and removed") << "confirmed" << "";
    QTest::newRow("signature missing") << "signature" << "1 von 1 Unterschrift oder Scan fehlt: bitte neu erfassen";
}

void TestScreenEngine::finishChecksTheOrdersFiles() {
    QFETCH(QString, spoil);
    QFETCH(QString, message);
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 260, 1, 2900, {"Align=Client"}));
    fx.Import.AddDefinition(Row(0, 260, 2, 3201, {"Parent=2900", "Values=4711"}, 11));
    fx.Import.AddDefinition(Row(0, 260, 3, 2102, {"Text=Abschließen", "Next=52"}));
    fx.Import.AddDefinition(Row(0, 100, 1, 1001, {"Text=Aufträge"}));
    QVERIFY(fx.Start());
    TMAppObject* app = fx.App();
    app->MOrder = 5;
    fx.Form->OpenOrCloseDBs(true);
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    for (int i = 0; i < 15; ++i) {
        const QString file = app->FotoPath + QString("2601021200%1.jpg").arg(i, 2, 10, QChar('0'));
        QVERIFY(picture.save(file, "JPG", 70));
        QVERIFY(app->SetMData(55, file));
    }
    const QString signature = app->FotoPath + "260102120100.png";
    QVERIFY(picture.save(signature, "PNG"));
    QVERIFY(app->SetMData(81, signature, "Kunde"));
    const QString seventh = app->FotoPath + "260102120007.jpg";
    if (spoil == "missing" || spoil == "confirmed")
        QVERIFY(QFile::remove(seventh));
    if (spoil == "confirmed")
        QVERIFY(app->DB0->ExecSQLStatement("UPDATE MExport SET Value5='2' WHERE Value1='" + seventh + "'"));
    if (spoil == "empty" || spoil == "damaged") {
        QFile f(seventh);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (spoil == "damaged")
            f.write(QByteArray("\xff\xd8\xff\xe0 cut off"));
    }
    if (spoil == "signature")
        QVERIFY(QFile::remove(signature));
    fx.Form->OpenOrCloseDBs(false);
    fx.Build(0, 260);
    QSignalSpy shown(fx.Form->MessagePopup(), &TMessagePopup::MessageShown);
    auto* button = qobject_cast<QAbstractButton*>(fx.Obj(2102)->Control.data());
    QVERIFY(button);
    ClickOn(fx.Form.get(), button);
    QVERIFY(QTest::qWaitFor([&] { return !fx.Form->NextFormActionIsRunning(); }, 5000));
    QVERIFY(fx.Settle());
    if (message.isEmpty()) {
        QCOMPARE(app->Mask.load(), 100);
        QCOMPARE(app->MOrder.load(), 0);
        QCOMPARE(fx.Stored(11), QString());
        return;
    }
    QCOMPARE(app->Mask.load(), 260);
    QCOMPARE(app->MOrder.load(), 5);
    QVERIFY(QTest::qWaitFor([&] { return shown.count() >= 1; }, 2000));
    QCOMPARE(shown.last().first().toString(), message);
    QCOMPARE(fx.Stored(11), QString("4711")); // the screen's value is kept
    QCOMPARE(fx.Stored(1), QString());        // no status "5"
    fx.Form->OpenOrCloseDBs(true);
    QCOMPARE(app->DB0->ExecSQLScalar("SELECT COUNT(*) FROM MExport WHERE MOrder=5 AND Status='3'"), QString("0"));
    fx.Form->OpenOrCloseDBs(false);
}

// A second program start on a data folder that a running instance holds: the window
// says so, and neither the start nor the window's close opens or writes a file of
// the folder (the first instance's work database stays exactly as it was).
void TestScreenEngine::secondStartSaysItIsRunning() {
    TEngineFixture fx;
    fx.Import.AddDefinition(Row(0, 0, 1, 1001, {"Text=Start"}));
    QVERIFY(fx.Start());
    fx.Form->OpenOrCloseDBs(true);
    QVERIFY(fx.App()->SetSysValue(107, "3running"));
    fx.Form->OpenOrCloseDBs(false);
    auto snapshot = [&] {
        QStringList files;
        QDirIterator it(fx.Dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            files << path + ":" + QString::number(qHash(f.readAll()));
        }
        files.sort();
        return files;
    };
    const QStringList before = snapshot();
    {
        TFormOptions o;
        o.DataDir = fx.Dir.path();
        o.Sleeper = std::make_shared<TNoSleeper>();
        o.StartApp = true;
        o.ShowWindow = false;
        TMobileForm second(o);
        second.show();
        QVERIFY(!second.MAppObject()->OwnsDataFolder());
        auto* title = second.FormBackground()->findChild<TDefaultLabel*>("PlaceholderTitle");
        QVERIFY(title && title->isVisible());
        QCOMPARE(title->text(), TDefaultMobileForm::AlreadyRunningTitle());
        QCOMPARE(second.FormBackground()->findChild<TDefaultLabel*>("PlaceholderText")->text(), TDefaultMobileForm::AlreadyRunningText());
        second.close();
    }
    QCOMPARE(snapshot(), before);
    fx.Form->OpenOrCloseDBs(true);
    QCOMPARE(fx.App()->GetSysValue(107), QString("3running"));
    fx.Form->OpenOrCloseDBs(false);
}

// Provides main() with the application object that widgets need. The include after it brings in
// the generated meta-object code, required because a class with Q_OBJECT is defined in this source
// file.
QTEST_MAIN(TestScreenEngine)
#include "tst_screenengine.moc"
