#pragma once
// TDefaultMobileForm: the one window of the program. It owns the application
// object and builds every screen at run time from the definition rows of the
// import database (SetForm), executes screens and navigates between them
// (NextFormAction, ExecForm, PreviousFormAction), and shows transient messages.
//
// Implementation files, one per concern:
//   mobileform_lifecycle.cpp  creation, start states, scale, messages, keys, exit
//   mobileform_build.cpp      deferred builds, SetForm, factory and registry
//   mobileform_exec.cpp       execution, command masks, history, SetTab
//   mobileform_actions.cpp    the action list and the form actions
//   mobileform_photo.cpp      camera, photo and scan actions
//   mobileform_platformactions.cpp  phone calls, other applications, share sheet,
//                            keeping the focused field in view
//   mobileform_speech.cpp     speech commands
//
// Threads: everything here runs on the user-interface thread except
// ShowPopupMessage and SetFormByThread, which any thread may call.
#include "core/formhost.h"

#include <QHash>
#include <QSet>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>

class QAction;
class QGraphicsView;
class QGraphicsScene;
class QGraphicsProxyWidget;
class QSocketNotifier;
class TMAppObject;
class TMessagePopup;
class TTransferStatus;
class TControlObject;
class TPopupObject;
class TRectangle;
class TSleeper;
class TCameraObject;

// How the form is started (the program passes the defaults; tests choose).
struct TFormOptions {
    QString DataDir;                   // empty: TAMBER_DATA_DIR or the platform's data location
    std::shared_ptr<TSleeper> Sleeper; // null: real waits
    bool StartApp = true;              // run InitApp(127) at creation
    bool ShowWindow = true;            // apply window mode and size (false for headless tests)
};

// One definition row of a screen as the engine uses it.
struct TScreenRow {
    int CType = 0;
    int DType = 0;
    QStringList Params;
    bool ParamsOk = true;
};

class TDefaultMobileForm : public QWidget, public IFormHost {
    Q_OBJECT
public:
    explicit TDefaultMobileForm(const TFormOptions& options = TFormOptions(), QWidget* parent = nullptr);
    ~TDefaultMobileForm() override;

    // ---- IFormHost
    void ShowPopupMessage(const QString& msg, bool longDuration) override;
    void ShowTransferProgress(const TTransferProgress& progress) override;
    void SetFormByThread(int type, bool initMode) override;
    void SetEditText(TDefaultEdit* edit, const QString& text) override;
    std::optional<QList<TServiceEntry>> CheckedServiceItems(TControlObject* listBoxObject) override;

    // ---- screen building
    void SetForm();
    TControlObject* GetControlObject(int cType, int parentCType);
    void HideControls(bool all);
    // ---- execution and navigation
    void NextFormAction(QAction* sender);
    void ButtonClick(int cType, int parentCType);
    void PreviousFormAction(QAction* sender);
    void ExecFormByThread(int cType, int parentCType);
    void ExecForm(int cTypeSender, int parentCTypeSender);
    bool SetTab(int newTab);
    void OpenOrCloseDBs(bool status);

    // ---- hooks for the built-in screens
    // Builds the setup screen of a start state (0..3 as InitDB's result + ... see
    // SetFormByThread with InitMode). The default shows a plain placeholder.
    using TSetupScreenBuilder = std::function<void(TDefaultMobileForm&, int type)>;
    void SetSetupScreenBuilder(TSetupScreenBuilder builder);
    // Fills a built-in list screen (120 the order list, 170 the configuration
    // list); without a handler the screen keeps what its definitions built.
    using TListScreenBuilder = std::function<void(TDefaultMobileForm&)>;
    void SetListScreenBuilder(int mask, TListScreenBuilder builder);
    // Replaces the command of a command mask (51..65, 89). The handler gets the
    // value of the executed element and may change mask and previous.
    using TMaskCommandHandler =
        std::function<void(TDefaultMobileForm&, int& mask, int& previous, const QString& value)>;
    void SetMaskCommandHandler(int mask, TMaskCommandHandler handler);

