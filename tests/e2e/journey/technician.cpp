/*
 * Drives the mobile form from a journey test the way a person would. Controls are looked up by
 * number in the application object's control list, waited for while the event loop keeps running,
 * and then tapped or typed into, either through QTest events sent to the widget or through xdotool
 * and the X server. Steps report trouble by throwing TJourneyError, and messages shown by the
 * popup are collected so that a timeout can quote them. Taps return without waiting for the form
 * to finish its work, so a caller follows them with a wait. Screenshots are read back from the X
 * server and checked for a title and for content that is not blank.
 */
#include "technician.h"

#include "app/mobileform.h"
#include "controls/controlobject.h"
#include "controls/listboxobject.h"
#include "controls/listitemobject.h"
#include "controls/webbrowserobject.h"
#include "widgets/defaultwebbrowser.h"
#include "core/mappobject.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/listboxitems.h"
#include "widgets/messagepopup.h"
#include "widgets/widgettags.h"
#include "support/xscreen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QStackedWidget>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <cstdio>

namespace {

// The order matters: SetupType() maps the first title to 1, the second to 2 and the third to 3 or
// 4. The texts are compared for exact equality, so a change of wording in the client makes the
// setup screen go unrecognised.
const char* const kSetupTitles[] = {"Fehler bei Initialisierung!", "Registrierung erforderlich!",
                                    "Datentransfer erforderlich!"};

// Accepts null, because the widget found under a tap position may not exist and still has to
// appear in an error text.
QString describe(const QWidget* w) {
    if (!w)
        return QStringLiteral("nothing");
    return QStringLiteral("%1 \"%2\" (tag %3)")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
        .arg(WidgetTag(w));
}

} // namespace

TTechnician::TTechnician(TDefaultMobileForm& form, QString screenshotDir)
    : Form(form), ShotDir(std::move(screenshotDir)) {
    // An empty directory name switches screenshots off: both Screenshot() overloads then return at
    // once.
    if (!ShotDir.isEmpty())
        QDir().mkpath(ShotDir);
    // Only messages shown from here on are recorded; WaitFor() lists them when it gives up.
    QObject::connect(Form.MessagePopup(), &TMessagePopup::MessageShown, [this](const QString& text) {
        Messages_ << text;
        Log(QStringLiteral("message: ") + text);
    });
}

// ---------------------------------------------------------------- waiting

void TTechnician::WaitFor(const QString& what, const std::function<bool()>& condition, int timeoutMs) {
    // The wait runs the event loop, so the form goes on working between two calls of the
    // condition. The condition is evaluated repeatedly and has to tolerate that.
    if (QTest::qWaitFor(condition, timeoutMs))
        return;
    // Each arg() fills the lowest-numbered marker still left, so the arguments follow the numbers
    // and not the reading order: the messages come sixth and the idle flag seventh, although the
    // text prints idle first.
    throw TJourneyError(QStringLiteral("timed out waiting for %1 (application %2, mask %3, order %4, setup type %5, "
                                       "idle %7, messages: %6)")
                            .arg(what)
                            .arg(App().Application.load())
                            .arg(App().Mask.load())
                            .arg(App().MOrder.load())
                            .arg(SetupType())
                            .arg(Messages_.join(QStringLiteral(" | ")))
                            .arg(Idle() ? 1 : 0));
}

// Both conditions are needed: a form action may have ended while screen operations it caused are
// still queued.
bool TTechnician::Idle() const {
    return !Form.NextFormActionIsRunning() && Form.PendingScreenOperations() == 0;
}

void TTechnician::WaitIdle(int timeoutMs) {
    WaitFor(
        QStringLiteral("the form to be idle"), [this] { return Idle(); }, timeoutMs);
}

void TTechnician::Pause(int ms) {
    QTest::qWait(ms);
}

// ---------------------------------------------------------------- what the screen shows

TMAppObject& TTechnician::App() const {
    return *Form.MAppObject();
}

