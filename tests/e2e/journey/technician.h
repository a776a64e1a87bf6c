#pragma once
// TTechnician drives the real main form the way a person does: it waits for the
// screens the form builds, finds the elements of a screen through the control
// registry (by CType), and taps, types and draws on the visible widgets with
// synthetic mouse and key events. A tap goes to the widget that is really at that
// spot of the screen (hit test on the form's background), so an element covered
// by another widget cannot be tapped.
//
// Every step either succeeds or throws TJourneyError with what was expected and
// what the screen showed; the journey's main turns that into a failing exit code.
#include <QPoint>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

class QWidget;
class TDefaultMobileForm;
class TMAppObject;
class TControlObject;
class TListBoxObject;
class TListBoxItemObject;
class TDefaultListBox;
class TDefaultListBoxItem;
class TClickListBoxItem;

class TJourneyError : public std::runtime_error {
public:
    explicit TJourneyError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

class TTechnician {
public:
    TTechnician(TDefaultMobileForm& form, QString screenshotDir);

    // ---- waiting (event loop runs meanwhile; throws after the deadline)
    void WaitFor(const QString& what, const std::function<bool()>& condition, int timeoutMs = 60000);
    // The form is idle: no screen operation queued or running, no navigation under way.
    bool Idle() const;
    void WaitIdle(int timeoutMs = 60000);
    // Runs the event loop for a while (lets animations and deferred steps run).
    void Pause(int ms);

    // ---- what the screen shows
    TMAppObject& App() const;
    TListBoxObject* MainList() const; // element 2900, nullptr when absent
    TListBoxItemObject* Item(int cType) const;
    // The visible item object of the main list with that CType, waiting for it.
    TListBoxItemObject* WaitItem(int cType, int timeoutMs = 60000);
    // The main text of an item object (text and click items), empty otherwise.
    QString ItemText(int cType) const;
    // Setup screen type by its title (1..4), 0 when no setup screen is shown.
    int SetupType() const;
    // The start screen of the scenario is shown (its menu with the order list entry).
    bool OnStartScreen() const;
    // Generated click item of the main list whose right button carries that tag text.
    TClickListBoxItem* ClickItemByTag(const QString& tag) const;
    QStringList ClickItemTags() const;
    // Texts of the messages shown so far (oldest first).
    const QStringList& Messages() const { return Messages_; }

    // ---- acting
    // Taps the spot `pos` of `target` (its centre when null).
    void Tap(QWidget* target, QPoint pos = QPoint());
    void TapButton(int cType);                   // a button element of the screen
    void TapItemButton(TClickListBoxItem* item); // the right (arrow) button of a click item
    void TapItem(int cType);                     // the right button of a click item object
    // The back key (Escape), pressed on the focused field or the screen.
    void PressBack();
    // Input through the X server (xdotool), as a person's finger and keys arrive:
    // a click at the widget's centre on the screen, a key by its X name ("Escape").
    void XTap(QWidget* target);
    void XKey(const QString& keysym);
    // Clears a line edit or memo and types text into it.
    void TypeInto(QWidget* field, const QString& text);
    void DrawStrokes(QWidget* pad, const QList<QList<QPointF>>& strokes);
    // Scrolls the main list so that the item is in view (as a swipe would).
    void BringIntoView(TDefaultListBoxItem* item);

    // ---- screenshots from the X server (no-op without a folder)
    // The picture of the form's window as the X server shows it (import -window
    // root, cropped), with the screen's title as the client shows it and the
    // areas that must not be blank: the title and the content (the shown page of
    // the page set, else the main list, else the web view, else the whole form).
    struct TXShot {
        QImage Picture;
        QString Title;
        QRect TitleArea, ContentArea; // in the picture
        QString Error;                // the picture could not be taken
    };
    TXShot TakeXShot() const;
    // Takes the picture once the screen has settled, checks it (a title drawn,
    // the expected one when given, and a content area that is not blank) and saves
    // it as DIR/<name>.png. A failing check throws after saving the picture.
    void Screenshot(const QString& name, const QString& expectedTitle = QString());
    void Screenshot(const QString& name, const TXShot& taken, const QString& expectedTitle = QString());
    // The checks of Screenshot without saving: empty when the picture shows the screen.
    static QString CheckXShot(const TXShot& shot, const QString& expectedTitle);
    // Maps a widget of the form to the window's coordinates (through the view's scale).
    QRect WindowRect(const QWidget* w) const;

    void Log(const QString& line) const;
    // The visible widgets of the screen with their tags and geometry (for failure reports).
    void DumpScreen() const;

private:
    TDefaultMobileForm& Form;
    QString ShotDir;
    QStringList Messages_;
};
