// tamber-journey: runs the real main form of the client and walks it as a
// technician would, for the end-to-end test and for the screenshots of ./run.
// The environment is the client's own (TAMBER_PORTAL_URL, TAMBER_DATA_DIR,
// TAMBER_CA_FILE); unlike the client, this driver takes arguments:
//
//   --first-start        registration with name and company, data transfer, start screen
//   --geocode SECONDS    "Adressen geocodieren" for that long, the screen with the
//                        position taken meanwhile, then a data transfer; with
//                        --until-done it leaves as soon as the job list is finished
//   --journey            order list (three levels), fill and finish a fault-service
//                        order of the demo, two data transfers
//   --until-mid-order    open a second fault-service order, store its first screen,
//                        print "MID-ORDER ..." and wait to be killed
//   --resume-check       start, expect the second order resumed, finish it, transfer
//   --kill-round R       one round of the kill loop: continue a resumed order or open the
//                        next unfinished test order, store "K<R>" as its code, sign, finish
//                        and transfer; prints READY, OPENED, ACK, SIGNING, ACK-FILE,
//                        TRANSFER-START and TRANSFERRED as it goes (the test kills it anywhere)
//   --kill-final         the same with a last round, then two transfers, so that
//                        everything stored reaches the portal
//   --orders FIRST,COUNT,PERSTREET   the test orders of the kill loop (ids FIRST.., streets
//                        "Prüfweg 1".. of Dresden with PERSTREET orders each)
//   --transfer-only      finish a resumed order if there is one, then one transfer
//   --tolerate-failed-transfer   a transfer that fails prints TRANSFER-FAILED instead of
//                        failing the run (the fault matrix expects it)
//   --camera             open a meter-exchange order, take the photo before the
//                        exchange, on its details the nameplate's photo (a camera page
//                        with a preview panel) and share it, scan the new meter number
//                        on the camera page, fill and finish the order, transfer
//                        (frames from TAMBER_CAMERA_SOURCE)
//   --camera-scan        open the meter-exchange order and only scan the new meter number
//   --details            open a meter-exchange order's details and their last page, the
//                        manufacturer's page drawn by the web engine (prints "WEB ...")
//   --soak-round R --plan KIND,PHOTOS,POSITION,FINISH,TRANSFER   one round of the data-path
//                        soak (see SoakRound); --meter-orders FIRST,COUNT,PERSTREET gives its
//                        meter exchanges ("Messweg N"), --orders its fault orders
//   --soak-final         finish a resumed order, then three transfers
//   --second-start [--follow-advice]   a second program instance on a running one's data
//                        folder: prints what it shows (SECOND ...), optionally follows the
//                        advice of an initialisation error screen
//   --walk               (after --first-start, in the same run) the meter exchange, its
//                        details, the back key there and in the order list, "Abschließen",
//                        the portal status page, configurations, employee; prints "WALK ..."
//   --datapath           a meter exchange with a photo left unsent: the start screen's
//                        pending count and the order list's per-order state, then
//                        "Datentransfer" with its progress strip and result, and the
//                        order list once the portal confirmed (X-server pictures
//                        datapath-*.png with --screenshots)
//   --screenshots DIR    save a picture of each step into DIR, taken from the X server and
//                        checked (title shown, content not blank)
//   --name TEXT, --company TEXT   the registration data (first start)
//
// Facts the test checks on the portal are printed on stdout as "KEY k=v ..." lines.
#include "technician.h"
#include "support/xscreen.h"

#include "app/graphicssetup.h"
#include "app/mobileform.h"
#include "app/transferstatus.h"
#include "controls/controlobject.h"
#include "controls/webbrowserobject.h"
#include "controls/listboxobject.h"
#include "controls/listitemobject.h"
#include "controls/inputitemobjects.h"
#include "core/mappobject.h"
#include "device/camera.h"
#include "device/platformopen.h"
#include "device/location.h"
#include "widgets/containers.h"
#include "widgets/datetimeedit.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultedit.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/defaultmemo.h"
#include "widgets/defaultwebbrowser.h"
#include "widgets/messagepopup.h"
#include "widgets/inputlistitems.h"
#include "widgets/signumbox.h"
#include "widgets/simplewidgets.h"
#include "widgets/widgettags.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTimeEdit>
#include <cmath>
#include <cstdio>