// Gives null when the list is not there or when number 2900 belongs to another kind of control;
// the callers here check for that.
TListBoxObject* TTechnician::MainList() const {
    return qobject_cast<TListBoxObject*>(App().ControlList.Find(2900));
}

// List items are keyed by the decimal text of their number, so 3120 is looked up as "3120".
TListBoxItemObject* TTechnician::Item(int cType) const {
    TListBoxObject* list = MainList();
    return list ? list->FindItemObject(QString::number(cType)) : nullptr;
}

// Never returns null: WaitFor() throws on a timeout.
TListBoxItemObject* TTechnician::WaitItem(int cType, int timeoutMs) {
    TListBoxItemObject* found = nullptr;
    WaitFor(
        QStringLiteral("list item %1").arg(cType),
        [&] {
            // The item is looked up again on each poll, since the list may be refilled while the
            // event loop runs. The pointer returned is the one that met the condition last, with
            // the form idle.
            found = Item(cType);
            return found && found->Item() && found->Item()->isVisible() && Idle();
        },
        timeoutMs);
    return found;
}

// A missing item, an item of another type and an item without a label all give an empty string,
// which SetupType() then reads as no setup screen.
QString TTechnician::ItemText(int cType) const {
    TListBoxItemObject* obj = Item(cType);
    auto* item = obj ? qobject_cast<TTextListBoxItem*>(obj->Item()) : nullptr;
    return item && item->ClientLabel ? TControlObject::WidgetText(item->ClientLabel) : QString();
}

// Returns 0 when no setup screen is shown. The third title stands for two types, told apart by
// whether item 3197 is in the list: 4 with it, 3 without.
int TTechnician::SetupType() const {
    const QString title = ItemText(3000);
    if (title == QLatin1String(kSetupTitles[0]))
        return 1;
    if (title == QLatin1String(kSetupTitles[1]))
        return 2;
    if (title == QLatin1String(kSetupTitles[2]))
        return Item(3197) ? 4 : 3;
    return 0;
}

// Application 0 and mask 0 alone do not identify the start screen; the form must also be idle,
// show no setup title and have item 3120 visible.
bool TTechnician::OnStartScreen() const {
    if (App().Application != 0 || App().Mask != 0 || !Idle() || SetupType() != 0)
        return false;
    TListBoxItemObject* orders = Item(3120);
    return orders && orders->Item() && orders->Item()->isVisible();
}

// The tag compared is that of the item's right button, not of the item itself. With duplicate tags
// the first item in list order wins.
TClickListBoxItem* TTechnician::ClickItemByTag(const QString& tag) const {
    TListBoxObject* list = MainList();
    if (!list || !list->ListBox)
        return nullptr;
    for (int i = 0; i < list->ListBox->Count(); ++i) {
        auto* item = qobject_cast<TClickListBoxItem*>(list->ListBox->Item(i));
        if (item && item->RightButton && WidgetTagString(item->RightButton) == tag)
            return item;
    }
    return nullptr;
}

// Collects the tags that ClickItemByTag() can find, in list order and with duplicates kept.
QStringList TTechnician::ClickItemTags() const {
    QStringList tags;
    TListBoxObject* list = MainList();
    if (!list || !list->ListBox)
        return tags;
    for (int i = 0; i < list->ListBox->Count(); ++i) {
        auto* item = qobject_cast<TClickListBoxItem*>(list->ListBox->Item(i));
        if (item && item->RightButton)
            tags << WidgetTagString(item->RightButton);
    }
    return tags;
}

// ---------------------------------------------------------------- acting

