// Widget gallery: builds each page of widgets in a 360 x 615 window (the
// client's portrait window) and saves a screenshot per page.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" widgets_gallery docs/widgets
//   QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 1280x1024x24" widgets_gallery docs/widgets
//
// Files are named <page>@<scale>x.png. With "--show" the pages stay open.
#include "widgets/alignlayout.h"
#include "widgets/containers.h"
#include "widgets/datetimeedit.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultcalendar.h"
#include "widgets/defaultedit.h"
#include "widgets/defaultimage.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/defaultmemo.h"
#include "widgets/defaultwebbrowser.h"
#include "widgets/inputlistitems.h"
#include "widgets/messagepopup.h"
#include "widgets/signumbox.h"
#include "widgets/simplewidgets.h"
#include "widgets/styleimages.h"
#include "widgets/textsettings.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <functional>

namespace {

// The fixed size gives every screenshot the same dimensions, and the white palette keeps the
// desktop theme out of the background. The window has no parent, so the caller must delete it, and
// its child widgets go with it.
QWidget* NewWindow(const QString& title) {
    auto* w = new QWidget;
    w->setWindowTitle(title);
    w->setFixedSize(360, 615);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::white);
    w->setPalette(p);
    return w;
}

// The item joins the list before its defaults are set. Page-specific values belong after this
// call, since setting the defaults could overwrite them.
template <class T> T* Add(TDefaultListBox* list) {
    auto* item = new T;
    list->AddItem(item);
    item->SetDefaultProperties();
    return item;
}

// The height is computed last, from the texts already in place. A caller that changes the item
// afterwards has to call SetAutoHeight again, as ListPage does.
TTextListBoxItem* AddText(TDefaultListBox* list, const QString& text, const QString& detail) {
    auto* item = Add<TTextListBoxItem>(list);
    item->ClientLabel->SetText(text);
    item->BottomLabel->SetText(detail);
    item->Selectable = true;
    item->ItemText = text;
    item->SetAutoHeight(3);
    return item;
}

// Stacks the widgets from top to bottom. The two labels have heights that depend on the font, so
// everything below is placed relative to them through y. Each step of y is the height of the row
// plus a gap of 8.
QWidget* BasicsPage() {
    QWidget* w = NewWindow("Grundelemente");
    auto* title = new TDefaultLabel(w);
    title->setFont(DefaultFont(20, true));
    title->SetText("Auftrag 4711 – Müller && Söhne");
    title->setGeometry(10, 4, 340, 10);
    // The width must be set before this call, because the label wraps to its own width. The height
    // of 10 given above is only a start value.
    title->SetAutoHeight(0);

    auto* label = new TDefaultLabel(w);
    label->setFont(DefaultFont(14));
    label->SetText("Heizungswartung, Kundendienst vor Ort. <Hinweis>: Schlüssel beim Hausmeister abholen.");
    label->resize(340, 10);
    label->SetAutoHeight(0);
    // The label can be moved only now, when the title has its final height.
    label->move(10, title->y() + title->height());

    int y = label->y() + label->height() + 4;
    auto* edit = new TDefaultEdit(w);
    edit->SetPrompt("Zählerstand eingeben");
    edit->SetKeyboard("I");
    edit->setGeometry(10, y, 340, 40);
    y += 48;
    auto* memo = new TDefaultMemo(w);
    memo->SetText("Bemerkung: Filter gewechselt, Brenner gereinigt.");
    memo->setGeometry(10, y, 340, 60);
    y += 68;
    auto* combo = new TDefaultComboBox(w);
    combo->addItems({"Wartung", "Reparatur", "Inbetriebnahme"});
    combo->setGeometry(10, y, 340, 40);
    y += 48;
    auto* dt = new TDateTimeEdit(w);
    dt->setGeometry(10, y, 340, 40);
    dt->SetDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 30)));
    y += 48;
    auto* bar = new TDefaultProgressBar(w);
    // A value of 5 out of 20 shows a bar that is one quarter full.
    bar->setRange(0, 20);
    bar->setValue(5);
    bar->setGeometry(10, y, 340, 16);
    y += 24;

    auto* save = new TDefaultButton(w);
    save->SetText("Speichern");
    save->SetImage("save");
    save->setGeometry(10, y, 165, 48);
    auto* next = new TDefaultCornerButton(w);
    next->SetText("Weiter");
    next->SetStyleLookup("arrowrighttoolbutton");
    next->setGeometry(185, y, 165, 48);
    y += 56;
    const QStringList speed = {"home", "refresh", "camera", "scan", "phone", "settings", "help"};
    // Seven buttons of 46 pixels at steps of 49 fill the same width as the rows above: the last
    // one starts at 10 + 6 * 49 = 304 and ends at 350. An eighth would leave the window.
    for (int i = 0; i < speed.size(); ++i) {
        auto* b = new TDefaultSpeedButton(w);
        b->setGeometry(10 + i * 49, y, 46, 46);
        b->SetImage(speed[i]);
    }
    y += 52;
    auto* panel = new TDefaultPanel(w);
    // The panel takes what is left of the window height of 615, less a margin of 10. Rows added
    // above shrink it, and y has to stay below 605.
    panel->setGeometry(10, y, 340, 615 - y - 10);
    panel->Background->SetFillColor(QColor(240, 255, 255));
    auto* web = new TDefaultWebBrowser(panel->Background);
    // The browser gets no geometry of its own, as the Client alignment has it fill the panel's
    // background.
    SetAlign(web, TAlign::Client);
    web->Navigate(QUrl("https://portal.example.com/info?auftrag=4711"));
    return w;
}

