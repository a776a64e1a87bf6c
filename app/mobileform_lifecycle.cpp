// Main form: creation, start states, window and scale, messages, keys and exit.
#include "app/mobileform.h"
#include "app/setupscreens.h"
#include "app/transferstatus.h"

#include "app/windowgeometry.h"
#include "controls/containerobjects.h"
#include "controls/controlfactory.h"
#include "controls/controlobject.h"
#include "controls/listboxobject.h"
#include "core/importcheck.h"
#include "core/mappobject.h"
#include "core/sleeper.h"
#include "data/mobiledb.h"
#include "net/httpnetclient.h"
#include "widgets/containers.h"
#include "widgets/defaultedit.h"
#include "widgets/defaultlabel.h"
#include "widgets/messagepopup.h"
#include "widgets/screenlocale.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kTitle = QStringLiteral("Tamber Mobile");
// The portal's wait before every screen operation (SysData 46) is kept within this
// bound: a huge value would leave the screen blank for days.
constexpr int kMaxThreadWaitTime = 5000;

// SIGTERM and SIGINT end the program as closing the window does: the handler only
// writes a byte to a socket pair that the user-interface thread watches.
int gSignalFd[2] = {-1, -1};

// Set by the handler, cleared when the user-interface thread has taken the signal.
volatile sig_atomic_t gSignalPending = 0;

void onExitSignal(int sig) {
    if (gSignalPending) {
        // The user-interface thread has not taken the first signal: it is stuck, so
        // the second one ends the process the default way.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    gSignalPending = 1;
    const char b = 1;
    if (gSignalFd[0] >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(gSignalFd[0], &b, 1);
    }
}

// The work database's SysData 133 before anything is opened (empty when the file is missing).
QString PeekWindowMode(const QString& dataDir) {
    const QString work = dataDir + QStringLiteral("work.sdb");
    if (!QFile::exists(work))
        return QString();
    TMobileDB db(work);
    if (!db.Connect())
        return QString();
    const QString v = db.ExecSQLScalar(QStringLiteral("SELECT SysValue FROM SysData WHERE Id=133"));
    db.Disconnect();
    return v;
}

bool ImportShowsStartScreen(TMAppObject& app) {
    std::lock_guard guard(*app.DB1);
    return app.DB1->EnsureConnected() && ImportCheck::HasStartScreen(*app.DB1);
}

} // namespace

QString TDefaultMobileForm::AlreadyRunningTitle() {
    return QStringLiteral("Tamber Mobile läuft bereits!");
}

QString TDefaultMobileForm::AlreadyRunningText() {
    return QStringLiteral("Das Programm ist auf diesem Gerät schon geöffnet. Bitte arbeiten Sie im bereits geöffneten "
                          "Fenster weiter. Dieses zweite Fenster ändert nichts an Ihren Daten und kann geschlossen "
                          "werden.");
}

TDefaultMobileForm::TDefaultMobileForm(const TFormOptions& options, QWidget* parent) : QWidget(parent) {
    FormCreate(options);
}

TDefaultMobileForm::~TDefaultMobileForm() {
    FormDestroy();
}