void TTechnician::Tap(QWidget* target, QPoint pos) {
    if (!target)
        throw TJourneyError(QStringLiteral("tap on a missing widget"));
    QWidget* background = Form.FormBackground();
    // A field inside a list item below the visible part is scrolled to first, as a
    // technician would swipe to it.
    for (QWidget* w = target; w; w = w->parentWidget()) {
        if (auto* item = qobject_cast<TDefaultListBoxItem*>(w)) {
            BringIntoView(item);
            break;
        }
    }
    // Scrolling comes before this wait, and a target that stays hidden for ten seconds ends the
    // tap with an error.
    WaitFor(
        QStringLiteral("%1 to be visible").arg(describe(target)), [&] { return target->isVisible(); }, 10000);
    // The finger aims at where the widget is now (a list may still be settling its
    // item heights) and lands on whatever is at that spot; a banner fading out may
    // cover it for a moment.
    QPoint spot;
    QWidget* hit = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                // A null position means the centre of the target. QPoint(0, 0) counts as null too,
                // so the top left pixel cannot be asked for.
                const QPoint local = pos.isNull() ? target->rect().center() : pos;
                spot = target->mapTo(background, local);
                hit = background->childAt(spot);
                // A child of the target is accepted as well, for instance a label lying on a
                // button; anything else at the spot keeps the wait going.
                return hit && (hit == target || target->isAncestorOf(hit));
            },
            8000)) {
        throw TJourneyError(QStringLiteral("cannot tap %1: the spot (%2,%3) shows %4")
                                .arg(describe(target))
                                .arg(spot.x())
                                .arg(spot.y())
                                .arg(describe(hit)));
    }
    // The events go to the widget actually hit, in its own coordinates. For an 80x40 target at
    // (100,200) the centre is (39,19) and the spot (139,219); a child at offset (10,5) inside the
    // target receives the press at (29,14).
    const QPoint at = hit->mapFrom(background, spot);
    QTest::mousePress(hit, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(hit, Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
}

// Unlike TapItem(), this does not wait for the control to appear: a button that is not there yet
// fails at once.
void TTechnician::TapButton(int cType) {
    TControlObject* obj = App().ControlList.Find(cType);
    if (!obj || !obj->Control)
        throw TJourneyError(QStringLiteral("no button %1 on the screen").arg(cType));
    Log(QStringLiteral("tap button %1 \"%2\"").arg(cType).arg(TControlObject::WidgetText(obj->Control)));
    Tap(obj->Control);
}

void TTechnician::TapItemButton(TClickListBoxItem* item) {
    // TapItem() passes on the result of a cast, so an item that is not a click item arrives here
    // as null and is reported.
    if (!item || !item->RightButton)
        throw TJourneyError(QStringLiteral("no click item to tap"));
    BringIntoView(item);
    Log(QStringLiteral("tap item \"%1\"").arg(TControlObject::WidgetText(item->ClientLabel)));
    Tap(item->RightButton);
}

void TTechnician::TapItem(int cType) {
    TListBoxItemObject* obj = WaitItem(cType);
    TapItemButton(qobject_cast<TClickListBoxItem*>(obj->Item()));
}

void TTechnician::PressBack() {
    // The key goes to the focused widget, as a real key press would. If nothing inside the form
    // has the focus, the form background receives it instead.
    QWidget* target = QApplication::focusWidget();
    if (!target || !Form.isAncestorOf(target))
        target = Form.FormBackground();
    Log(QStringLiteral("press back (mask %1)").arg(App().Mask.load()));
    QTest::keyClick(target, Qt::Key_Escape);
    QCoreApplication::processEvents();
}

namespace {
// Returns once xdotool has exited with code 0. On a timeout the exception leaves the function and
// the QProcess destructor kills the process.
void RunXdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForStarted(10000))
        throw TJourneyError(QStringLiteral("xdotool did not start (package xdotool): ") + p.errorString());
    // The event loop runs meanwhile, so the client sees the input as it comes.
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000) ||
        p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw TJourneyError(QStringLiteral("xdotool %1 failed: %2")
                                .arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAllStandardError())));
}
} // namespace