// Six columns of 60 pixels fill the window width of 360. The 48 names that the widget tests expect
// make 8 rows, and the last caption ends at 4 + 7 * 76 + 38 + 30 = 604, just inside the 615. A
// ninth row would not fit.
QWidget* StyleImagesPage() {
    QWidget* w = NewWindow("Bildsymbole");
    const QStringList& names = StyleImageNames();
    const int cols = 6, cellW = 60, cellH = 76;
    for (int i = 0; i < names.size(); ++i) {
        const int x = (i % cols) * cellW, y = 4 + (i / cols) * cellH;
        auto* img = new TStyleImage(w);
        // The inset of 12 centers the icon of 36 in its cell of 60.
        img->setGeometry(x + 12, y, 36, 36);
        LoadStyleImage(img, names[i]);
        auto* cap = new TDefaultLabel(w);
        cap->setFont(DefaultFont(10));
        cap->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // A zero-width space after each "_" gives the label a place to break long names. The name
        // is copied first, because replace changes the string it is called on and the list is
        // shared and constant.
        cap->SetText(QString(names[i]).replace("_", QString("_") + QChar(0x200B))); // may wrap after "_"
        cap->setGeometry(x, y + 38, cellW, 30);
    }
    return w;
}

// Shows list items in different states side by side: with and without a top label or left image,
// selected and not. Each item gets its height after its texts and images, since the height follows
// from them.
QWidget* ListPage() {
    QWidget* w = NewWindow("Liste");
    auto* list = new TDefaultListBox(w);
    list->setGeometry(w->rect());
    list->SetSearchBox(true);
    auto* a = AddText(list, "Auftrag 4711 Müller", "Musterstraße 12, 50667 Köln");
    a->SetTopLabelText("Köln", QColor(0, 0, 0), 30);
    a->Background->SetFillColor(QColor(240, 255, 255));
    // AddText has already set a height, but the top label added since then needs room as well.
    a->SetAutoHeight(3);
    auto* b = AddText(list, "Auftrag 4712 Schmidt & Co", "Hauptstraße 5, 50668 Köln");
    b->SetLeftWidth(40);
    LoadStyleImage(b->LeftImage, "flagred");
    b->SetAutoHeight(3);
    list->SetItemIndex(1);
    AddText(list, "Auftrag 4713 Weber", "Ringstraße 3");

    // Text, color and image of one click item stay together in a row, so a further item needs only
    // one more entry.
    const struct {
        const char* text;
        QColor color;
        const char* image;
    } clicks[] = {{"Zurück", QColor(250, 128, 114), "arrowleft"},
                  {"Weiter zur Unterschrift", QColor(152, 251, 152), "arrowright"},
                  {"Auftrag schließen", QColor(244, 164, 96), "stop"}};
    for (const auto& c : clicks) {
        auto* item = Add<TClickListBoxItem>(list);
        item->ClientLabel->SetText(c.text);
        item->SetButtonImage(c.image);
        item->SetBackgroundColor(c.color);
        item->SetAutoHeight(3);
    }
    for (int i = 0; i < 2; ++i) {
        auto* r = Add<TRadioListBoxItem>(list);
        r->ClientLabel->SetText(i == 0 ? "Anlage in Ordnung" : "Mangel festgestellt");
        // Only the first of the two is selected, so that one picture shows both states.
        r->SetSelection(i == 0);
        r->SetAutoHeight(3);
    }
    auto* c1 = Add<TCheckListBoxItem>(list);
    c1->ClientLabel->SetText("Filter gewechselt");
    c1->SetEditControl(true);
    c1->SetSelection(true);
    c1->SetAutoHeight(3);
    auto* c2 = Add<TCheckListBoxItem>(list);
    c2->ClientLabel->SetText("Dichtung ersetzt");
    c2->SetEditControl(true);
    c2->SetAutoHeight(3);
    return w;
}