namespace {

// Fault-service orders of the demo (scenario 3000) on one street of Dresden.
struct TOrderPath {
    int Order;
    QString Town, Street, Kind;
};
const TOrderPath kFirstOrder{30001, QStringLiteral("Dresden"), QStringLiteral("Wilsdruffer Straße"),
                             QStringLiteral("Störung Heizung")}; // filled completely by --journey
const TOrderPath kSecondOrder{30003, QStringLiteral("Dresden"), QStringLiteral("Wilsdruffer Straße"),
                              QStringLiteral("Störung Warmwasser")}; // interrupted by --until-mid-order
constexpr int kScenario = 3000;
// A meter exchange (scenario 1000) on the same street.
const TOrderPath kMeterOrder{10001, QStringLiteral("Dresden"), QStringLiteral("Wilsdruffer Straße"),
                             QStringLiteral("Zählerwechsel")};
// Another one, opened by --details (--camera finishes the first).
const TOrderPath kDetailsOrder{10005, QStringLiteral("Dresden"), QStringLiteral("Wilsdruffer Straße"),
                               QStringLiteral("Zählerwechsel")};
// The meter exchange of --walk (on another street, so the other journeys keep theirs).
const TOrderPath kWalkOrder{10002, QStringLiteral("Dresden"), QStringLiteral("Schloßstraße"),
                            QStringLiteral("Zählerwechsel")};
// The maintenance order of --walk (scenario 2000).
const TOrderPath kWalkMaintenance{10006, QStringLiteral("Dresden"), QStringLiteral("Schloßstraße"),
                                  QStringLiteral("Wartung")};

void Emit(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString Sha256Of(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

template <class T> T* ItemWidget(TTechnician& t, int cType) {
    auto* w = qobject_cast<T*>(t.WaitItem(cType)->Item());
    if (!w)
        throw TJourneyError(QStringLiteral("list item %1 is not of the expected kind").arg(cType));
    return w;
}

class TJourney {
public:
    TJourney(TDefaultMobileForm& form, const QString& shots) : T(form, shots), ShotDir(shots), FormRef(form) {}

    // ------------------------------------------------------------ first start
    void FirstStart(const QString& name, const QString& company) {
        T.WaitFor(
            QStringLiteral("a first screen"), [&] { return T.OnStartScreen() || T.SetupType() > 0; }, 60000);
        if (T.OnStartScreen()) {
            T.Log(QStringLiteral("the device is registered already"));
            Emit(QStringLiteral("STARTSCREEN registered=already"));
            T.Screenshot(QStringLiteral("start"));
            return;
        }
        if (T.SetupType() != 2)
            throw TJourneyError(
                QStringLiteral("expected the registration screen, got setup type %1").arg(T.SetupType()));
        T.WaitIdle();
        T.TypeInto(ItemWidget<TEditListBoxItem>(T, 3200)->Edit, name);
        T.TypeInto(ItemWidget<TEditListBoxItem>(T, 3201)->Edit, company);
        T.Screenshot(QStringLiteral("registration"));
        T.TapItem(3196); // "Mobilgerät registrieren"
        T.WaitFor(
            QStringLiteral("the registration to be sent"), [&] { return T.SetupType() != 2 || T.OnStartScreen(); },
            60000);
        Emit(QStringLiteral("REGISTERED device=%1").arg(T.App().GetSysValue(101)));

        // Data transfer until the start screen comes (the portal may take a moment to approve).
        QElapsedTimer total;
        total.start();
        int shotOfWaiting = 0;
        while (!T.OnStartScreen()) {
            if (total.elapsed() > 180000)
                throw TJourneyError(QStringLiteral("no start screen after registration and transfers"));
            const int type = T.SetupType();
            if (type == 3 || type == 4) {
                T.WaitIdle();
                if (shotOfWaiting++ == 0)
                    T.Screenshot(QStringLiteral("waiting-for-transfer"));
                T.TapItem(type == 3 ? 3196 : 3197); // "Datentransfer"
                // The command restarts the form when it is done; a new screen or the same type again.
                const int before = type;
                [[maybe_unused]] const bool changed =
                    QTest::qWaitFor([&] { return T.OnStartScreen() || (T.SetupType() != before && T.Idle()); }, 20000);
                continue;
            }
            if (type == 1)
                throw TJourneyError(QStringLiteral("the client shows its initialisation error screen"));
            T.Pause(100);
        }
        Emit(QStringLiteral("STARTSCREEN registered=now mdevice=%1").arg(T.App().MDevice.load()));
        T.Screenshot(QStringLiteral("start"));
    }

    // ------------------------------------------------------------ order list
    void WaitListWith(const QString& tag, const QString& tag2 = QString()) {
        T.WaitFor(
            QStringLiteral("the order list to show %1 %2").arg(tag, tag2),
            [&] {
                return T.App().Mask == 120 && T.Idle() && T.ClickItemByTag(tag) &&
                       (tag2.isEmpty() || T.ClickItemByTag(tag2));
            },
            30000);
    }
    void TapTag(const QString& tag) { T.TapItemButton(T.ClickItemByTag(tag)); }

    // Start screen -> order list: town, street, kind of work -> the order.
    void OpenOrder(const TOrderPath& path, bool shots, int scenario = kScenario) {
        T.WaitFor(
            QStringLiteral("the start screen"), [&] { return T.OnStartScreen(); }, 120000);
        if (shots)
            T.Screenshot(QStringLiteral("start"));
        T.TapItem(3120); // "Auftragsliste"
        WaitListWith(path.Town);
        if (shots)
            T.Screenshot(QStringLiteral("orderlist-towns"));
        TapTag(path.Town);
        WaitListWith(QStringLiteral("#1") + path.Town, path.Street);
        TapTag(path.Street);
        WaitListWith(QStringLiteral("#2") + path.Street, path.Kind);
        TapTag(path.Kind);
        const QString orderTag = QStringLiteral(":%1").arg(path.Order);
        WaitListWith(orderTag);
        if (shots)
            T.Screenshot(QStringLiteral("orderlist"));
        TapTag(orderTag);
        WaitOrderScreen(path.Order, 30000, scenario);
        Emit(QStringLiteral("OPENED order=%1").arg(path.Order));
    }

    void WaitOrderScreen(int order, int timeoutMs, int scenario = kScenario) {
        T.WaitFor(
            QStringLiteral("the first screen of order %1").arg(order),
            [&] {
                return T.App().MOrder == order && T.App().Mask == 200 && T.App().Application == scenario && T.Idle();
            },
            timeoutMs);
        T.WaitItem(scenario == 2000 ? 3000 : 3200); // a maintenance order has no field 3200
    }

    // ------------------------------------------------------------ camera
    TCameraObject* Camera() {
        TCameraObject* cam = FormRef.DeviceCamera();
        if (!cam || !cam->HasCaptureSource())
            throw TJourneyError(QStringLiteral("the screen has no camera (is TAMBER_CAMERA_SOURCE set?)"));
        return cam;
    }
    // Counts the live frames the camera shows from now on. With screenshots, the
    // form is grabbed in the handler of a frame shown once the camera page has
    // slid in and settled (0.4 s after the first frame): a live picture can end
    // any moment after (a recognised code stops it), so a screenshot taken later
    // could miss it on a slow machine.
    // The watch ends with its object: a step that throws (a scan that times out)
    // leaves no connection behind that would count frames into a stack object
    // that is gone.
    struct TLiveWatch {
        TLiveWatch() = default;
        TLiveWatch(const TLiveWatch&) = delete;
        TLiveWatch& operator=(const TLiveWatch&) = delete;
        ~TLiveWatch() { QObject::disconnect(Connection); }
        QMetaObject::Connection Connection;
        int Frames = 0;
        QElapsedTimer SinceFirst;
        TTechnician::TXShot Shot;
    };
    void WatchLivePicture(TLiveWatch& watch, bool shots) {
        TCameraObject* cam = Camera();
        watch.Connection = QObject::connect(cam, &TCameraObject::FrameShown, &FormRef, [this, cam, &watch, shots] {
            if (watch.Frames++ == 0)
                watch.SinceFirst.start();
            if (shots && watch.Shot.Picture.isNull() && cam->IsRunning() && watch.SinceFirst.elapsed() >= 400)
                watch.Shot = T.TakeXShot();
        });
    }
    void EndWatch(TLiveWatch& watch, const QString& name) {
        QObject::disconnect(watch.Connection);
        if (watch.Frames == 0)
            throw TJourneyError(QStringLiteral("the camera page showed no live picture"));
        if (!watch.Shot.Picture.isNull() || !watch.Shot.Error.isEmpty())
            T.Screenshot(name, watch.Shot);
    }

    // The scan button of the new meter number opens the camera page; the number
    // on the meter's label lands in the field.
    QString ScanMeterNumber(int order, bool shots) {
        auto* obj = qobject_cast<TEditListBoxItemObject*>(T.WaitItem(3202));
        auto* item = ItemWidget<TEditListBoxItem>(T, 3202);
        if (!obj || !obj->BarcodeBtn)
            throw TJourneyError(QStringLiteral("the new meter number has no scan button"));
        T.BringIntoView(item);
        TLiveWatch live;
        WatchLivePicture(live, shots);
        T.Tap(obj->BarcodeBtn);
        // TAMBER_JOURNEY_SCAN_MS: how long the scan may take (a test of a scan
        // that finds nothing sets it short).
        const int scanMs = qEnvironmentVariableIntValue("TAMBER_JOURNEY_SCAN_MS");
        T.WaitFor(
            QStringLiteral("the scanned meter number"),
            [&] { return !item->Edit->text().isEmpty() && !Camera()->IsRunning() && T.Idle(); },
            scanMs > 0 ? scanMs : 30000);
        EndWatch(live, QStringLiteral("camera-scan"));
        const QString number = item->Edit->text();
        Emit(QStringLiteral("SCAN order=%1 dtype=1003 text=%2").arg(order).arg(number));
        if (shots)
            T.Screenshot(QStringLiteral("scan-result"));
        return number;
    }

    // A photo button: the live picture, the shutter, the photo shown for
    // confirmation (small pictures always are), "Übernehmen". Returns the file.
    // mask: the screen of the photo button; shot: the name of the live picture's screenshot.
    QString TakePhoto(int order, int button, int dType, bool shots, int mask = 200,
                      const QString& shot = QStringLiteral("camera-photo")) {
        const QStringList before = QDir(T.App().FotoPath).entryList({QStringLiteral("*.jpg")}, QDir::Files);
        TLiveWatch live;
        WatchLivePicture(live, shots);
        T.TapButton(button);
        // The shutter goes as soon as the picture runs: decoding runs while taking
        // a photo as well, and the demo's meter label, once in view, would end
        // the live picture without a photo.
        T.WaitFor(
            QStringLiteral("the live picture of the photo"),
            [&] { return (shots ? !live.Shot.Picture.isNull() : live.Frames > 0) && Camera()->IsRunning(); }, 20000);
        T.TapButton(2032); // "Auslösen"
        QString file;
        T.WaitFor(
            QStringLiteral("the photo to be written"),
            [&] {
                QStringList now = QDir(T.App().FotoPath).entryList({QStringLiteral("*.jpg")}, QDir::Files);
                for (const QString& f : before)
                    now.removeAll(f);
                if (now.size() != 1)
                    return false;
                file = QDir(T.App().FotoPath).filePath(now.first());
                return true;
            },
            20000);
        EndWatch(live, shot);
        if (!T.App().GlobalValues.Get(39).isEmpty()) {
            if (shots)
                T.Screenshot(QStringLiteral("photo-confirm"));
            T.TapButton(2033); // "Übernehmen"
        }
        T.WaitFor(
            QStringLiteral("the photo to be stored"),
            [&] { return T.App().GlobalValues.Get(39).isEmpty() && T.App().Mask == mask && T.Idle(); }, 20000);
        Emit(QStringLiteral("PHOTO order=%1 dtype=%2 sha256=%3 file=%4")
                 .arg(order)
                 .arg(dType)
                 .arg(Sha256Of(file), file));
        return file;
    }

    // On the details, the nameplate's photo (a camera page with a preview panel);
    // then "Foto des Zählers teilen" hands the photo just taken to the desktop's
    // mail program (recorded here instead of started); then back.
    void ShareMeterPhoto(int order, bool shots) {
        QStringList shared;
        SetFileSharer([&shared](const QString& file) {
            shared.append(file);
            return true;
        });
        auto restore = qScopeGuard([] { SetFileSharer({}); });
        T.TapButton(2120); // "Details"
        T.WaitFor(
            QStringLiteral("the details screen"), [&] { return T.App().Mask == 220 && T.Idle(); }, 30000);
        TakePhoto(order, 2062, 62, shots, 220, QStringLiteral("camera-photo-panel"));
        T.TapButton(2111); // the notes page with the service links
        T.Pause(500);
        const qsizetype messages = T.Messages().size();
        T.TapItem(3105);
        T.WaitFor(
            QStringLiteral("the photo to be shared"),
            [&] { return !shared.isEmpty() || T.Messages().size() > messages; }, 10000);
        if (shared.isEmpty())
            throw TJourneyError(QStringLiteral("nothing shared: %1").arg(T.Messages().join(QStringLiteral(" | "))));
        Emit(QStringLiteral("SHARE order=%1 file=%2").arg(order).arg(shared.first()));
        T.TapButton(2001); // back to the order
        T.WaitFor(
            QStringLiteral("the order screen"), [&] { return T.App().Mask == 200 && T.Idle(); }, 30000);
    }

    // The rest of the meter-exchange screen, then "Abschließen".
    void FinishMeterExchange(int order) {
        T.TypeInto(ItemWidget<TEditListBoxItem>(T, 3200)->Edit, QStringLiteral("1ESY1160512345"));
        T.TypeInto(ItemWidget<TEditListBoxItem>(T, 3201)->Edit, QStringLiteral("48213"));
        auto* reading = ItemWidget<TEditListBoxItem>(T, 3203);
        T.BringIntoView(reading);
        T.TypeInto(reading->Edit, QStringLiteral("0"));
        auto* seal = ItemWidget<TCheckListBoxItem>(T, 3600);
        T.BringIntoView(seal);
        if (!seal->IsChecked())
            T.Tap(seal->LeftArea);
        T.TapButton(2102); // "Abschließen"
        T.WaitFor(
            QStringLiteral("the meter exchange to be finished"), [&] { return T.App().MOrder == 0 && T.Idle(); },
            60000);
        Emit(QStringLiteral("FINISHED order=%1 mask=%2").arg(order).arg(T.App().Mask.load()));
    }

    // ------------------------------------------------------------ the order's screens
    enum class TFill { Everything, Some, AsShown };

    // First screen of a fault order; returns after "Weiter" led to the services.
    void FillFirstScreen(int order, TFill fill, bool shots) {
        auto* code = ItemWidget<TEditListBoxItem>(T, 3200)->Edit;
        if (fill == TFill::Everything) {
            // Without the error code the screen is refused and nothing is stored.
            const int shown = T.Messages().size();
            T.TapButton(2102);
            T.WaitFor(
                QStringLiteral("the validation message"), [&] { return T.Messages().size() > shown && T.Idle(); },
                20000);
            Emit(QStringLiteral("INVALID message=%1 mask=%2").arg(T.Messages().last()).arg(T.App().Mask.load()));
            if (T.App().Mask != 200)
                throw TJourneyError(QStringLiteral("a missing error code left the screen"));
        }
        if (fill != TFill::AsShown) {
            T.TypeInto(code, fill == TFill::Everything ? QStringLiteral("f 28") : QStringLiteral("e 5"));
            T.TypeInto(ItemWidget<TEditListBoxItem>(T, 3201)->Edit,
                       fill == TFill::Everything ? QStringLiteral("1,8") : QStringLiteral("2,5"));
            const QString finding = fill == TFill::Everything ? QStringLiteral("Ventil getauscht, Anlage entlüftet")
                                                              : QStringLiteral("vor dem Abbruch");
            T.TypeInto(ItemWidget<TMemoListBoxItem>(T, 3300)->Memo, finding);
        }
        if (fill == TFill::Everything) {
            // Combo: the second cause, chosen with the keyboard.
            auto* comboItem = ItemWidget<TComboBoxListBoxItem>(T, 3400);
            T.BringIntoView(comboItem);
            auto* combo = comboItem->ComboBox;
            combo->setFocus();
            QTest::keyClick(combo, Qt::Key_Home);
            QTest::keyClick(combo, Qt::Key_Down);
            if (combo->currentIndex() != 1)
                throw TJourneyError(QStringLiteral("the combo box did not move to its second entry"));
            Emit(QStringLiteral("VALUE order=%1 dtype=3003 text=%2").arg(order).arg(combo->currentText()));

            // Radio: "dringend" of three; check: the system runs again.
            auto* urgent = ItemWidget<TRadioListBoxItem>(T, 3501);
            T.BringIntoView(urgent);
            T.Tap(urgent->LeftArea);
            if (!urgent->IsChecked() || ItemWidget<TRadioListBoxItem>(T, 3500)->IsChecked() ||
                ItemWidget<TRadioListBoxItem>(T, 3502)->IsChecked())
                throw TJourneyError(QStringLiteral("tapping the radio mark did not choose it alone"));
            auto* running = ItemWidget<TCheckListBoxItem>(T, 3600);
            T.BringIntoView(running);
            T.Tap(running->LeftArea);
            if (!running->IsChecked())
                throw TJourneyError(QStringLiteral("tapping the check mark did not tick it"));

            // Follow-up visit: date and time typed into the two fields.
            auto* dtItem = ItemWidget<TDateTimeEditListBoxItem>(T, 3700);
            T.BringIntoView(dtItem);
            TypeDateTime(dtItem->DateTimeEdit, QDateTime(QDate(2025, 3, 15), QTime(14, 30)));
            T.BringIntoView(qobject_cast<TDefaultListBoxItem*>(T.Item(3000)->Item()));
            if (shots)
                T.Screenshot(QStringLiteral("order"));
        }
        T.TapButton(2102); // "Weiter"
        T.WaitFor(
            QStringLiteral("the services screen"), [&] { return T.App().Mask == 210 && T.Idle(); }, 30000);
    }

    // A date or time field is edited section by section, as with a keyboard: the
    // section is selected (Home, arrows, Shift+arrows) and its digits typed over it.
    static void TypeSections(QAbstractSpinBox* field, const QString& text) {
        for (int p = 0; p < text.size();) {
            if (!text[p].isDigit()) {
                ++p;
                continue;
            }
            int n = 0;
            while (p + n < text.size() && text[p + n].isDigit())
                ++n;
            QTest::keyClick(field, Qt::Key_Home);
            for (int k = 0; k < p; ++k)
                QTest::keyClick(field, Qt::Key_Right);
            for (int k = 0; k < n; ++k)
                QTest::keyClick(field, Qt::Key_Right, Qt::ShiftModifier);
            QTest::keyClicks(field, text.mid(p, n));
            p += n;
        }
        // No Return at the end: on a focused field it executes the screen (as the
        // form's Return key does), and the field has taken the digits as typed.
    }

    void TypeDateTime(TDateTimeEdit* dt, const QDateTime& when) {
        QDateEdit* date = dt->DateEdit();
        QTimeEdit* time = dt->TimeEdit();
        T.Tap(date);
        TypeSections(date, when.date().toString(date->displayFormat()));
        T.Tap(time);
        TypeSections(time, when.time().toString(time->displayFormat()));
        QCoreApplication::processEvents();
        if (dt->GetDateTime() != when)
            throw TJourneyError(QStringLiteral("typed %1 into the date and time fields, they show %2")
                                    .arg(when.toString(Qt::ISODate), dt->GetDateTime().toString(Qt::ISODate)));
    }

    // Services: the first with 2,5 and a remark, the third (default quantity 0,
    // so not stored) and the fourth with its default quantity.
    void FillServices(int order, bool tick) {
        TListBoxObject* list = T.MainList();
        QList<TCheckListBoxItem*> items;
        T.WaitFor(
            QStringLiteral("the service items"),
            [&] {
                items.clear();
                for (int i = 0; list && i < list->ListBox->Count(); ++i)
                    if (auto* c = qobject_cast<TCheckListBoxItem*>(list->ListBox->Item(i)))
                        items << c;
                return items.size() >= 4 && T.Idle();
            },
            20000);
        if (tick) {
            for (int i : {0, 2, 3}) {
                T.BringIntoView(items[i]);
                T.Tap(items[i]->LeftArea);
                if (!items[i]->IsChecked() || !items[i]->Edit || !items[i]->Edit->isVisible())
                    throw TJourneyError(QStringLiteral("ticking service %1 showed no quantity field").arg(i + 1));
            }
            T.BringIntoView(items[0]);
            T.TypeInto(items[0]->Edit, QStringLiteral("2,5"));
            T.Tap(items[0]->MemoBtn);
            if (!items[0]->IsMemoOpen())
                throw TJourneyError(QStringLiteral("the remark of the first service did not open"));
            const QString memo = QStringLiteral("inkl. Entlüftung");
            T.TypeInto(items[0]->Memo, memo);
            const auto label = [](TCheckListBoxItem* item) { return TControlObject::WidgetText(item->ClientLabel); };
            Emit(QStringLiteral("SERVICE order=%1 tag=%2 quantity=2.5 memo=%3 name=%4")
                     .arg(order)
                     .arg(WidgetTag(items[0]))
                     .arg(memo, label(items[0])));
            Emit(QStringLiteral("SERVICE-ZERO order=%1 tag=%2 quantity=%3 name=%4")
                     .arg(order)
                     .arg(WidgetTag(items[2]))
                     .arg(items[2]->Edit->text(), label(items[2])));
            Emit(QStringLiteral("SERVICE order=%1 tag=%2 quantity=%3 memo= name=%4")
                     .arg(order)
                     .arg(WidgetTag(items[3]))
                     .arg(items[3]->Edit->text(), label(items[3])));
        }
        T.TapButton(2102); // "Weiter zur Unterschrift": stores the ticked services (command 58)
        T.WaitFor(
            QStringLiteral("the signature screen"), [&] { return T.App().Mask == 290 && T.Idle(); }, 30000);
    }

    // The signer's name (prefilled), a signature drawn with mouse strokes, "Abschließen".
    QString SignAndFinish(int order, bool shots) {
        const QString signer = ItemWidget<TEditListBoxItem>(T, 3200)->Edit->text();
        Emit(QStringLiteral("VALUE order=%1 dtype=3020 text=%2").arg(order).arg(signer));
        auto* item = ItemWidget<TSignumBoxListBoxItem>(T, 3900);
        T.BringIntoView(item);
        T.Pause(200); // the pad's texts are drawn right after the build
        TSignumBox* pad = item->SignumBox;
        const double w = pad->width(), h = pad->height();
        QList<QList<QPointF>> strokes;
        QList<QPointF> wave;
        for (int i = 0; i <= 40; ++i)
            wave << QPointF(w * (0.1 + 0.8 * i / 40.0), h * (0.55 + 0.2 * std::sin(i / 3.0)));
        strokes << wave;
        strokes << QList<QPointF>{{w * 0.3, h * 0.35}, {w * 0.35, h * 0.8}, {w * 0.4, h * 0.35}};
        strokes << QList<QPointF>{{w * 0.6, h * 0.75}, {w * 0.85, h * 0.75}};
        T.DrawStrokes(pad, strokes);
        if (shots)
            T.Screenshot(QStringLiteral("signature"));
        const QStringList before = QDir(T.App().FotoPath).entryList({QStringLiteral("*.jpg")}, QDir::Files);
        T.TapButton(2102); // "Abschließen"
        T.WaitFor(
            QStringLiteral("the order to be finished"),
            [&] { return T.App().MOrder == 0 && T.App().Mask != 200 && T.Idle(); }, 60000);
        // Where the client goes next depends on the step history: the order list after a
        // normal journey; after a resumed order the history died with the old process.
        Emit(QStringLiteral("FINISHED mask=%1").arg(T.App().Mask.load()));
        QStringList after = QDir(T.App().FotoPath).entryList({QStringLiteral("*.jpg")}, QDir::Files);
        for (const QString& f : before)
            after.removeAll(f);
        if (after.size() != 1)
            throw TJourneyError(QStringLiteral("expected one new signature file, found %1").arg(after.size()));
        const QString file = QDir(T.App().FotoPath).filePath(after.first());
        Emit(QStringLiteral("SIGNATURE order=%1 sha256=%2 file=%3").arg(order).arg(Sha256Of(file), file));
        return file;
    }

    // From the order list home, then "Datentransfer"; waits for the cycle and the rebuilt start screen.
    void Transfer(const QString& label) {
        if (T.App().Mask == 120 || T.App().Mask == 100) {
            T.TapButton(2099); // "Startseite" (order list or the finished-order screen)
        }
        T.WaitFor(
            QStringLiteral("the start screen"), [&] { return T.OnStartScreen(); }, 60000);
        // A transfer scheduled by the finished order may be running already; the
        // technician's own transfer comes after it.
        T.WaitFor(
            QStringLiteral("a running transfer to end"), [&] { return !T.App().TransferWorking; }, 180000);
        InfoBefore = T.App().GetLastTransferInfo();
        const int shownBefore = T.Messages().size();
        T.TapItem(3157); // "Datentransfer"
        T.WaitFor(
            QStringLiteral("the transfer to start"), [&] { return T.App().TransferWorking.load(); }, 30000);
        T.WaitFor(
            QStringLiteral("the transfer to end"), [&] { return !T.App().TransferWorking; }, 180000);
        const QString info = T.App().GetLastTransferInfo();
        // A cycle clears the time of the last transfer when it starts and sets it when
        // its upload went through. The time has minutes only: a second transfer within
        // the same minute sets the same text again, so it is not compared with the old one.
        const bool completed = !info.isEmpty();
        if (TolerateFailedTransfer && !completed) {
            Emit(QStringLiteral("TRANSFER-FAILED %1 info=%2 before=%3 messages=%4")
                     .arg(label, info, InfoBefore, T.Messages().mid(shownBefore).join(QStringLiteral(" | "))));
            T.WaitFor(
                QStringLiteral("the start screen after the transfer"), [&] { return T.OnStartScreen(); }, 60000);
            return;
        }
        if (info.isEmpty())
            throw TJourneyError(QStringLiteral("the transfer did not complete (messages: %1)")
                                    .arg(T.Messages().join(QStringLiteral(" | "))));
        T.WaitFor(
            QStringLiteral("the start screen after the transfer"), [&] { return T.OnStartScreen(); }, 60000);
        Emit(QStringLiteral("TRANSFER %1 at=%2").arg(label, info));
    }

    // ------------------------------------------------------------ kill loop
    struct TKillOrders {
        int First = 0, Count = 0, PerStreet = 1;
        bool Meter = false; // meter exchanges on "Messweg N" instead of fault orders on "Prüfweg N"
        TOrderPath Path(int i) const {
            if (Meter)
                return {First + i, QStringLiteral("Dresden"), QStringLiteral("Messweg %1").arg(i / PerStreet + 1),
                        QStringLiteral("Zählerwechsel")};
            return {First + i, QStringLiteral("Dresden"), QStringLiteral("Prüfweg %1").arg(i / PerStreet + 1),
                    i % 2 ? QStringLiteral("Störung Warmwasser") : QStringLiteral("Störung Heizung")};
        }
    };

    // The start screen or an order resumed after an abnormal end; true for the order.
    bool WaitFirstScreen() {
        T.WaitFor(
            QStringLiteral("the start screen or a resumed order"),
            [&] { return T.OnStartScreen() || (T.App().MOrder != 0 && T.App().Mask == 200 && T.Idle()); }, 120000);
        return T.App().MOrder != 0;
    }

    // Start screen -> order list -> the order, through whichever levels the list shows:
    // a level with a single group opens at once (few orders left in a street).
    void OpenOrderAnyLevel(const TOrderPath& path) {
        T.WaitFor(
            QStringLiteral("the start screen"), [&] { return T.OnStartScreen(); }, 120000);
        T.TapItem(3120); // "Auftragsliste"
        const QString orderTag = QStringLiteral(":%1").arg(path.Order);
        const QStringList levels = {path.Town, path.Street, path.Kind};
        int next = 0;
        for (;;) {
            QString found;
            T.WaitFor(
                QStringLiteral("the order list to show order %1 or its next level").arg(path.Order),
                [&] {
                    if (T.App().Mask != 120 || !T.Idle())
                        return false;
                    if (T.ClickItemByTag(orderTag)) {
                        found = orderTag;
                        return true;
                    }
                    for (int i = next; i < levels.size(); ++i)
                        if (T.ClickItemByTag(levels[i])) {
                            found = levels[i];
                            next = i + 1;
                            return true;
                        }
                    return false;
                },
                30000);
            TapTag(found);
            if (found == orderTag)
                break;
        }
        WaitOrderScreen(path.Order, 30000, orders_scenario(path));
    }
    static int orders_scenario(const TOrderPath& path) {
        return path.Kind == QStringLiteral("Zählerwechsel") ? 1000 : kScenario;
    }

    // One round: finish one order (the resumed one or the next unfinished test order)
    // with the code "K<round>", then transfer. Returns false when no order is left.
    bool KillRound(int round, const TKillOrders& orders) {
        const bool resumed = WaitFirstScreen();
        Emit(QStringLiteral("READY round=%1 resumed=%2").arg(round).arg(resumed ? T.App().MOrder.load() : 0));
        int order = T.App().MOrder;
        if (!resumed) {
            int i = 0;
            while (i < orders.Count && !T.App().GetMData(99, orders.First + i, 0, 0).isEmpty())
                ++i;
            if (i == orders.Count)
                return false;
            const TOrderPath path = orders.Path(i);
            order = path.Order;
            OpenOrderAnyLevel(path);
        } else {
            WaitOrderScreen(order, 60000);
        }
        Emit(QStringLiteral("OPENED order=%1").arg(order));
        const QString code = QStringLiteral("K%1").arg(round);
        T.TypeInto(ItemWidget<TEditListBoxItem>(T, 3200)->Edit, code);
        T.TapButton(2102); // "Weiter": the screen is executed and its values stored
        T.WaitFor(
            QStringLiteral("the services screen"), [&] { return T.App().Mask == 210 && T.Idle(); }, 30000);
        Emit(QStringLiteral("ACK order=%1 dtype=3001 value=%2").arg(order).arg(code.toUpper()));
        FillServices(order, false);
        Emit(QStringLiteral("SIGNING order=%1").arg(order));
        const QString file = SignAndFinish(order, false);
        Emit(QStringLiteral("ACK-FILE order=%1 sha256=%2").arg(order).arg(Sha256Of(file)));
        Emit(QStringLiteral("TRANSFER-START order=%1").arg(order));
        Transfer(QStringLiteral("round"));
        Emit(QStringLiteral("TRANSFERRED order=%1").arg(order));
        return true;
    }

    // ------------------------------------------------------------ soak
    // One round of the data-path soak, as planned by the test: a fresh order of the
    // planned kind (or the one resumed after an abnormal end), on a meter exchange the
    // scanned number and the planned photos (after a visit of the geocoding screen when
    // the photos are to carry a position), the values typed with this round's marks,
    // finished or left open, then a transfer. Facts: READY, POSITION, OPENED, PHOTO and
    // ACK-FILE (a photo stored), ACK (values stored), SIGNING, ACK-FILE (signature),
    // FINISHED, TRANSFER-START, TRANSFER or TRANSFER-FAILED, TRANSFERRED.
    struct TSoakPlan {
        bool Meter = false;
        int Photos = 0; // 0..2: "Foto vorher", then "Foto nachher"
        bool Position = false, Finish = true, TransferAfter = true;
    };

    int NextOpenOrder(const TKillOrders& orders) {
        for (int i = 0; i < orders.Count; ++i)
            if (T.App().GetMData(99, orders.First + i, 0, 0).isEmpty())
                return i;
        return -1;
    }

    // The geocoding screen asks for a fix; back on the start screen once the position is known.
    QString TakePosition() {
        T.TapItem(3162);
        T.WaitFor(
            QStringLiteral("the geocoding screen"), [&] { return T.App().Mask == 161 && T.Idle(); }, 60000);
        QElapsedTimer fix;
        fix.start();
        while (T.App().GlobalValues.Get(35).isEmpty() && fix.elapsed() < 30000)
            T.Pause(200);
        const QString position = T.App().GlobalValues.Get(35);
        T.TapButton(2099);
        T.WaitFor(
            QStringLiteral("the start screen"), [&] { return T.OnStartScreen(); }, 60000);
        Emit(QStringLiteral("POSITION value=%1").arg(position));
        return position;
    }

    void SoakMeter(int order, int round, const TSoakPlan& plan, bool resumed) {
        if (!resumed) {
            ScanMeterNumber(order, false);
            for (int i = 0; i < plan.Photos; ++i) {
                const int dType = 60 + i;
                const QString file = TakePhoto(order, 2060 + i, dType, false);
                Emit(QStringLiteral("ACK-FILE order=%1 kind=photo dtype=%2 position=%3 sha256=%4 file=%5")
                         .arg(order)
                         .arg(dType)
                         .arg(T.App().GlobalValues.Get(35).isEmpty() ? 0 : 1)
                         .arg(Sha256Of(file), file));
            }
        } else if (ItemWidget<TEditListBoxItem>(T, 3202)->Edit->text().isEmpty()) {
            ScanMeterNumber(order, false);
        }
        const QString number = QStringLiteral("M%1").arg(round);
        T.TypeInto(ItemWidget<TEditListBoxItem>(T, 3200)->Edit, number);
        T.TypeInto(ItemWidget<TEditListBoxItem>(T, 3201)->Edit, QString::number(round));
        auto* reading = ItemWidget<TEditListBoxItem>(T, 3203);
        T.BringIntoView(reading);
        T.TypeInto(reading->Edit, QString::number(round + 1));
        auto* seal = ItemWidget<TCheckListBoxItem>(T, 3600);
        T.BringIntoView(seal);
        if (!seal->IsChecked())
            T.Tap(seal->LeftArea);
        if (!plan.Finish)
            return; // left open: nothing of this screen is stored yet
        Emit(QStringLiteral("SIGNING order=%1").arg(order));
        T.TapButton(2102); // "Abschließen": the values are stored and the order finished
        T.WaitFor(
            QStringLiteral("the meter exchange to be finished"), [&] { return T.App().MOrder == 0 && T.Idle(); },
            60000);
        Emit(QStringLiteral("ACK order=%1 dtype=1001 value=%2").arg(order).arg(number));
        Emit(QStringLiteral("FINISHED order=%1").arg(order));
    }

    void SoakFault(int order, int round, const TSoakPlan& plan) {
        const QString code = QStringLiteral("K%1").arg(round);
        T.TypeInto(ItemWidget<TEditListBoxItem>(T, 3200)->Edit, code);
        T.TapButton(2102); // "Weiter": the screen is executed and its values stored
        T.WaitFor(
            QStringLiteral("the services screen"), [&] { return T.App().Mask == 210 && T.Idle(); }, 30000);
        Emit(QStringLiteral("ACK order=%1 dtype=3001 value=%2").arg(order).arg(code.toUpper()));
        if (!plan.Finish)
            return;
        FillServices(order, false);
        Emit(QStringLiteral("SIGNING order=%1").arg(order));
        const QString file = SignAndFinish(order, false);
        Emit(QStringLiteral("ACK-FILE order=%1 kind=signature dtype=0 position=0 sha256=%2 file=%3")
                 .arg(order)
                 .arg(Sha256Of(file), file));
        Emit(QStringLiteral("FINISHED order=%1").arg(order));
    }

    // Returns false when no order of the planned kind is left.
    // A setup screen instead of the start screen (the registration gone, an
    // initialisation error) ends the run at once.
    void RefuseSetupScreen() {
        T.WaitFor(
            QStringLiteral("the start screen, a resumed order or a setup screen"),
            [&] {
                return T.OnStartScreen() || (T.App().MOrder != 0 && T.App().Mask == 200 && T.Idle()) ||
                       (T.SetupType() > 0 && T.Idle());
            },
            120000);
        const int type = T.SetupType();
        if (type == 0)
            return;
        Emit(QStringLiteral("SETUP type=%1 messages=%2").arg(type).arg(T.Messages().join(QStringLiteral(" | "))));
        if (type == 3 || type == 4) {
            // "Datentransfer erforderlich": the screen asks for (maybe several) transfers.
            for (int tries = 1; tries <= 5; ++tries) {
                T.WaitIdle();
                T.TapItem(T.SetupType() == 3 ? 3196 : 3197); // "Datentransfer"
                [[maybe_unused]] const bool changed = QTest::qWaitFor(
                    [&] { return T.OnStartScreen() || (T.SetupType() != type && T.Idle()); }, 30000);
                if (T.OnStartScreen()) {
                    Emit(QStringLiteral("SETUP-RECOVERED type=%1 transfers=%2").arg(type).arg(tries));
                    return;
                }
                if (T.SetupType() != 3 && T.SetupType() != 4)
                    break;
            }
        }
        throw TJourneyError(QStringLiteral("the client shows setup screen %1").arg(T.SetupType()));
    }

    bool SoakRound(int round, const TKillOrders& faults, const TKillOrders& meters, const TSoakPlan& plan) {
        RefuseSetupScreen();
        const bool resumed = WaitFirstScreen();
        Emit(QStringLiteral("READY round=%1 resumed=%2").arg(round).arg(resumed ? T.App().MOrder.load() : 0));
        int order = T.App().MOrder;
        bool meter = resumed ? T.App().Application == 1000 : plan.Meter;
        if (!resumed) {
            const TKillOrders& orders = meter ? meters : faults;
            const int i = NextOpenOrder(orders);
            if (i < 0)
                return false;
            if (plan.Position && meter && plan.Photos > 0)
                TakePosition();
            const TOrderPath path = orders.Path(i);
            order = path.Order;
            OpenOrderAnyLevel(path);
        } else {
            WaitOrderScreen(order, 60000, T.App().Application);
        }
        Emit(QStringLiteral("OPENED order=%1 kind=%2").arg(order).arg(meter ? QStringLiteral("meter") : QStringLiteral("fault")));
        if (meter)
            SoakMeter(order, round, plan, resumed);
        else
            SoakFault(order, round, plan);
        if (!plan.Finish) {
            // Back to the start screen with the order still open is not possible; the
            // program is closed with the order open (it is resumed at the next start).
            return true;
        }
        if (plan.TransferAfter) {
            Emit(QStringLiteral("TRANSFER-START order=%1").arg(order));
            Transfer(QStringLiteral("round"));
            Emit(QStringLiteral("TRANSFERRED order=%1").arg(order));
        }
        return true;
    }

    // A second start of the program on the data folder of a running one: what it
    // shows; with followAdvice the advice of an initialisation error screen is followed
    // ("Neuinbetriebnahme"), as a technician would.
    void SecondStart(bool followAdvice) {
        // The notice that the program runs already takes the place of every screen.
        const auto notice = [&]() -> QString {
            return T.App().OwnsDataFolder() ? QString() : TDefaultMobileForm::AlreadyRunningTitle();
        };
        const bool shown = QTest::qWaitFor(
            [&] {
                return T.OnStartScreen() || T.SetupType() > 0 || !notice().isEmpty() ||
                       (T.App().MOrder != 0 && T.App().Mask == 200 && T.Idle());
            },
            45000);
        const QString screen = !shown                 ? QStringLiteral("none")
                               : !notice().isEmpty()  ? QStringLiteral("notice")
                               : T.OnStartScreen()    ? QStringLiteral("start")
                               : T.SetupType() > 0    ? QStringLiteral("setup%1").arg(T.SetupType())
                                                      : QStringLiteral("order");
        Emit(QStringLiteral("SECOND screen=%1 notice=%2 messages=%3")
                 .arg(screen, notice(), T.Messages().join(QStringLiteral(" | "))));
        if (followAdvice && T.SetupType() == 1) {
            T.WaitIdle();
            T.TapItem(3195); // "Neuinbetriebnahme"
            [[maybe_unused]] const bool changed =
                QTest::qWaitFor([&] { return T.SetupType() != 1 && T.Idle(); }, 60000);
            Emit(QStringLiteral("SECOND-ADVICE-FOLLOWED screen=%1 messages=%2")
                     .arg(T.SetupType())
                     .arg(T.Messages().join(QStringLiteral(" | "))));
        }
    }

    // The details of a meter-exchange order: the page set's last page shows the
    // manufacturer's page of the portal, drawn by the web engine; then back.
    void Details(bool screenshots) {
        OpenOrder(kDetailsOrder, false, 1000);
        T.TapButton(2120); // "Details"
        T.WaitFor(
            QStringLiteral("the details screen"), [&] { return T.App().Mask == 220 && T.Idle(); }, 30000);
        T.TapButton(2112); // "Hersteller": the page with the web element
        auto* web = qobject_cast<TWebBrowserObject*>(T.App().ControlList.Find(1901));
        if (!web)
            throw TJourneyError(QStringLiteral("no web element 1901 on the details screen"));
        T.WaitFor(
            QStringLiteral("the manufacturer's page"),
            [&] { return web->WebBrowser->Title() == QLatin1String("Hersteller"); }, 60000);
        T.Pause(1000); // the page is drawn
        if (screenshots)
            T.Screenshot(QStringLiteral("details-web"));
        Emit(QStringLiteral("WEB title=%1 engine=%2 url=%3")
                 .arg(web->WebBrowser->Title())
                 .arg(web->WebBrowser->HasEngine() ? 1 : 0)
                 .arg(web->LoadedURL()));
        // The notes page with the service links (hotline, instructions, photo to share).
        T.TapButton(2111);
        T.Pause(500);
        if (screenshots)
            T.Screenshot(QStringLiteral("details-links"));
        T.TapButton(2001); // back to the order
        T.WaitFor(
            QStringLiteral("the order screen"), [&] { return T.App().Mask == 200 && T.Idle(); }, 30000);
    }

    // ------------------------------------------------------------ the walk
    void WaitMask(int mask, const QString& what) {
        T.WaitFor(what, [&] { return T.App().Mask == mask && T.Idle(); }, 30000);
    }

    // Right after the first start, in the same run (the registration's page set
    // was the last one shown): the meter exchange, its details with their pages,
    // back with the back key, "Abschließen" (after "Details" was used), the back
    // key through the drilled-down order list, the portal's status page, the
    // configurations and the employee screen. Every screenshot is checked on the
    // X server; "WALK ..." lines tell the test what happened.
    void Walk() {
        OpenOrder(kWalkOrder, false, 1000);
        T.Screenshot(QStringLiteral("walk-meter-exchange"), QStringLiteral("Zählerwechsel"));
        // "Details" and the way back go through the X server (pointer and key).
        T.XTap(T.App().ControlList.Find(2120)->Control); // "Details"
        WaitMask(220, QStringLiteral("the meter details"));
        T.Screenshot(QStringLiteral("walk-details"), QStringLiteral("Zählerdetails"));
        {
            // The overview's picture element (a colour, no file yet) shows its grey on the X server.
            const TTechnician::TXShot shot = T.TakeXShot();
            TControlObject* picture = T.App().ControlList.Find(901);
            const QRect area = picture ? T.WindowRect(picture->Control) : QRect();
            const QRgb shown = area.isEmpty() ? 0 : MeasureInk(shot.Picture, area).Background;
            Emit(QStringLiteral("WALK step=picture color=%1").arg(shown & 0xffffff, 6, 16, QLatin1Char('0')));
        }
        T.TapButton(2150); // "Sicherheitshinweis anzeigen": the popup over the page
        T.Pause(300);
        T.Screenshot(QStringLiteral("walk-details-popup"), QStringLiteral("Zählerdetails"));
        T.PressBack(); // closes the popup only
        T.Pause(200);
        T.WaitIdle();
        Emit(QStringLiteral("WALK step=popup-back mask=%1").arg(T.App().Mask.load()));
        T.TapButton(2111); // "Notizen"
        T.Pause(400);      // the page slides in
        T.Screenshot(QStringLiteral("walk-details-notes"), QStringLiteral("Zählerdetails"));
        T.TapButton(2112); // "Hersteller": the manufacturer's page in the web view
        auto* maker = qobject_cast<TWebBrowserObject*>(T.App().ControlList.Find(1901));
        if (!maker)
            throw TJourneyError(QStringLiteral("no web element 1901 on the details screen"));
        T.WaitFor(
            QStringLiteral("the manufacturer's page"),
            [&] { return maker->WebBrowser->Title() == QLatin1String("Hersteller"); }, 60000);
        T.Pause(1000); // the page is drawn
        T.Screenshot(QStringLiteral("walk-details-web"), QStringLiteral("Zählerdetails"));
        T.XTap(T.App().ControlList.Find(2110)->Control); // "Übersicht"
        T.Pause(400);
        T.XKey(QStringLiteral("Escape"));
        WaitMask(200, QStringLiteral("the meter exchange after the back key"));
        T.Screenshot(QStringLiteral("walk-meter-exchange-again"), QStringLiteral("Zählerwechsel"));

        // "Abschließen" finishes the order (after "Details" had been tapped on this screen).
        T.TypeInto(ItemWidget<TEditListBoxItem>(T, 3200)->Edit, QStringLiteral("1ESY1160599999"));
        T.TypeInto(ItemWidget<TEditListBoxItem>(T, 3201)->Edit, QStringLiteral("51234"));
        T.TypeInto(ItemWidget<TEditListBoxItem>(T, 3202)->Edit, QStringLiteral("4001234567891"));
        T.TypeInto(ItemWidget<TEditListBoxItem>(T, 3203)->Edit, QStringLiteral("0"));
        auto* seal = ItemWidget<TCheckListBoxItem>(T, 3600);
        T.BringIntoView(seal);
        if (!seal->IsChecked())
            T.Tap(seal->LeftArea);
        T.TapButton(2102); // "Abschließen"
        T.WaitFor(
            QStringLiteral("the meter exchange to be finished"),
            [&] { return (T.App().MOrder == 0 || T.App().Mask != 200) && T.Idle(); }, 60000);
        Emit(QStringLiteral("WALK step=finish order=%1 mask=%2 morder=%3")
                 .arg(kWalkOrder.Order)
                 .arg(T.App().Mask.load())
                 .arg(T.App().MOrder.load()));
        if (T.App().MOrder != 0)
            throw TJourneyError(QStringLiteral("\"Abschließen\" did not finish the order (mask %1)").arg(T.App().Mask.load()));
        T.Screenshot(QStringLiteral("walk-orderlist-after-finish"), QStringLiteral("Auftragsliste"));

        // The back key in the drilled-down list: one level per press, the second
        // press coming while the list is still being rebuilt.
        const auto levels = [&] {
            int n = 0;
            for (int i = 30; i <= 32; ++i)
                n += T.App().GlobalValues.Get(i).isEmpty() ? 0 : 1;
            return n;
        };
        const int before = levels();
        T.PressBack();
        T.PressBack();
        T.WaitIdle();
        T.Pause(300);
        T.WaitIdle();
        Emit(QStringLiteral("WALK step=back-twice before=%1 levels=%2 mask=%3")
                 .arg(before)
                 .arg(levels())
                 .arg(T.App().Mask.load()));
        T.Screenshot(QStringLiteral("walk-orderlist-up"), QStringLiteral("Auftragsliste"));
        for (int press = 0; press < 4 && T.App().Mask != 0; ++press) {
            T.PressBack();
            T.WaitIdle();
            T.Pause(100);
            T.WaitIdle();
        }
        Emit(QStringLiteral("WALK step=back-to-start mask=%1 levels=%2").arg(T.App().Mask.load()).arg(levels()));
        T.WaitFor(QStringLiteral("the start screen"), [&] { return T.OnStartScreen(); }, 30000);

        // The portal's status page: a web view outside any page set.
        T.TapItem(3190);
        WaitMask(190, QStringLiteral("the portal status screen"));
        auto* web = qobject_cast<TWebBrowserObject*>(T.App().ControlList.Find(1900));
        if (!web)
            throw TJourneyError(QStringLiteral("no web element 1900 on the portal status screen"));
        const bool loaded = QTest::qWaitFor([&] { return !web->WebBrowser->Title().isEmpty(); }, 30000);
        T.Pause(500);
        Emit(QStringLiteral("WALK step=status loaded=%1 title=%2 url=%3")
                 .arg(loaded ? 1 : 0)
                 .arg(web->WebBrowser->Title(), web->LoadedURL()));
        T.Screenshot(QStringLiteral("walk-portal-status"));
        T.TapButton(2099);
        T.WaitFor(QStringLiteral("the start screen"), [&] { return T.OnStartScreen(); }, 30000);

        T.TapItem(3170); // "Konfigurationen"
        WaitMask(170, QStringLiteral("the configurations"));
        T.Screenshot(QStringLiteral("walk-configurations"));
        T.PressBack();
        T.WaitFor(QStringLiteral("the start screen"), [&] { return T.OnStartScreen(); }, 30000);
        // "Datenbank an Support senden": the banner that answers it, on the X server.
        const int shown = T.Messages().size();
        T.TapItem(3160);
        const bool answered = QTest::qWaitFor([&] { return T.Messages().size() > shown; }, 30000);
        T.Pause(600); // the banner fades in
        T.Screenshot(QStringLiteral("walk-support-mail"), T.TakeXShot());
        Emit(QStringLiteral("WALK step=support answered=%1 message=%2")
                 .arg(answered ? 1 : 0)
                 .arg(answered ? T.Messages().last() : QString()));
        T.WaitFor(QStringLiteral("the start screen"), [&] { return T.OnStartScreen(); }, 60000);
        T.TapItem(3130); // the employee
        WaitMask(130, QStringLiteral("the employee screen"));
        T.Screenshot(QStringLiteral("walk-employee"));
        T.PressBack();
        T.WaitFor(QStringLiteral("the start screen"), [&] { return T.OnStartScreen(); }, 30000);
        // A maintenance order, then the back key: the order list again, the order closed.
        OpenOrder(kWalkMaintenance, false, 2000);
        T.Screenshot(QStringLiteral("walk-maintenance"), QStringLiteral("Wartung"));
        T.PressBack();
        WaitMask(120, QStringLiteral("the order list after the back key"));
        Emit(QStringLiteral("WALK step=maintenance-back mask=%1 morder=%2 application=%3")
                 .arg(T.App().Mask.load())
                 .arg(T.App().MOrder.load())
                 .arg(T.App().Application.load()));
        T.Screenshot(QStringLiteral("walk-orderlist-after-back"), QStringLiteral("Auftragsliste"));
        Emit(QStringLiteral("WALK step=done"));
        Transfer(QStringLiteral("walk"));
    }

    // "Adressen geocodieren": stays on the geocoding screen while the device works
    // through the portal's jobs, then opens it once more so that the position taken
    // meanwhile is shown, and returns to the start screen.
    // With untilDone the screen is left as soon as the job list stays finished
    // (fewer than 8 lines) for five seconds, at the latest after the given seconds.
    void Geocode(int seconds, bool untilDone, bool screenshots) {
        T.WaitFor(
            QStringLiteral("the start screen"), [&] { return T.OnStartScreen(); }, 60000);
        T.TapItem(3162);
        T.WaitFor(
            QStringLiteral("the geocoding screen"), [&] { return T.App().Mask == 161 && T.Idle(); }, 60000);
        if (untilDone) {
            TGPSObject* gps = T.App().GetGPSObject();
            QElapsedTimer all, finished;
            all.start();
            bool sawJob = false;
            while (all.elapsed() < seconds * 1000LL) {
                const bool done = gps->GetGeocodingData().size() <= 7;
                sawJob = sawJob || !done;
                if (!done || !sawJob)
                    finished.invalidate();
                else if (!finished.isValid())
                    finished.start();
                if (finished.isValid() && finished.elapsed() >= 5000)
                    break;
                T.Pause(200);
            }
            Emit(QStringLiteral("GEOCODING-DONE seconds=%1").arg(all.elapsed() / 1000));
        } else {
            T.Pause(seconds * 1000);
        }
        T.TapButton(2099);
        T.WaitFor(
            QStringLiteral("the start screen"), [&] { return T.OnStartScreen(); }, 60000);
        T.TapItem(3162);
        T.WaitFor(
            QStringLiteral("the geocoding screen again"), [&] { return T.App().Mask == 161 && T.Idle(); }, 60000);
        // The screen asks for a fix when it opens; an older fix has gone stale by now,
        // and the first fix after a pause only marks the start, so the position shows
        // a few fixes later.
        QElapsedTimer fix;
        fix.start();
        T.Pause(1000);
        while (T.App().GlobalValues.Get(35).isEmpty() && fix.elapsed() < 30000)
            T.Pause(200);
        if (screenshots) {
            // The screen shows the fix it found when it was built: open it once more
            // while the new fix is still current.
            T.TapButton(2099);
            T.WaitFor(
                QStringLiteral("the start screen"), [&] { return T.OnStartScreen(); }, 60000);
            T.TapItem(3162);
            T.WaitFor(
                QStringLiteral("the geocoding screen with the position"), [&] { return T.App().Mask == 161 && T.Idle(); },
                60000);
            T.Pause(300);
            T.Screenshot(QStringLiteral("position"));
        }
        Emit(QStringLiteral("GEOCODING position=%1 time=%2")
                 .arg(T.App().GlobalValues.Get(35), T.App().GlobalValues.Get(34).replace(QLatin1Char(' '), QLatin1Char('T'))));
        T.TapButton(2099);
    }

    // A picture of the window as the X server shows it (import -window root, cut to
    // the window).
    void XShot(const QString& name) {
        if (ShotDir.isEmpty())
            return;
        T.Pause(250); // the last change painted and on the X server
        T.Screenshot(name, T.TakeXShot()); // checked: title shown, content not blank
    }

    // Start screen -> order list down to the level that shows the order.
    void ShowOrderInList(const TOrderPath& path) {
        T.TapItem(3120);
        WaitListWith(path.Town);
        TapTag(path.Town);
        WaitListWith(QStringLiteral("#1") + path.Town, path.Street);
        TapTag(path.Street);
        WaitListWith(QStringLiteral("#2") + path.Street, path.Kind);
        TapTag(path.Kind);
        WaitListWith(QStringLiteral(":%1").arg(path.Order));
    }

    void Home() {
        T.WaitFor(
            QStringLiteral("a screen"), [&] { return T.OnStartScreen() || (T.Idle() && T.App().Mask != 0); }, 120000);
        if (!T.OnStartScreen())
            T.TapButton(2099);
        T.WaitFor(
            QStringLiteral("the start screen"), [&] { return T.OnStartScreen(); }, 60000);
    }

    void DataPath() {
        // The first list screen after the start schedules a transfer: let it pass.
        Home();
        ShowOrderInList(kMeterOrder);
        [[maybe_unused]] const bool started =
            QTest::qWaitFor([&] { return T.App().TransferWorking.load(); }, 40000);
        T.WaitFor(
            QStringLiteral("no transfer running"), [&] { return !T.App().TransferWorking; }, 180000);
        // A meter exchange in work: the meter number scanned, a photo taken, then back
        // to the list without finishing.
        TapTag(QStringLiteral(":%1").arg(kMeterOrder.Order));
        WaitOrderScreen(kMeterOrder.Order, 30000, 1000);
        ScanMeterNumber(kMeterOrder.Order, false);
        TakePhoto(kMeterOrder.Order, 2060, 60, false);
        T.TapButton(2001); // "Zurück"
        WaitListWith(QStringLiteral(":%1").arg(kMeterOrder.Order));
        WaitBanners();
        XShot(QStringLiteral("datapath-orderlist-waiting"));
        Home();
        Emit(QStringLiteral("PENDING %1").arg(T.App().GetSysValue(140)));
        WaitBanners();
        XShot(QStringLiteral("datapath-start-pending"));
        T.TapItem(3157); // "Datentransfer"
        TTransferStatus* strip = FormRef.TransferStatus();
        T.WaitFor(
            QStringLiteral("the strip to show a photo upload"),
            [&] { return strip->isVisible() && strip->StageText().startsWith(QStringLiteral("Sende Foto")); }, 60000);
        XShot(QStringLiteral("datapath-transfer-progress"));
        Emit(QStringLiteral("PROGRESS %1").arg(strip->StageText()));
        T.WaitFor(
            QStringLiteral("the transfer to end"), [&] { return !T.App().TransferWorking; }, 180000);
        T.WaitFor(
            QStringLiteral("the strip to show the result"),
            [&] { return strip->isVisible() && !strip->ResultText().isEmpty() && T.OnStartScreen(); }, 30000);
        WaitBanners();
        XShot(QStringLiteral("datapath-transfer-result"));
        Emit(QStringLiteral("RESULT %1").arg(strip->ResultText()));
        T.WaitFor(
            QStringLiteral("the strip to go"), [&] { return !strip->isVisible(); }, 60000);
        ShowOrderInList(kMeterOrder);
        WaitBanners();
        XShot(QStringLiteral("datapath-orderlist-arrived"));
        Home();
    }

    void WaitBanners() {
        // Queued messages follow each other with short gaps: none for a whole second.
        QElapsedTimer quiet;
        quiet.start();
        QElapsedTimer total;
        total.start();
        while (quiet.elapsed() < 1000 && total.elapsed() < 30000) {
            if (FormRef.MessagePopup()->isVisible() || FormRef.MessagePopup()->QueuedCount() > 0)
                quiet.restart();
            T.Pause(50);
        }
    }

    TTechnician T;
    QString ShotDir;
    bool TolerateFailedTransfer = false;
    QString InfoBefore; // the last transfer's time before this transfer began
    TDefaultMobileForm& FormRef;
};

int Run(const QStringList& args) {
    const auto value = [&](const QString& key, const QString& def) {
        const int i = args.indexOf(key);
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : def;
    };
    const QString shots = value(QStringLiteral("--screenshots"), QString());
    const bool firstStart = args.contains(QStringLiteral("--first-start"));
    const bool journey = args.contains(QStringLiteral("--journey"));
    const bool midOrder = args.contains(QStringLiteral("--until-mid-order"));
    const bool resume = args.contains(QStringLiteral("--resume-check"));
    const bool killRound = args.contains(QStringLiteral("--kill-round"));
    const bool killFinal = args.contains(QStringLiteral("--kill-final"));
    const bool transferOnly = args.contains(QStringLiteral("--transfer-only"));
    const int geocodeSeconds = value(QStringLiteral("--geocode"), QStringLiteral("0")).toInt();
    const bool camera = args.contains(QStringLiteral("--camera"));
    const bool cameraScan = args.contains(QStringLiteral("--camera-scan"));
    const bool details = args.contains(QStringLiteral("--details"));
    const bool soakRound = args.contains(QStringLiteral("--soak-round"));
    const bool soakFinal = args.contains(QStringLiteral("--soak-final"));
    const bool secondStart = args.contains(QStringLiteral("--second-start"));
    const bool walk = args.contains(QStringLiteral("--walk"));
    const bool dataPath = args.contains(QStringLiteral("--datapath"));
    if (!firstStart && !journey && !midOrder && !resume && !killRound && !killFinal && !transferOnly &&
        geocodeSeconds <= 0 && !camera && !cameraScan && !details && !walk && !dataPath && !soakRound && !soakFinal &&
        !secondStart) {
        std::fprintf(stderr, "usage: tamber-journey --first-start|--journey|--until-mid-order|--resume-check|"
                             "--kill-round R|--kill-final|--transfer-only|--soak-round R|--soak-final|--second-start|"
                             "--geocode SECONDS [--until-done]|--camera|--camera-scan|--details|--datapath|--walk "
                             "[--orders FIRST,COUNT,PERSTREET] [--tolerate-failed-transfer] "
                             "[--screenshots DIR] [--name TEXT] [--company TEXT]\n");
        return 2;
    }

    TMobileForm form;
    TDefaultWebBrowser::UseWebViewModule(form.MAppObject()->DBDataPath);
    form.show();
    // The technician's window is the active one, so a tapped field takes the keyboard.
    form.activateWindow();
    (void)QTest::qWaitForWindowActive(&form, 5000);
    TJourney j(form, shots);
    j.TolerateFailedTransfer = args.contains(QStringLiteral("--tolerate-failed-transfer"));
    int rc = 0;
    try {
        if (firstStart)
            j.FirstStart(value(QStringLiteral("--name"), QStringLiteral("Hoffmann, Jens")),
                         value(QStringLiteral("--company"), QStringLiteral("Elektro Hoffmann GmbH")));
        if (walk)
            j.Walk();
        if (journey) {
            j.OpenOrder(kFirstOrder, !shots.isEmpty());
            j.FillFirstScreen(kFirstOrder.Order, TJourney::TFill::Everything, !shots.isEmpty());
            j.FillServices(kFirstOrder.Order, true);
            j.SignAndFinish(kFirstOrder.Order, !shots.isEmpty());
            j.Transfer(QStringLiteral("first"));
            j.Transfer(QStringLiteral("second"));
        }
        if (camera) {
            j.OpenOrder(kMeterOrder, false, 1000);
            // The details first: the order screen is built anew on the way back,
            // and a number scanned before would be gone with the unsaved screen.
            j.TakePhoto(kMeterOrder.Order, 2060, 60, !shots.isEmpty());
            j.ShareMeterPhoto(kMeterOrder.Order, !shots.isEmpty());
            j.ScanMeterNumber(kMeterOrder.Order, !shots.isEmpty());
            j.FinishMeterExchange(kMeterOrder.Order);
            j.Transfer(QStringLiteral("camera"));
        }
        if (cameraScan) {
            j.OpenOrder(kMeterOrder, false, 1000);
            j.ScanMeterNumber(kMeterOrder.Order, !shots.isEmpty());
        }
        if (details)
            j.Details(!shots.isEmpty());
        if (dataPath)
            j.DataPath();
        if (midOrder) {
            j.OpenOrder(kSecondOrder, false);
            j.FillFirstScreen(kSecondOrder.Order, TJourney::TFill::Some, false);
            Emit(QStringLiteral("MID-ORDER order=%1 mask=%2").arg(kSecondOrder.Order).arg(j.T.App().Mask.load()));
            for (;;) // the test kills the process here
                QTest::qWait(1000);
        }
        if (transferOnly) {
            if (j.WaitFirstScreen())
                j.KillRound(99998, TJourney::TKillOrders());
            else
                j.Transfer(QStringLiteral("only"));
        }
        if (killRound || killFinal) {
            TJourney::TKillOrders orders;
            const QStringList o = value(QStringLiteral("--orders"), QString()).split(QLatin1Char(','));
            orders.First = o.value(0).toInt();
            orders.Count = o.value(1).toInt();
            orders.PerStreet = qMax(1, o.value(2).toInt());
            const int round = value(QStringLiteral("--kill-round"), QStringLiteral("0")).toInt();
            if (!j.KillRound(killFinal ? 99999 : round, orders)) {
                Emit(QStringLiteral("NO-ORDER-LEFT"));
                j.Transfer(QStringLiteral("no-order"));
            }
            if (killFinal)
                j.Transfer(QStringLiteral("final"));
        }
        if (soakRound || soakFinal) {
            const auto ordersOf = [&](const QString& key, bool meter) {
                TJourney::TKillOrders orders;
                const QStringList o = value(key, QString()).split(QLatin1Char(','));
                orders.First = o.value(0).toInt();
                orders.Count = o.value(1).toInt();
                orders.PerStreet = qMax(1, o.value(2).toInt());
                orders.Meter = meter;
                return orders;
            };
            const TJourney::TKillOrders faults = ordersOf(QStringLiteral("--orders"), false);
            const TJourney::TKillOrders meters = ordersOf(QStringLiteral("--meter-orders"), true);
            // --plan KIND,PHOTOS,POSITION,FINISH,TRANSFER: meter|fault, 0..2, 0|1, 0|1, 0|1
            const QStringList p = value(QStringLiteral("--plan"), QStringLiteral("fault,0,0,1,1")).split(QLatin1Char(','));
            TJourney::TSoakPlan plan;
            plan.Meter = p.value(0) == QLatin1String("meter");
            plan.Photos = qBound(0, p.value(1).toInt(), 2);
            plan.Position = p.value(2) == QLatin1String("1");
            plan.Finish = soakFinal || p.value(3) != QLatin1String("0");
            plan.TransferAfter = p.value(4) != QLatin1String("0");
            const int round = value(QStringLiteral("--soak-round"), QStringLiteral("0")).toInt();
            if (soakFinal) {
                // Finishes a resumed order, then transfers until everything went out.
                j.RefuseSetupScreen();
                if (j.WaitFirstScreen())
                    j.SoakRound(99999, faults, meters, plan);
                for (int i = 0; i < 3; ++i)
                    j.Transfer(QStringLiteral("final"));
            } else if (!j.SoakRound(round, faults, meters, plan)) {
                Emit(QStringLiteral("NO-ORDER-LEFT"));
                j.Transfer(QStringLiteral("no-order"));
            }
        }
        if (secondStart)
            j.SecondStart(args.contains(QStringLiteral("--follow-advice")));
        if (geocodeSeconds > 0) {
            j.Geocode(geocodeSeconds, args.contains(QStringLiteral("--until-done")), !shots.isEmpty());
            j.Transfer(QStringLiteral("after-geocoding"));
        }
        if (resume) {
            j.WaitOrderScreen(kSecondOrder.Order, 120000);
            Emit(QStringLiteral("RESUMED order=%1 application=%2 code=%3")
                     .arg(j.T.App().MOrder.load())
                     .arg(j.T.App().Application.load())
                     .arg(ItemWidget<TEditListBoxItem>(j.T, 3200)->Edit->text()));
            j.FillFirstScreen(kSecondOrder.Order, TJourney::TFill::AsShown, false);
            j.FillServices(kSecondOrder.Order, false);
            j.SignAndFinish(kSecondOrder.Order, false);
            j.Transfer(QStringLiteral("after-resume"));
        }
    } catch (const TJourneyError& e) {
        std::fprintf(stderr, "journey failed: %s\n", e.what());
        j.T.DumpScreen();
        try {
            j.T.Screenshot(QStringLiteral("failure"));
        } catch (const TJourneyError& shot) {
            std::fprintf(stderr, "journey: %s\n", shot.what()); // saved all the same
        }
        rc = 1;
    }
    Emit(QStringLiteral("CLOSING"));
    form.close(); // a clean end: marks the run as ended and saves
    Emit(rc == 0 ? QStringLiteral("JOURNEY-DONE") : QStringLiteral("JOURNEY-FAILED"));
    return rc;
}

} // namespace

int main(int argc, char* argv[]) {
    PrepareGraphicsBeforeApplication(); // as the program does (app/main.cpp)
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TamberMobile"));
    return Run(QApplication::arguments());
}