void TDefaultMobileForm::FormCreate(const TFormOptions& options) {
    setWindowTitle(kTitle);
    ShowWindow_ = options.ShowWindow;
    RegisterStandardControlClasses();
    RegisterListControlClasses();

    // The screen is built on FormBackground, shown through a view that scales it.
    Scene_ = new QGraphicsScene(this);
    View_ = new QGraphicsView(Scene_, this);
    View_->setFrameShape(QFrame::NoFrame);
    View_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    View_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    View_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    View_->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(View_);
    auto* background = new TRectangle();
    background->SetFillColor(Qt::white);
    background->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    FormBackground_ = background;
    // Every widget of a screen speaks German, whatever the machine's locale.
    UseScreenLocale(FormBackground_);
    InstallScreenTranslations();
    FormBackground_->resize(360, 615);
    Proxy_ = Scene_->addWidget(FormBackground_);
    Proxy_->setPos(0, 0);

    ScrollPosList_.clear();
    MessagePopup_ = new TMessagePopup(FormBackground_);
    MessagePopup_->SetPlacementTarget(FormBackground_);
    MessagePopup_->SetPlacement(TPlacement::Center);
    MessagePopup_->hide();
    TransferStatus_ = new TTransferStatus(FormBackground_);
    CurrentPopupObject_ = nullptr;

    MAppObject_ = std::make_unique<TMAppObject>(options.DataDir);
    if (options.Sleeper)
        MAppObject_->SetSleeper(options.Sleeper);
    MAppObject_->SetFormHost(this);
    // A second instance on the same data folder names none of its files.
    if (MAppObject_->OwnsDataFolder()) {
        MAppObject_->DB0->SetDataSource(MAppObject_->DBDataPath + QStringLiteral("work.sdb"));
        MAppObject_->DB1->SetDataSource(MAppObject_->DBDataPath + QStringLiteral("import.sdb"));
    }

    CreateActions();
    SetActionRegistry(ActionList1_);

    PhotoFromSpeechCmd_ = false;
    ScrollPos_ = 0;
    HasScrolled_ = false;
    ThreadWaitTime_ = 20;
    NextFormActionIsRunning_ = false;

    if (ShowWindow_) {
        if (MAppObject_->OwnsDataFolder() && PeekWindowMode(MAppObject_->DBDataPath) == QLatin1String("1")) {
            resize(360, 615);
            setWindowState(Qt::WindowMaximized);
        } else {
            setWindowFlag(Qt::FramelessWindowHint, false);
            const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                                  : QRect(0, 0, 1280, 1024);
            const TWindowFit fit = FitWindow(1.0, screen.width(), screen.height());
            setGeometry(fit.Geometry);
        }
    } else {
        resize(360, 615);
    }
    // The application-wide filter also sees the view's viewport resizes (see eventFilter).
    qApp->installEventFilter(this);
    SetupSignalExit();
    LayoutBackground();

    // The setup screens, the order list and the configuration list.
    SetupScreens::InstallBuiltInScreens(*this);
    InitSpeech(); // only with a speech recogniser
    if (options.StartApp)
        InitApp(127);
}