// Sends a real pointer click through the X server, where Tap() hands events straight to the
// widget. It neither scrolls nor checks what covers the target, so the caller must have the widget
// in view.
void TTechnician::XTap(QWidget* target) {
    if (!target || !target->isVisible())
        throw TJourneyError(QStringLiteral("X tap on %1, which is not shown").arg(describe(target)));
    // WindowRect() is clipped to the form, so the click aims at the centre of the part inside it.
    // A widget 100 high starting at y 590 in a form 640 high is clipped to 590..639 and clicked at
    // y 614.
    const QPoint at = Form.mapToGlobal(WindowRect(target).center());
    Log(QStringLiteral("X tap %1 at %2,%3").arg(describe(target)).arg(at.x()).arg(at.y()));
    // With --sync xdotool waits for the pointer to arrive before it goes on to the click.
    RunXdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y()),
                QStringLiteral("click"), QStringLiteral("1")});
    Pause(100);
}

// No widget is named: the X server delivers the key to whatever has the input focus. The name must
// be an X keysym such as Escape.
void TTechnician::XKey(const QString& keysym) {
    Log(QStringLiteral("X key %1 (mask %2)").arg(keysym).arg(App().Mask.load()));
    RunXdotool({QStringLiteral("key"), keysym});
    Pause(100);
}

void TTechnician::TypeInto(QWidget* field, const QString& text) {
    if (!field)
        throw TJourneyError(QStringLiteral("no field to type into"));
    // The tap gives the field the focus and proves that it can be reached; select all and delete
    // then remove the old content, so the text replaces it rather than being added.
    Tap(field);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    // QTest's ASCII key table knows no umlauts: every character goes as a key event
    // that carries its text, as an on-screen keyboard delivers it.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    QCoreApplication::processEvents();
    // Reading the field back catches characters that a validator or a length limit dropped. A
    // widget that is neither of these two types leaves the string empty, so typing any text into
    // it ends in the error.
    QString now;
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        now = edit->text();
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(field))
        now = memo->toPlainText();
    if (now != text)
        throw TJourneyError(QStringLiteral("typed \"%1\" but the field shows \"%2\"").arg(text, now));
}

// The points are in the pad's own coordinates and are rounded to whole pixels, so (10.6,20.4)
// becomes (11,20). Empty strokes are skipped, and a stroke of one point is a press and release on
// the same spot.
void TTechnician::DrawStrokes(QWidget* pad, const QList<QList<QPointF>>& strokes) {
    for (const QList<QPointF>& stroke : strokes) {
        if (stroke.isEmpty())
            continue;
        const QPoint first = stroke.first().toPoint();
        QWidget* background = Form.FormBackground();
        // Only the start of each stroke is checked for something lying over the pad; the events
        // that follow go directly to the pad.
        QWidget* hit = background->childAt(pad->mapTo(background, first));
        if (hit != pad && !pad->isAncestorOf(hit))
            throw TJourneyError(QStringLiteral("the signature pad is covered by %1").arg(describe(hit)));
        QTest::mousePress(pad, Qt::LeftButton, Qt::NoModifier, first);
        for (int i = 1; i < stroke.size(); ++i) {
            // Events are processed after each move so that the pad handles the points one by one.
            QTest::mouseMove(pad, stroke.at(i).toPoint(), 5);
            QCoreApplication::processEvents();
        }
        QTest::mouseRelease(pad, Qt::LeftButton, Qt::NoModifier, stroke.last().toPoint());
        QCoreApplication::processEvents();
    }
}

void TTechnician::BringIntoView(TDefaultListBoxItem* item) {
    // An item without a list has nothing to scroll, so it is left alone. An item that names a list
    // which does not hold it is an error.
    TDefaultListBox* list = item ? item->GetListBox() : nullptr;
    if (!list)
        return;
    if (list->IndexOf(item) < 0)
        throw TJourneyError(QStringLiteral("list item %1 is shown but its list does not hold it (the list holds %2 "
                                           "items); it cannot be scrolled into view")
                                .arg(WidgetTag(item))
                                .arg(list->Count()));
    list->ScrollToItem(item);
    // Lets the scrolling take effect before a caller works out the item's position.
    QCoreApplication::processEvents();
}

// ---------------------------------------------------------------- screenshots, log

