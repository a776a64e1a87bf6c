// The order list with 10,000 orders: time from the request of mask 120 to the
// first paint of the filled list, and the memory it takes, next to a bare Qt
// reference that shows the same rows (caption and detail line) in a
// QListWidget. Memory is the resident set size growth over an empty window;
// the goal is at most twice the empty window plus the import database.
//   bench/run lists_orderlist [orders]
#include "app/mobileform.h"
#include "controls/listboxobject.h"
#include "core/mappobject.h"
#include "core/sleeper.h"
#include "data/mobiledb.h"
#include "data/sqlquery.h"
#include "support/importfixture.h"
#include "widgets/defaultlistbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

long RssKb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toLong() * 4 : 0;
}

// Paints the widget once into an image (what the first frame costs).
void Paint(QWidget* w) {
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    w->render(&p);
}

const char* kQ1 = "SELECT Id, Name||' '||OrderNr, 0, LocationStreet||' '||LocationHNr||', '||LocationTown FROM MOrder "
                  "ORDER BY Id";

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int orders = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    QTemporaryDir dir;

    // Reference first (same process, so both start from the same libraries).
    const long rss0 = RssKb();
    QWidget emptyWindow;
    emptyWindow.resize(360, 615);
    emptyWindow.show();
    QTest::qWait(50);
    const long rssEmpty = RssKb() - rss0;

    TImportFixture fx;
    fx.SetSysValue(1, "77");
    fx.SetSysValue(5, "4711");
    TDefinitionRow row;
    row.Mask = 120;
    row.CType = 2900;
    row.Params = {"Align=Client", QStringLiteral("Q1=") + kQ1, "SearchBox=1"};
    fx.AddDefinition(row);
    for (int i = 1; i <= orders; ++i)
        fx.AddRow("MOrder", {{"Id", QString::number(i)},
                             {"Name", "Störung Heizung"},
                             {"OrderNr", QString("ST-%1").arg(i)},
                             {"Scenario", "3000"},
                             {"LocationStreet", QString("Straße %1").arg(i % 97)},
                             {"LocationHNr", QString::number(i % 50 + 1)},
                             {"LocationTown", QString("Ort %1").arg(i % 10)},
                             {"Status1", "1"}});
    const QString refImport = dir.filePath("ref.sdb");
    fx.Build(refImport);
    const double importMb = QFileInfo(refImport).size() / 1048576.0;

    QElapsedTimer t;
    const long rssRef0 = RssKb();
    t.start();
    QListWidget ref;
    ref.resize(360, 615);
    {
        TMobileDB db(refImport);
        db.Connect();
        TSQLQuery* q = db.CreateDataSet();
        q->Open(QString::fromLatin1(kQ1));
        for (; !q->Eof(); q->Next())
            ref.addItem(q->AsString(2) + "\n" + q->AsString(4));
        db.DestroyDataSet(q);
        db.Disconnect();
    }
    ref.show();
    Paint(&ref);
    const double refMs = t.nsecsElapsed() / 1e6;
    const long rssRef = RssKb() - rssRef0;

    // Ours: the form builds mask 120 and fills list 2900 from Q1.
    TFormOptions o;
    o.DataDir = dir.filePath("data");
    o.Sleeper = std::make_shared<TNoSleeper>();
    o.StartApp = false;
    o.ShowWindow = false;
    TMobileForm form(o);
    fx.Build(form.MAppObject()->DBDataPath + "import.sdb");
    form.InitApp(127);
    while (form.PendingScreenOperations() > 0)
        QTest::qWait(5);
    form.show();
    QTest::qWait(50);
    const long rssOurs0 = RssKb();
    t.restart();
    form.MAppObject()->Mask = 120;
    form.SetFormByThread(0, false);
    auto* list = qobject_cast<TListBoxObject*>(form.GetControlObject(2900, 0));
    while (form.PendingScreenOperations() > 0 || !list || list->ListBox->Count() < orders) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        list = qobject_cast<TListBoxObject*>(form.GetControlObject(2900, 0));
    }
    Paint(&form);
    const double oursMs = t.nsecsElapsed() / 1e6;
    const long rssOurs = RssKb() - rssOurs0;

    std::printf("order list, %d orders (import database %.1f MB, empty window %.1f MB)\n", orders, importMb,
                rssEmpty / 1024.0);
    std::printf("  first paint: ours %.0f ms, QListWidget %.0f ms, ratio %.1f (goal <= 300 ms)\n", oursMs, refMs,
                refMs > 0 ? oursMs / refMs : 0.0);
    std::printf("  memory:      ours %.1f MB, QListWidget %.1f MB, ratio %.1f (goal <= %.1f MB)\n", rssOurs / 1024.0,
                rssRef / 1024.0, rssRef > 0 ? double(rssOurs) / rssRef : 0.0, 2 * rssEmpty / 1024.0 + importMb);
    return 0;
}