void TDefaultMobileForm::SetupSignalExit() {
    if (gSignalFd[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalFd) != 0) {
        gSignalFd[0] = gSignalFd[1] = -1;
        return;
    }
    SignalNotifier_ = new QSocketNotifier(gSignalFd[1], QSocketNotifier::Read, this);
    connect(SignalNotifier_, &QSocketNotifier::activated, this, [this] {
        char b = 0;
        [[maybe_unused]] const ssize_t n = ::read(gSignalFd[1], &b, 1);
        gSignalPending = 0;
        // Requests to the outside (portal, geocoder) end at once: the program's
        // end does not wait for a slow or trickling peer.
        THTTPNetClient::AbortAllRequests();
        // A build that lets events through (a long list fill) still holds its
        // elements: the form closes right after that operation instead of under it.
        if (OperationRunning_)
            PostScreenOperation(0, [this] { close(); });
        else
            close();
    });
    struct sigaction sa = {};
    sa.sa_handler = onExitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

void TDefaultMobileForm::closeEvent(QCloseEvent* event) {
    FormDestroy();
    event->accept();
}

void TDefaultMobileForm::FormDestroy() {
    if (Destroyed_)
        return;
    Destroyed_ = true;
    qApp->removeEventFilter(this);
    FreeDeviceCamera();
    ClosePopup();
    if (MAppObject_ && MAppObject_->OwnsDataFolder()) {
        try {
            MAppObject_->WaitForDataTransferFinish();
            if (QFile::exists(MAppObject_->DBDataPath + QStringLiteral("work.sdb"))) {
                MAppObject_->SetSysValue(107, QString());
                MAppObject_->DataSave(false, false);
            }
        } catch (...) {
        }
    }
    if (FormBackground_)
        FormBackground_->setVisible(false);
    if (MAppObject_) {
        TControlList& list = MAppObject_->ControlList;
        for (int i = 0; i < list.Count(); ++i) {
            try {
                delete list.Object(i);
            } catch (...) {
            }
            list.SetObject(i, nullptr);
        }
        list.Clear();
        MAppObject_->SetFormHost(nullptr);
    }
    SetActionRegistry(nullptr);
    MAppObject_.reset();
    if (SignalNotifier_) {
        SignalNotifier_->setEnabled(false);
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
    }
}

// ---------------------------------------------------------------- start-up

void TDefaultMobileForm::InitApp(int mode) {
    if (!MAppObject_)
        return;
    if (!MAppObject_->OwnsDataFolder()) {
        // Another instance works on this data folder: say so and touch nothing.
        ShowPlaceholder(AlreadyRunningTitle(), AlreadyRunningText());
        return;
    }
    int state = 1 + MAppObject_->InitDB();
    if (state == 5 && !ImportShowsStartScreen(*MAppObject_)) {
        // An import whose start screen cannot be built would leave an empty window
        // without any way out: the setup screen for a new data transfer instead.
        state = 4;
    }
    if (state >= 1 && state <= 4) {
        SetFormByThread(state, true);
        return;
    }
    try {
        if (mode < 2047) {
            Scale = ScaleFromSysValue(MAppObject_->GetSysValue(125));
            ApplyScale(false);
        }
        bool ok = false;
        const int wait = MAppObject_->GetSysValue(46).trimmed().toInt(&ok);
        if (ok)
            ThreadWaitTime_ = std::clamp(wait, 0, kMaxThreadWaitTime);
        SetFormByThread(0, false);
        if (MAppObject_->GetSysValue(108) == QLatin1String("1") && MAppObject_->MOrder == 0) {
            QPointer<TDefaultMobileForm> self(this);
            MAppObject_->OnTransferCompleteProc.Set([self](int type, bool init) {
                if (self)
                    self->SetFormByThread(type, init);
            });
            MAppObject_->ExecuteTask(999);
        }
    } catch (...) {
    }
}

// ---------------------------------------------------------------- window and scale

void TDefaultMobileForm::LayoutBackground() {
    if (!View_ || !FormBackground_)
        return;
    const double s = Scale > 0 ? Scale : 1.0;
    View_->setTransform(QTransform::fromScale(s, s));
    // The view has no frame or scroll bars: its viewport is the visible area. Before the
    // first layout pass the viewport still has its default size; the form's size is the
    // better guess then, and the viewport's resize lays out again once it is known.
    QSize vp = View_->viewport()->size();
    if (!View_->isVisible() || vp.width() <= 0 || vp.height() <= 0)
        vp = size();
    const int w = vp.width() > 0 ? static_cast<int>(vp.width() / s) : 360;
    const int h = vp.height() > 0 ? static_cast<int>(vp.height() / s) : 615;
    // The proxy owns the embedded widget's geometry.
    Proxy_->setMinimumSize(w, h);
    Proxy_->setMaximumSize(w, h);
    Proxy_->setGeometry(QRectF(0, 0, w, h));
    Scene_->setSceneRect(0, 0, w, h);
}

void TDefaultMobileForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutBackground();
    EnsureFocusVisible();
}

void TDefaultMobileForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    LayoutBackground();
}

void TDefaultMobileForm::ApplyScale(bool showMsg) {
    const double current = View_ ? View_->transform().m11() : 1.0;
    if (Scale != current) {
        Scale = ClampScale(Scale);
        const bool maximised = MAppObject_ && MAppObject_->GetSysValue(133) == QLatin1String("1");
        if (!maximised && ShowWindow_) {
            const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                                  : QRect(0, 0, 1280, 1024);
            const TWindowFit fit = FitWindow(Scale, screen.width(), screen.height());
            Scale = fit.Scale;
            setGeometry(fit.Geometry);
        } else if (maximised && ShowWindow_) {
            hide();
            setWindowState(Qt::WindowNoState);
            setWindowState(Qt::WindowMaximized);
            show();
        } else {
            resize(static_cast<int>(Scale * 360) + 1, static_cast<int>(Scale * 615));
        }
        LayoutBackground();
    }
    if (showMsg && MAppObject_) {
        MAppObject_->SetSysValue(125, ScaleSysValue(Scale));
        MAppObject_->ShowInfoMsg(QStringLiteral("Anzeigegröße: %1%").arg(ScalePercent(Scale)));
    }
}

// ---------------------------------------------------------------- messages

void TDefaultMobileForm::ShowPopupMessage(const QString& msg, bool longDuration) {
    // Any thread: the display happens on the user-interface thread; the caller does not wait.
    QPointer<TDefaultMobileForm> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, msg, longDuration] {
            if (self)
                self->ShowPopupMessageNow(msg, longDuration);
        },
        Qt::QueuedConnection);
}

void TDefaultMobileForm::ShowTransferProgress(const TTransferProgress& progress) {
    // Any thread: shown on the user-interface thread; the transfer does not wait.
    QPointer<TDefaultMobileForm> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, progress] {
            if (self && self->TransferStatus_)
                self->TransferStatus_->Show(progress);
        },
        Qt::QueuedConnection);
}