QRect TTechnician::WindowRect(const QWidget* w) const {
    // Gives the widget's rectangle in form coordinates, clipped to the form. Without a widget or a
    // view it is empty, which CheckXShot() takes as no title area to measure.
    const auto* view = Form.findChild<QGraphicsView*>();
    if (!w || !view)
        return QRect();
    // The form's elements live in a proxy at the scene's origin: background
    // coordinates are scene coordinates, the view maps them to its viewport.
    const QRect inBackground(w->mapTo(Form.FormBackground(), QPoint(0, 0)), w->size());
    // The mapping yields a polygon, because a view may scale or rotate its scene; its bounding
    // rectangle is used.
    const QRect inViewport = view->mapFromScene(QRectF(inBackground)).boundingRect();
    return QRect(view->viewport()->mapTo(&Form, inViewport.topLeft()), inViewport.size())
        .intersected(Form.rect());
}

// Does not throw by itself: a failure is left in Error with a null Picture, and CheckXShot() turns
// that into the problem text.
TTechnician::TXShot TTechnician::TakeXShot() const {
    TXShot shot;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        shot.Error = QStringLiteral("screenshots come from the X server: run under Xvfb (platform %1)")
                         .arg(QGuiApplication::platformName());
        return shot;
    }
    // Pending paint events have to run before the sync below, or the picture would lack them.
    QCoreApplication::processEvents();
    // The X server may lag behind the last paint: the client's requests are flushed first.
    QGuiApplication::sync();
    // The picture covers just the form, so the areas from WindowRect(), which are relative to the
    // form, apply to it directly.
    const QRect window(Form.mapToGlobal(QPoint(0, 0)), Form.size());
    shot.Picture = XScreenImage(QString(), window, &shot.Error);

    // The title as the client shows it: the header text of the screen, else the
    // first text of the main list (the setup screens).
    const auto visible = [](TControlObject* o) -> QWidget* {
        // A control that is missing, has no widget or is hidden counts as null, which lets the
        // next fallback take over.
        return o && o->Control && o->Control->isVisible() ? o->Control.data() : nullptr;
    };
    QWidget* title = visible(App().ControlList.Find(1000));
    if (title) {
        shot.Title = TControlObject::WidgetText(title);
    } else if (TListBoxItemObject* first = Item(3000); first && first->Item() && first->Item()->isVisible()) {
        auto* item = qobject_cast<TTextListBoxItem*>(first->Item());
        // The label is preferred so that the measured area holds the text alone. For an item of
        // another type the whole item is measured and the title stays empty, which is reported
        // later.
        title = item && item->ClientLabel ? static_cast<QWidget*>(item->ClientLabel) : first->Item();
        shot.Title = ItemText(3000);
    }
    if (!title) {
        // A screen of a web view alone (the portal's status page): the page's title.
        if (auto* web = qobject_cast<TWebBrowserObject*>(App().ControlList.Find(1900));
            web && web->Control && web->Control->isVisible()) {
            shot.Title = web->WebBrowser->Title();
            title = web->Control;
        }
    }
    // A page title belongs to the web page's data and need not be drawn inside the view, so its
    // area is left empty and the ink check is skipped.
    shot.TitleArea = title && qobject_cast<TWebBrowserObject*>(TControlObject::FromWidget(title)) ? QRect()
                                                                                                 : WindowRect(title);

    QWidget* content = nullptr;
    // The content is the narrowest area known: the current page of control 100, else the main
    // list, else the web view, else the whole form.
    if (QWidget* pages = visible(App().ControlList.Find(100))) {
        if (auto* tabs = qobject_cast<QStackedWidget*>(pages); tabs && tabs->currentWidget())
            content = tabs->currentWidget();
        else
            content = pages;
    }
    if (!content)
        content = visible(App().ControlList.Find(2900));
    if (!content)
        content = visible(App().ControlList.Find(1900));
    shot.ContentArea = content ? WindowRect(content) : Form.rect();
    return shot;
}

