#pragma once
// What the application core needs of the screen. The core links no widgets: the
// main form implements this interface and hands itself to TMAppObject::SetFormHost.
#include <QList>
#include <QString>
#include <optional>

class TControlObject; // controls/controlobject.h
class TDefaultEdit;   // widgets/defaultedit.h

// One checked check item of a services list box (SetServices).
struct TServiceEntry {
    int Tag = 0;      // the item's tag (the service item number)
    QString Quantity; // the text of the item's edit, as typed
    QString Memo;     // the text of the item's memo, empty without memo
};

// Where a running transfer cycle stands, for the display.
struct TTransferProgress {
    QString Stage;         // "Sende Foto 3 von 12", "Empfange neue Daten"
    int Done = 0;          // steps of the cycle done ...
    int Total = 0;         // ... of this many (0: no count known yet)
    int Item = 0;          // within the stage: file Item of Items ("Sende Foto 3 von 12")
    int Items = 0;
    bool Finished = false; // the cycle ended: Result says what happened
    bool Ok = true;        // every step succeeded
    QString Result;        // "2 Aufträge, 12 Fotos gesendet", or which step failed
};

class IFormHost {
public:
    virtual ~IFormHost() = default;

    // Shows a transient message: information for 3 s, or (LongDuration) an error
    // for 5 s. Callable from any thread; the display is moved to the
    // user-interface thread and the call returns without waiting for it.
    virtual void ShowPopupMessage(const QString& msg, bool longDuration) = 0;

    // Requests a rebuild of the current screen (the form's SetFormByThread).
    // Callable from any thread; the build runs later on the user-interface thread.
    virtual void SetFormByThread(int type, bool initMode) = 0;

    // Puts text into an edit widget (the scan target). Called on the
    // user-interface thread.
    virtual void SetEditText(TDefaultEdit* edit, const QString& text) = 0;

    // The checked check items of a list box object, in list order. nullopt when
    // the object is not a list box object showing the program's list box.
    // Called on the user-interface thread.
    virtual std::optional<QList<TServiceEntry>> CheckedServiceItems(TControlObject* listBoxObject) = 0;

    // Progress and result of a transfer cycle. Called on the transfer's thread; the
    // display is moved to the user-interface thread and the call returns at once.
    virtual void ShowTransferProgress(const TTransferProgress& progress) { (void)progress; }
};
