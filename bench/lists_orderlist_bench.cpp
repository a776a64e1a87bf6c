// The order list: time from the request of mask 120 to the first paint of the
// filled list, and the memory it takes, next to a bare Qt reference that shows
// the same rows (caption and detail line) in a QListWidget. Memory is the
// resident set size growth over an empty window; the goal is at most twice the
// empty window plus the import database. Each size runs in a process of its
// own (memory is not handed back between sizes); the table shows the growth.
//   bench/run lists_orderlist            100, 1,000 and 10,000 orders
//   bench/run lists_orderlist 2000 5000  the sizes given
//   QT_QPA_PLATFORM=xcb xvfb-run -a bench/run lists_orderlist --shot 10000 out.png
//                                        scrolls 10,000 orders (frame times) and saves a screenshot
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
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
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

// One size, in this process: prints one line of numbers for the table.
int RunOne(int orders, const QString& shot = QString()) {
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

    std::printf("RESULT %d %.1f %.1f %.2f %.2f %.2f %.2f %d %d\n", orders, oursMs, refMs, rssOurs / 1024.0,
                rssRef / 1024.0, importMb, rssEmpty / 1024.0, list->ListBox->BuiltItemCount(), form.ThreadWaitTime());
    if (!shot.isEmpty()) {
        // Scrolls the whole list as a finger would (a third of a screen per frame)
        // and reports the frame times, then shows the middle of the list.
        TDefaultListBox* lb = list->ListBox;
        const int step = lb->height() / 3;
        const int end = lb->ScrollArea()->widget()->height();
        QList<double> frames;
        for (int y = 0; y < end; y += step) {
            QElapsedTimer f;
            f.start();
            lb->SetVerticalScrollPosition(y);
            QCoreApplication::processEvents();
            form.repaint();
            frames << f.nsecsElapsed() / 1e6;
        }
        std::sort(frames.begin(), frames.end());
        double sum = 0;
        for (double v : frames)
            sum += v;
        std::printf("scroll: %lld frames, mean %.1f ms, median %.1f ms, 99th percentile %.1f ms, worst %.1f ms, "
                    "item widgets afterwards %d\n",
                    static_cast<long long>(frames.size()), sum / frames.size(), frames.at(frames.size() / 2),
                    frames.at(frames.size() * 99 / 100), frames.last(), lb->BuiltItemCount());
        lb->SetVerticalScrollPosition(end / 2);
        QTest::qWait(200);
        form.grab().save(shot);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 2 && QByteArray(argv[1]) == "--one") {
        QApplication app(argc, argv);
        return RunOne(QByteArray(argv[2]).toInt());
    }
    if (argc > 3 && QByteArray(argv[1]) == "--shot") {
        // Under Xvfb (QT_QPA_PLATFORM=xcb): one size, scrolled through, and a screenshot.
        QApplication app(argc, argv);
        return RunOne(QByteArray(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {100, 1000, 10000};
    std::printf("order list: first paint (ms) and memory (MB, growth of the resident set), ours vs QListWidget\n");
    // The screen build waits ThreadWaitTime (20 ms by default) before it starts, as every
    // deferred screen operation does: "wait" is that pause, "w/o wait" the ratio without it.
    std::printf("%7s | %9s %9s %6s %5s %8s | %8s %8s %6s %10s | %s\n", "orders", "ours ms", "ref ms", "ratio", "wait",
                "w/o wait", "ours MB", "ref MB", "ratio", "goal MB", "item widgets");
    for (int orders : sizes) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--one"), QString::number(orders)});
        child.waitForFinished(-1);
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        const int at = out.indexOf(QLatin1String("RESULT "));
        const QStringList f = at < 0 ? QStringList() : out.mid(at + 7).section(QLatin1Char('\n'), 0, 0).split(' ');
        if (f.size() < 9) {
            std::printf("%7d | failed (exit code %d)\n", orders, child.exitCode());
            continue;
        }
        const double ours = f[1].toDouble(), ref = f[2].toDouble(), oursMb = f[3].toDouble(), refMb = f[4].toDouble();
        const double goalMb = 2 * f[6].toDouble() + f[5].toDouble();
        const double wait = f[8].toDouble();
        std::printf("%7d | %9.0f %9.0f %6.2f %5.0f %8.2f | %8.1f %8.1f %6.1f %10.1f | %s\n", orders, ours, ref,
                    ref > 0 ? ours / ref : 0.0, wait, ref > 0 ? (ours - wait) / ref : 0.0, oursMb, refMb,
                    refMb > 0 ? oursMb / refMb : 0.0, goalMb, qPrintable(f[7]));
        std::fflush(stdout);
    }
    std::printf("goals: first paint <= 300 ms at 1,000 orders and nearly flat; memory <= goal MB (2 x empty window + "
                "import database) and at most linear growth\n");
    return 0;
}
