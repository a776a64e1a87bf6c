#pragma once
// TControlObject: one object per screen element of a definition. It keeps the
// element's parameter lines, creates and configures its widget (descendants),
// loads the element's value from the order data or the system values and, when
// the screen is executed, collects, validates and stores the entered value.
//
// The screen engine drives every object in this order per definition row:
// SetParams, SetParentControl, SetValue, SetControlProperties(nullptr, ""); and
// ExecControl when the screen is executed. All on the user-interface thread.
#include "widgets/widgettags.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

class QAction;
class TMAppObject;
class TMobileDB;
class TSQLQuery;
class TRectangle;
class TStyleImage;
class TDefaultEdit;

class TControlObject : public QObject {
    Q_OBJECT
public:
    explicit TControlObject(QObject* parent = nullptr);
    ~TControlObject() override;

    const QString TrueFlag = QStringLiteral("1");
    const QString FalseFlag = QStringLiteral("0");
    QString sControlType; // key prefix of the class's main inner widget ("SignumBox" for signatures)
    const QString sLabel = QStringLiteral("Label");
    const QString sEdit = QStringLiteral("Edit");
    const QString sFont = QStringLiteral("Font");
    const QString sSize = QStringLiteral("Size");
    const QString sColor = QStringLiteral("Color");

    QPointer<QWidget> Control;    // the widget; null for the base class (CType 0..99)
    QStringList Params;           // "Key=Value" lines
    QStringList Values;           // after collection exactly five lines
    int DType = 0;                // 0 none, > 0 MData data type, < 0 negated SysData id
    bool CanHide = true;          // false with NoHide=1
    TMobileDB* DB = nullptr;      // database of the last SQL value of a parameter
    std::unique_ptr<TSQLQuery> Q; // rows of the last SQL value of a parameter
    TMAppObject* MAppObject = nullptr;
    int CType = 0;
    bool CanExecute = false; // only ever goes from false to true

    // Screen-wide: an item edit has taken the focus since the screen was built
    // (the Return key then submits the screen). Cleared by every build; memo
    // items clear it when they are created. The one flag for all classes.
    static inline bool EditEntered = false;

    // Where a control object being created puts its widget. The screen engine names
    // the element's final container while it creates the object, so the widget is
    // created in place instead of as a window of its own that is moved there (which
    // resolves its font against a screen and its font and palette twice). nullptr
    // (the default): the widget is created without parent, as before.
    static QWidget* NewWidgetParent() { return NewWidgetParent_; }
    class TNewWidgetParentScope {
    public:
        explicit TNewWidgetParentScope(QWidget* parent) : Previous(NewWidgetParent_) { NewWidgetParent_ = parent; }
        ~TNewWidgetParentScope() { NewWidgetParent_ = Previous; }
        TNewWidgetParentScope(const TNewWidgetParentScope&) = delete;
        TNewWidgetParentScope& operator=(const TNewWidgetParentScope&) = delete;

    private:
        QWidget* Previous;
    };

    // ---- parameters
    // Replaces the build-time placeholders (#Mask#, #MOrder#, ...) and stores the lines.
    virtual void SetParams(const QString& controlParams);
    void SetParams(const QStringList& controlParams);
    // The resolved value of a key: line breaks, #GlobalValueN#, #SysDataN#, in
    // ExecControlMode #CValueN#, and an SQL value run on its database.
    QString GetParam(const QString& paramName, bool execControlMode = false);
    // The raw value of a key (no resolution).
    QString ParamText(const QString& paramName) const;
    void SetParam(const QString& paramName, const QString& paramValue);
    // Integer value of a key, def when absent or not numeric.
    int ParamInt(const QString& paramName, int def);

    QWidget* GetControl() const { return Control; }

    // ---- structure and visibility
    virtual void SetParentControl(TControlObject* parentControlObject);
    virtual void Show();
    virtual void Hide();
    virtual void HideIfPossible();

    // ---- widget configuration
    virtual void SetControlProperties(QWidget* aControl, const QString& paramPraefix);
    static quint32 GetColor(const QString& colorList);
    void SetTextProperties(QWidget* aControl, const QString& paramPraefix, bool fromQuery);
    void SetBackgroundColor(TRectangle* aRectangle, const QString& paramPraefix);
    void SetStyleImage(TStyleImage* aImage, const QString& paramPraefix, bool fromQuery);
    void SetEditProperties(TDefaultEdit* aEdit);

    // ---- values
    virtual QString GetValue();
    virtual void SetValue(int dataType);
    void LoadValues(const QString& paramName = QStringLiteral("Values"));
    QString GetStoredValue(int dType);
    // Collects, validates and stores; the value, or empty when nothing was stored.
    virtual QString ExecControl(bool& validationOk);

    // The column of the current row of Q by name ("" when DB is unset, Q closed or no such column).
    QString QueryColumn(const QString& columnName) const;
    // True when Q holds the open result of the last SQL value.
    bool QueryOpen() const;

    // The object of a widget (through its tag object), or nullptr.
    static TControlObject* FromWidget(const QObject* widget);

    // Runs a statement on the work database with CValue placeholders written as
    // quoted literals of copies of the values (the values themselves stay unquoted).
    bool RunSQLAfter(const QString& statement);

protected:
    virtual void CollectValues();
    virtual void SetAction(QWidget* aControl, const QString& actionName);
    virtual void SetOffsets();

    // Makes w the object's widget (owned until it gets a parent).
    void SetControl(QWidget* w);

public:
    // The widget into which children of an element go: a panel's, popup's or tab
    // item's background rectangle, else the widget itself.
    static QWidget* ChildContainer(QWidget* parentWidget);
    // True when placing child inside container would make the child its own
    // ancestor (container is the child or lies inside it): such a move is refused.
    static bool WouldLoop(const QWidget* child, const QWidget* container);
    // Text of any text widget of the kit (label, buttons, edit, memo); setters show an ampersand once.
    static QString WidgetText(const QWidget* w);
    static void SetWidgetText(QWidget* w, const QString& text);

private:
    static inline thread_local QWidget* NewWidgetParent_ = nullptr;
    QString RunSqlValue(QChar database, const QString& statement, const QString& fallback);
    TMobileDB* QDb_ = nullptr; // the database Q was created on
};

// ---- Program-wide action registry: the form registers the holder of its actions
// ("NextFormActn", ...); buttons find them by name.

void SetActionRegistry(QObject* actionHolder);
// The action named name + "Actn" (case-insensitive), or nullptr.
QAction* FindAction(const QString& name);
// The widget an action runs for: ActionTarget/SetActionTarget of widgets/widgettags.h.
// Connects a button's click to the action with the button as target (the caption
// is kept). A null action removes the link.
void LinkButtonAction(QWidget* button, QAction* action);
