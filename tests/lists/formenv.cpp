/*
 * Runs the real main form inside a test, without a window. The constructor puts Host between the
 * app object and the form, so messages are recorded on their way. Start then fills the import
 * database and initialises the app, and Idle pumps the event loop until the queued work is done.
 * The reading helpers go through list box 2900 and use List() unchecked, so they need a screen
 * that already has it.
 */
#include "formenv.h"

#include "app/configlist.h"
#include "data/mobiledb.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/listboxitems.h"

#include <QAbstractButton>
#include <QTest>

TFormEnv::TFormEnv() : TFormEnv(QString()) {}

TFormEnv::TFormEnv(const QString& dataDir) {
    TFormOptions o;
    o.DataDir = dataDir.isEmpty() ? Dir.filePath(QStringLiteral("data")) : dataDir;
    o.Sleeper = Sleeper;
    o.StartApp = false;
    o.ShowWindow = false;
    Form = std::make_unique<TMobileForm>(o);
    Host.Form = Form.get();
    Form->MAppObject()->SetFormHost(&Host);
}

TFormEnv::~TFormEnv() {
    // Pending work may still call Host, so it gets up to five seconds to finish before the app
    // object is pointed back at the form. Host is declared after Form and would otherwise be
    // destroyed first.
    Idle(5000);
    Form->MAppObject()->SetFormHost(Form.get());
    Form.reset();
}

void TFormEnv::Start(TImportFixture fx) {
    if (!fx.Build(ImportDB()))
        qWarning("import database not built");
    Form->InitApp(127);
    Idle();
}

bool TFormEnv::Idle(int timeoutMs) {
    QElapsedTimer t;
    t.start();
    // A setup command hands its restart back through the event loop: wait for both.
    int quiet = 0;
    while (t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
        if (Form->PendingScreenOperations() == 0 && !ConfigList::CommandRunning()) {
            // Five quiet rounds in a row are needed; a single busy one starts the count again.
            if (++quiet >= 5)
                return true;
        } else {
            quiet = 0;
        }
    }
    return false;
}

TListBoxObject* TFormEnv::List() const {
    return qobject_cast<TListBoxObject*>(Form->GetControlObject(2900, 0));
}

TClickListBoxItem* TFormEnv::ItemAt(int index) const {
    return qobject_cast<TClickListBoxItem*>(List()->ListBox->Item(index));
}

QStringList TFormEnv::Captions() const {
    QStringList out;
    TDefaultListBox* l = List()->ListBox;
    for (int i = 0; i < l->Count(); ++i)
        if (auto* t = qobject_cast<TTextListBoxItem*>(l->Item(i)))
            out << t->ClientLabel->text();
    return out;
}

QAbstractButton* TFormEnv::Button(const QString& caption) const {
    TDefaultListBox* l = List()->ListBox;
    for (int i = 0; i < l->Count(); ++i)
        if (auto* c = qobject_cast<TClickListBoxItem*>(l->Item(i)); c && c->ClientLabel->text() == caption)
            return c->RightButton;
    return nullptr;
}

QString TFormEnv::ImportDB() const {
    return App()->DBDataPath + QStringLiteral("import.sdb");
}

QString TFormEnv::WorkDB() const {
    return App()->DBDataPath + QStringLiteral("work.sdb");
}