// An empty result means the picture passed. Without a picture the other checks are pointless and
// only that error is returned; otherwise all problems are gathered into one text.
QString TTechnician::CheckXShot(const TXShot& shot, const QString& expectedTitle) {
    if (shot.Picture.isNull())
        return shot.Error.isEmpty() ? QStringLiteral("no picture") : shot.Error;
    QStringList problems;
    if (shot.Title.trimmed().isEmpty())
        problems << QStringLiteral("the screen shows no title");
    else if (!expectedTitle.isEmpty() && !shot.Title.contains(expectedTitle))
        problems << QStringLiteral("the title is \"%1\", expected \"%2\"").arg(shot.Title, expectedTitle);
    if (!shot.TitleArea.isEmpty()) {
        const TInk ink = MeasureInk(shot.Picture, shot.TitleArea);
        if (ink.Blank())
            problems << QStringLiteral("the X server shows no title text \"%1\" (%2)").arg(shot.Title, ink.Describe());
    }
    const TInk content = MeasureInk(shot.Picture, shot.ContentArea);
    if (content.Blank())
        problems << QStringLiteral("the X server shows the content area %1,%2 %3x%4 blank (%5)")
                        .arg(shot.ContentArea.x())
                        .arg(shot.ContentArea.y())
                        .arg(shot.ContentArea.width())
                        .arg(shot.ContentArea.height())
                        .arg(content.Describe());
    return problems.join(QStringLiteral("; "));
}

void TTechnician::Screenshot(const QString& name, const QString& expectedTitle) {
    if (ShotDir.isEmpty())
        return;
    // A banner covers part of the screen for a few seconds: the picture is taken once it is gone.
    [[maybe_unused]] const bool gone = QTest::qWaitFor([this] { return !Form.MessagePopup()->isVisible(); }, 10000);
    Pause(300);
    Screenshot(name, TakeXShot(), expectedTitle);
}

void TTechnician::Screenshot(const QString& name, const TXShot& taken, const QString& expectedTitle) {
    if (ShotDir.isEmpty())
        return;
    // The picture is saved before it is checked, so a screen that fails the check can still be
    // looked at in the file named by the error.
    const QString file = QDir(ShotDir).filePath(name + QStringLiteral(".png"));
    if (!taken.Picture.isNull() && !taken.Picture.save(file))
        throw TJourneyError(QStringLiteral("could not save the screenshot %1").arg(file));
    const QString problem = CheckXShot(taken, expectedTitle);
    if (!problem.isEmpty())
        throw TJourneyError(QStringLiteral("screenshot %1 (%2, application %3, mask %4): %5")
                                .arg(name, file)
                                .arg(App().Application.load())
                                .arg(App().Mask.load())
                                .arg(problem));
    Log(QStringLiteral("screenshot %1 \"%2\"").arg(file, taken.Title));
}

void TTechnician::Log(const QString& line) const {
    // Written as UTF-8 and flushed line by line, so the log is complete up to the last step even
    // if the process dies right after it.
    std::fprintf(stderr, "journey: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

void TTechnician::DumpScreen() const {
    // Held in a std::function so that the lambda can call itself for the children. A hidden widget
    // ends its branch, since its children are not visible either.
    const std::function<void(const QWidget*, int)> dump = [&](const QWidget* w, int depth) {
        if (!w->isVisible())
            return;
        // Positions are relative to the form background, the same system Tap() uses for its spots,
        // so they can be compared with its error messages.
        const QRect g(w->mapTo(Form.FormBackground(), QPoint(0, 0)), w->size());
        Log(QStringLiteral("%1%2 tag %3 [%4,%5 %6x%7] %8")
                .arg(QString(depth * 2, QLatin1Char(' ')), QString::fromLatin1(w->metaObject()->className()))
                .arg(WidgetTag(w))
                .arg(g.x())
                .arg(g.y())
                .arg(g.width())
                .arg(g.height())
                .arg(TControlObject::WidgetText(w).left(40)));
        for (const QObject* c : w->children())
            if (const auto* cw = qobject_cast<const QWidget*>(c))
                dump(cw, depth + 1);
    };
    dump(Form.FormBackground(), 0);
}