    // ---- state for the engine's helpers and tests
    TMAppObject* MAppObject() const { return MAppObject_.get(); }
    // Shown by a second start on a data folder that another instance holds.
    static QString AlreadyRunningTitle();
    static QString AlreadyRunningText();
    QWidget* FormBackground() const { return FormBackground_; }
    TMessagePopup* MessagePopup() const { return MessagePopup_; }
    TTransferStatus* TransferStatus() const { return TransferStatus_; }
    QAction* Action(const QString& name) const; // by component name ("NextFormActn")
    double Scale = 1.0;
    const QStringList& ScrollPosList() const { return ScrollPosList_; }
    int ScrollPos() const { return ScrollPos_; }
    bool NextFormActionIsRunning() const { return NextFormActionIsRunning_; }
    // The order list is built again after the back key went up one level (it then
    // shows that level as it is and opens no single group by itself); reading it
    // clears it.
    bool TakeListLevelUp() { return std::exchange(ListLevelUp_, false); }
    int ThreadWaitTime() const { return ThreadWaitTime_; }
    void SetThreadWaitTime(int ms) { ThreadWaitTime_ = ms; }
    // Allowed orientations of the current screen: bit 0 portrait, 1 landscape,
    // 2 inverted portrait, 3 inverted landscape.
    int AllowedOrientations() const { return AllowedOrientations_; }
    TPopupObject* CurrentPopupObject() const;
    // Number of screen operations waiting or running (0 when idle).
    int PendingScreenOperations() const { return PendingOps_; }
    // Definition rows of a screen (with the fallback of the definition query).
    QList<TScreenRow> ReadScreenRows(int application, int mask);
    // Scrolls the main list (element 2900) to offset / reads its offset.
    void SetMainListScroll(int offset);
    int MainListScroll();

    void InitApp(int mode);
    void ApplyScale(bool showMsg);
    void ClosePopup();
    void ShowExceptionMsg(const QString& moduleName, const QString& what);
    // Key handling as for a key release on the form (Return, back).
    bool FormKeyUp(int key);

    // ---- camera, photos and scans (mobileform_photo.cpp)
    TCameraObject* DeviceCamera() const { return DeviceCamera_; }
    // Chooses a picture of the library; empty when cancelled. The default opens a
    // file dialog of pictures.
    using TPictureChooser = std::function<QString()>;
    void SetPictureChooser(TPictureChooser chooser);
    // ---- input method (mobileform_platformactions.cpp); Bounds in form coordinates
    void FormVirtualKeyboardShown(bool keyboardVisible, const QRect& bounds);
    // The input method's keyboard appeared or went; its rectangle in screen
    // coordinates (the on-screen keyboard is a window of its own).
    void InputMethodKeyboardChanged(bool visible, const QRectF& screenRect);
    void FormVirtualKeyboardHidden(bool keyboardVisible, const QRect& bounds);
    bool HasScrolled() const { return HasScrolled_; }
    // ---- speech commands (mobileform_speech.cpp)
    // Connects the application's speech object, when it has one, to ExecSpeechCmd
    // and gives it the command phrases (lookup class 1002).
    void InitSpeech();
    void ExecSpeechCmd(const QString& aCmd);
    bool PhotoFromSpeechCmd() const { return PhotoFromSpeechCmd_; }

signals:
    // A screen was built (after AfterSetForm) with its mask.
    void ScreenBuilt(int mask);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate(const TFormOptions& options);
    void FormDestroy();
    void CreateActions();
    void AfterSetForm();
    void ExecMaskCommand(int& mask, int& previous, const QString& value);
    void LayoutBackground();
    // Runs op on the user-interface thread after delayMs, one screen operation at a time.
    void PostScreenOperation(int delayMs, std::function<void()> op);
    void RunOrQueue(std::function<void()> op);
    void ShowPlaceholder(const QString& title, const QString& text);
    void ShowPopupMessageNow(const QString& msg, bool longDuration);
    // A store of an execution failed (errorCode: the engine's result code).
    void ShowStoreFailedMsg(int errorCode);
    void SetupSignalExit();

