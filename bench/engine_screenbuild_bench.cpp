// Building a 300-element screen from its definitions (import database, compressed
// parameters, parameter language, control objects) against a bare Qt program that
// creates the same widgets from rows parsed beforehand. Prints both and the ratio.
// The form's background is visible while a screen is built, so the reference builds
// into a visible window too (its widgets are shown as they are created); the figure
// for a hidden window, where showing costs nothing until later, is printed as well.
// An optional first argument sets the number of runs (more runs for a profiler).
#include "app/mobileform.h"
#include "core/mappobject.h"
#include "core/sleeper.h"
#include "data/mobiledb.h"
#include "support/importfixture.h"
#include "widgets/alignlayout.h"
#include "widgets/containers.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultlabel.h"
#include "widgets/textsettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct TPlainRow {
    int CType;
    int Parent;
    QString Text;
    int X, Y, W, H;
};

std::vector<TPlainRow> MakeRows() {
    std::vector<TPlainRow> rows;
    for (int i = 0; i < 50; ++i)
        rows.push_back({300 + i, 0, QString(), 0, i * 12, 360, 12});
    for (int i = 0; i < 100; ++i)
        rows.push_back({1000 + i, 300 + i % 50, QStringLiteral("Beschriftung %1").arg(i), 4, 0, 170, 12});
    for (int i = 0; i < 100; ++i)
        rows.push_back({2000 + i, 0, QStringLiteral("Knopf %1").arg(i), (i % 4) * 90, 600 + i * 2, 88, 40});
    for (int i = 0; i < 50; ++i)
        rows.push_back({2100 + i, 0, QStringLiteral("S%1").arg(i), (i % 8) * 45, 800 + i, 44, 44});
    return rows;
}

QStringList ParamsOf(const TPlainRow& r) {
    QStringList p;
    if (r.Parent)
        p << QStringLiteral("Parent=%1").arg(r.Parent);
    p << QStringLiteral("Left=%1").arg(r.X) << QStringLiteral("Top=%1").arg(r.Y) << QStringLiteral("Width=%1").arg(r.W)
      << QStringLiteral("Height=%1").arg(r.H);
    if (r.CType / 100 == 3)
        p << QStringLiteral("Color=240,240,240");
    else
        p << QStringLiteral("Text=%1").arg(r.Text) << QStringLiteral("FontSize=14");
    return p;
}

// The reference: the same kit widgets straight from the parsed rows.
double BareBuild(const std::vector<TPlainRow>& rows, bool visibleRoot) {
    QWidget root;
    root.resize(360, 615);
    if (visibleRoot)
        root.show();
    QElapsedTimer t;
    t.start();
    QHash<int, QWidget*> byCType;
    for (const TPlainRow& r : rows) {
        QWidget* parent = &root;
        if (r.Parent) {
            auto* panel = qobject_cast<TDefaultPanel*>(byCType.value(r.Parent));
            parent = panel ? panel->Background : &root;
        }
        QWidget* w = nullptr;
        if (r.CType / 100 == 3) {
            auto* p = new TDefaultPanel(parent);
            p->Background->SetFillColor(QColor(240, 240, 240));
            w = p;
        } else if (r.CType / 100 == 10) {
            auto* l = new TDefaultLabel(parent);
            l->SetText(r.Text);
            SetFontSize(l, 14);
            w = l;
        } else if (r.CType / 100 == 20) {
            auto* b = new TDefaultButton(parent);
            b->SetText(r.Text);
            SetFontSize(b, 14);
            b->SetStyleLookup(QStringLiteral("arrowrighttoolbutton"));
            w = b;
        } else {
            auto* b = new TDefaultSpeedButton(parent);
            b->SetText(r.Text);
            SetFontSize(b, 14);
            b->SetStyleLookup(QStringLiteral("arrowrighttoolbutton"));
            w = b;
        }
        w->setGeometry(r.X, r.Y, r.W, r.H);
        w->show();
        byCType.insert(r.CType, w);
    }
    return t.nsecsElapsed() / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::vector<TPlainRow> rows = MakeRows();
    QTemporaryDir dir;
    TImportFixture fx;
    fx.SetSysValue(1, QStringLiteral("7"));
    fx.SetSysValue(5, QStringLiteral("1"));
    int pos = 0;
    for (const TPlainRow& r : rows) {
        TDefinitionRow d;
        d.Mask = 0;
        d.Position = ++pos;
        d.CType = r.CType;
        d.Params = ParamsOf(r);
        fx.AddDefinition(d);
    }
    QString error;
    if (!fx.Build(dir.filePath(QStringLiteral("import.sdb")), &error)) {
        std::fprintf(stderr, "fixture: %s\n", qPrintable(error));
        return 1;
    }
    {
        TMobileDB work(dir.filePath(QStringLiteral("work.sdb")));
        work.CreateWorkDB();
        work.Disconnect();
    }

    const int kRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::vector<double> first, rebuild, bare, bareHidden;
    for (int i = 0; i < kRuns; ++i) {
        TFormOptions o;
        o.DataDir = dir.path();
        o.Sleeper = std::make_shared<TNoSleeper>();
        o.StartApp = false;
        o.ShowWindow = false;
        TMobileForm form(o);
        form.MAppObject()->Mask = 0;
        QElapsedTimer t;
        t.start();
        form.SetForm();
        first.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        form.SetForm();
        rebuild.push_back(t.nsecsElapsed() / 1e6);
        bare.push_back(BareBuild(rows, true));
        bareHidden.push_back(BareBuild(rows, false));
        QCoreApplication::processEvents();
    }
    const double f = Median(first), r = Median(rebuild), b = Median(bare), h = Median(bareHidden);
    std::printf("screen of %zu elements (median of %d runs)\n", rows.size(), kRuns);
    std::printf("  from definitions, first build: %8.2f ms\n", f);
    std::printf("  from definitions, rebuild:     %8.2f ms\n", r);
    std::printf("  bare Qt from parsed rows:      %8.2f ms\n", b);
    std::printf("  (bare Qt, window never shown:  %8.2f ms)\n", h);
    std::printf("  ratio first build / bare:      %8.2f\n", f / b);
    std::printf("  ratio rebuild / bare:          %8.2f\n", r / b);
    // Ours and the reference of the same run lie a few milliseconds apart: on a busy
    // machine the median of the per-run ratios swings less than the ratio of medians.
    std::vector<double> firstRatio, rebuildRatio;
    for (size_t i = 0; i < first.size(); ++i) {
        firstRatio.push_back(first[i] / bare[i]);
        rebuildRatio.push_back(rebuild[i] / bare[i]);
    }
    std::printf("  per-run ratios (median), first build / bare: %5.2f, rebuild / bare: %5.2f\n",
                Median(firstRatio), Median(rebuildRatio));
    return 0;
}