// Shows one item for each kind of input, filled with fixed values and dates so that screenshots of
// different runs can be compared. Memo and calendar get an explicit item height, while the other
// fields are given the geometry of their editor.
QWidget* FieldsPage() {
    QWidget* w = NewWindow("Eingabefelder");
    auto* list = new TDefaultListBox(w);
    list->setGeometry(w->rect());
    auto* edit = Add<TEditListBoxItem>(list);
    edit->TopLabel->SetText("Zählerstand (kWh)");
    edit->Edit->setGeometry(0, 2, 300, 40);
    edit->Edit->SetText("12345");
    auto* combo = Add<TComboBoxListBoxItem>(list);
    combo->TopLabel->SetText("Tätigkeit");
    combo->ComboBox->addItems({"Wartung", "Reparatur"});
    combo->ComboBox->setGeometry(0, 2, 300, 40);
    auto* dt = Add<TDateTimeEditListBoxItem>(list);
    dt->TopLabel->SetText("Beginn");
    dt->DateTimeEdit->setGeometry(0, 2, 300, 40);
    dt->DateTimeEdit->SetDateTime(QDateTime(QDate(2024, 3, 5), QTime(8, 15)));
    auto* memo = Add<TMemoListBoxItem>(list);
    memo->TopLabel->SetText("Bemerkung");
    memo->Memo->SetText("Kunde wünscht Rückruf vor dem nächsten Termin.");
    memo->SetItemHeight(130);
    auto* cal = Add<TCalendarListBoxItem>(list);
    cal->TopLabel->SetText("Nächster Termin");
    cal->Calendar->SetDate(QDate(2024, 3, 12));
    cal->SetItemHeight(30 + 10 + 300);
    return w;
}