void TDefaultMobileForm::ShowPopupMessageNow(const QString& msg, bool longDuration) {
    if (!MessagePopup_)
        return;
    MessagePopup_->raise();
    if (longDuration) {
        MessagePopup_->SetDuration(5);
        MessagePopup_->ShowErrorMsg(msg);
    } else {
        MessagePopup_->SetDuration(3);
        MessagePopup_->ShowInfoMsg(msg);
    }
}

void TDefaultMobileForm::ShowExceptionMsg(const QString& moduleName, const QString& what) {
    if (MAppObject_)
        MAppObject_->ShowErrorMsg(QStringLiteral("Unbehandelte Ausnahme im Modul %1: %2").arg(moduleName, what));
}

void TDefaultMobileForm::SetEditText(TDefaultEdit* edit, const QString& text) {
    if (edit)
        edit->SetText(text);
}

std::optional<QList<TServiceEntry>> TDefaultMobileForm::CheckedServiceItems(TControlObject* listBoxObject) {
    return TListBoxObject::CheckedServiceItems(listBoxObject);
}

void TDefaultMobileForm::ClosePopup() {
    if (TPopupObject* popup = CurrentPopupObject()) {
        popup->Hide();
        CurrentPopupObject_ = nullptr;
    }
}

// ---------------------------------------------------------------- databases

void TDefaultMobileForm::OpenOrCloseDBs(bool status) {
    if (!MAppObject_)
        return;
    try {
        TMobileDB* db0 = MAppObject_->DB0.get();
        TMobileDB* db1 = MAppObject_->DB1.get();
        if (status) {
            if (!db0->Connected() && QFile::exists(db0->DataSource()))
                db0->Connect();
            if (!db1->Connected() && QFile::exists(db1->DataSource()))
                db1->Connect();
        } else {
            // The work database stays open while the operation committed nothing but the
            // life-cycle mark: nothing waits for a sync, and the next operation neither
            // reopens it nor restarts its log (each restart and checkpoint costs syncs).
            // Anything else committed is made durable here by the disconnect's checkpoint.
            // The import database likewise stays open while nothing was written to it:
            // the next screen then neither reopens it nor reads its schema again.
            // Whoever copies, moves or replaces either file disconnects it first.
            if (db0->Connected() && db0->HasDurableCommits())
                db0->Disconnect();
            if (db1->Connected()) {
                if (db1->QApp)
                    db1->QApp->Close();
                if (db1->HasDurableCommits())
                    db1->Disconnect();
            }
        }
    } catch (...) {
    }
}

// ---------------------------------------------------------------- keys

bool TDefaultMobileForm::FormKeyUp(int key) {
    try {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (TControlObject::EditEntered) {
                ButtonClick(3102, 2900);
                return true;
            }
        } else if (key == Qt::Key_Back || key == Qt::Key_Escape) {
            // No on-screen keyboard on this platform: the key is consumed here and the
            // back navigation runs through the action.
            if (QAction* back = Action(QStringLiteral("PreviousFormActn")))
                back->trigger();
            return true;
        }
    } catch (...) {
    }
    return false;
}

bool TDefaultMobileForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && View_ && watched == View_->viewport()) {
        // The layout gives the view its size only after the form's own resize.
        LayoutBackground();
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress) {
        // A key pressed inside a drop-down list (a combo box's list, a date
        // picker) belongs to that list: it closes or chooses there and its
        // release, which then arrives at the form, must not also go back or submit.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && (QApplication::activePopupWidget() || w->window()->windowType() == Qt::Popup))
            PopupKeys_.insert(static_cast<QKeyEvent*>(event)->key());
    }
    if (event->type() == QEvent::KeyRelease) {
        auto* ke = static_cast<QKeyEvent*>(event);
        if (!ke->isAutoRepeat() && PopupKeys_.remove(ke->key()))
            return true; // the drop-down list has had this key
        auto* w = qobject_cast<QWidget*>(watched);
        const bool ours = w && (w == this || isAncestorOf(w) || (FormBackground_ && FormBackground_->isAncestorOf(w)) ||
                                w == FormBackground_);
        if (ours && !ke->isAutoRepeat()) {
            if (FormKeyUp(ke->key()))
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