    // form actions
    void KeyF2Action();
    void KeyF34Action(QAction* sender, double delta);
    void PopupAction(QAction* sender);
    void ChangeTabAction(QAction* sender);
    void PhoneCallAction(QAction* sender);
    void ExecAppAction(QAction* sender);
    void ShowShareSheetAction(QAction* sender);
    // mobileform_platformactions.cpp
    void CreatePlatformActions();
    void ExecPhoneCall(QAction* call);
    QWidget* FocusedField() const;
    void EnsureFocusVisible();
    QRect KeyboardBounds(const QRect& screenRect) const;
    TControlObject* GetActionControlObject(QAction* action) const;

    // camera, photos and scans (mobileform_photo.cpp)
    void CreatePhotoActions();
    void CreateDeviceCamera(TControlObject* cameraElement);
    void FreeDeviceCamera();
    void ApplicationStateChanged(Qt::ApplicationState state);
    void ScanAction(QAction* sender);
    void FotoAction(QAction* sender);
    void CameraClickAction();
    void CameraTorchAction();
    void FotoSaveAction();
    void FlipFotoAction();
    void PhotoFromLibraryAction(QAction* sender);
    void TakePhotoFromCameraAction(const QImage& image);
    void TakePhotoFromLibraryAction(const QImage& image);
    void CancelPhotoAction();
    void SavePhoto(const QImage& image, bool fromLibrary);
    bool PhotoKept_ = false; // the last SavePhoto wrote its file and stored it or holds it pending
    void AfterCameraStop(const QString& result);
    void SetCameraMode(int mode);
    void TakePhotoTypeFrom(QAction* sender);
    TCameraObject* DeviceCamera_ = nullptr;
    bool CameraAppRunning_ = false; // a result of the camera program is awaited
    bool CameraAppPhoto_ = false;   // the picture being saved is the camera program's
    TPictureChooser PictureChooser_;

    std::unique_ptr<TMAppObject> MAppObject_;
    QGraphicsScene* Scene_ = nullptr;
    QGraphicsView* View_ = nullptr;
    QGraphicsProxyWidget* Proxy_ = nullptr;
    QWidget* FormBackground_ = nullptr;
    TMessagePopup* MessagePopup_ = nullptr;
    TTransferStatus* TransferStatus_ = nullptr;
    QObject* ActionList1_ = nullptr;
    QPointer<QObject> CurrentPopupObject_; // a TPopupObject
    QWidget* Placeholder_ = nullptr;
    bool PhotoFromSpeechCmd_ = false;
    int ScrollPos_ = 0;
    bool HasScrolled_ = false;
    QStringList ScrollPosList_;
    int ThreadWaitTime_ = 20;
    bool NextFormActionIsRunning_ = false;
    int PendingBacks_ = 0;     // back presses waiting for the form to be idle
    bool ListLevelUp_ = false; // see TakeListLevelUp
    int AllowedOrientations_ = 3;
    bool ShowWindow_ = true;
    bool Destroyed_ = false;
    QSet<int> PopupKeys_; // keys pressed inside a drop-down list, until released

    // one screen operation at a time
    bool OperationRunning_ = false;
    int PendingOps_ = 0;
    QList<std::function<void()>> Waiting_;

    TSetupScreenBuilder SetupScreenBuilder_;
    QHash<int, TListScreenBuilder> ListScreenBuilders_;
    QHash<int, TMaskCommandHandler> MaskCommandHandlers_;
    QSocketNotifier* SignalNotifier_ = nullptr;
};

// The project's form class; it adds nothing.
class TMobileForm : public TDefaultMobileForm {
    Q_OBJECT
public:
    using TDefaultMobileForm::TDefaultMobileForm;
};