// The folder must exist and be writable, because the sample photos are saved there and handed to
// the image item as file paths. It should outlive the page, which may stay open after this
// function returns.
QWidget* SignaturePage(const QString& imageDir) {
    QWidget* w = NewWindow("Unterschrift");
    auto* list = new TDefaultListBox(w);
    list->setGeometry(w->rect());
    auto* sig = Add<TSignumBoxListBoxItem>(list);
    sig->TopLabel->SetText("Unterschrift Kunde");
    sig->SetItemHeight(240);
    // The item has its height and is laid out before anything is drawn on the pad. Keep this
    // order, as the strokes below are given in coordinates of the pad.
    sig->Realign();
    TSignumBox* pad = sig->SignumBox;
    pad->Clear(Qt::white);
    pad->FontSize = 12;
    pad->SetText(10, 10, "Kunde", 0);
    pad->PenDown(QPointF(30, 120));
    // Draws a rising sine wave as the signature. At i = 0 the formula would give the PenDown point
    // (30, 120), so the stroke starts without a jump, and at i = 60 it ends near (270, 80). The
    // divisors are floating point because integer division would turn the curve into steps.
    for (int i = 1; i <= 60; ++i)
        pad->PenMove(QPointF(30 + i * 4, 120 - 30 * std::sin(i / 4.0) - i / 3.0));
    pad->PenUp();
    pad->SetText(10, 10, "Max Mustermann 05.03.2024 14:30", 8);

    auto* img = Add<TImageListBoxItem>(list);
    img->SetTopLabelText("Foto 1 von 3", Qt::black, 30);
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        QImage pic(400, 240, QImage::Format_RGB32);
        pic.fill(QColor(70 + 60 * i, 130, 180));
        QPainter p(&pic);
        p.setPen(Qt::white);
        p.setFont(DefaultFont(48, true));
        p.drawText(pic.rect(), Qt::AlignCenter, QString("Foto %1").arg(i + 1));
        // The painter has to finish before the picture is saved, as it is still active on the
        // image until then.
        p.end();
        files << QDir(imageDir).filePath(QString("foto%1.png").arg(i));
        pic.save(files.last());
    }
    // The paths travel in one string separated by "|", so the folder name must not contain that
    // character.
    img->SetImages(files.join('|'));
    img->SetAutoHeight(3);

    auto* popup = new TMessagePopup(w);
    popup->SetPlacementTarget(w);
    popup->SetDuration(0);
    popup->ShowInfoMsg("Daten gespeichert");
    return w;
}

// Two empty widgets split the window into halves, 300 + 315 = 615, and serve as placement targets.
// Each message thus has an area of its own, and the long error text shows how a message wraps.
QWidget* BannerPage() {
    QWidget* w = NewWindow("Meldungen");
    auto* info = new TMessagePopup(w);
    auto* top = new QWidget(w);
    top->setGeometry(0, 0, 360, 300);
    info->SetPlacementTarget(top);
    info->ShowInfoMsg("Auftrag 4711 wurde gespeichert.");
    auto* error = new TMessagePopup(w);
    auto* bottom = new QWidget(w);
    bottom->setGeometry(0, 300, 360, 315);
    error->SetPlacementTarget(bottom);
    error->ShowErrorMsg("Keine Verbindung zum Portal. Die Daten bleiben gespeichert und werden später übertragen.");
    return w;
}

} // namespace

// Takes the pages one after another: build, show, let events run, grab, save and print the path.
// The exit code is the number of files that could not be written, or the result of the event loop
// with "--show". The application object comes first because it removes Qt's own options from argc
// and argv, which leaves the loop below only the gallery's arguments. If several folders are
// given, the last one counts.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString outDir = QStringLiteral("docs/widgets");
    bool keepOpen = false;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--show"))
            keepOpen = true;
        else
            outDir = a;
    }
    QDir().mkpath(outDir);
    QTemporaryDir imageDir;
    const qreal scale =
        qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
    const QString suffix = QStringLiteral("@%1x.png").arg(scale);

    // The first entry of each pair becomes the file name, so it must be unique. The signature page
    // needs an argument and is wrapped in a lambda, which may refer to imageDir because it is
    // called only within main.
    const QList<QPair<QString, std::function<QWidget*()>>> pages = {
        {"basics", BasicsPage},
        {"styleimages", StyleImagesPage},
        {"list", ListPage},
        {"fields", FieldsPage},
        {"signature", [&] { return SignaturePage(imageDir.path()); }},
        {"banner", BannerPage}};
    int failures = 0;
    QList<QWidget*> windows;
    for (const auto& page : pages) {
        QWidget* w = page.second();
        w->show();
        // Let the window manager map it and the widgets settle.
        for (int i = 0; i < 10; ++i) {
            // The event loop is not running yet, so paint and layout events are handled only here.
            // Ten rounds of 20 ms give each page about 200 ms.
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        const QString file = QDir(outDir).filePath(page.first + suffix);
        // A failed save is counted and the remaining pages are still written.
        if (!w->grab().save(file)) {
            fprintf(stderr, "cannot write %s\n", qPrintable(file));
            ++failures;
        } else {
            printf("%s\n", qPrintable(file));
        }
        if (keepOpen)
            windows << w;
        else
            delete w;
    }
    if (keepOpen)
        return app.exec();
    return failures;
}
