#include "controls/controlobject.h"

#include "controls/controlrules.h"
#include "controls/paramlanguage.h"
#include "core/mappobject.h"
#include "data/mobiledb.h"
#include "widgets/alignlayout.h"
#include "widgets/containers.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultedit.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultmemo.h"
#include "widgets/styleimages.h"
#include "widgets/textsettings.h"
#include "widgets/widgettags.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <mutex>

using namespace ParamLang;

namespace {

// Run-time placeholder values from the application object.
class TAppLookup final : public TParamLookup {
public:
    // The application pointer is borrowed. Without an application the count is 0 and every value
    // is empty, so resolving still works.
    explicit TAppLookup(TMAppObject* app) : App(app) {}
    int GlobalValueCount() const override { return App ? App->GlobalValues.Count() : 0; }
    QString GlobalValue(int index) const override { return App ? App->GlobalValues.Get(index) : QString(); }
    QString SysValue(int id) const override { return App ? App->GetSysValue(id) : QString(); }

private:
    TMAppObject* App;
};

// A parameter name behind a prefix; without a prefix the name itself, shared instead
// of copied (a screen build looks up some twenty names per element).
QString ParamKey(const QString& prefix, const QString& name) {
    return prefix.isEmpty() ? name : prefix + name;
}

QPointer<QObject>& actionRegistry() {
    // A QPointer turns null when the holder is destroyed, so FindAction then finds nothing instead
    // of reading a dead object.
    static QPointer<QObject> holder;
    return holder;
}


} // namespace

// ---------------------------------------------------------------- life cycle

TControlObject::TControlObject(QObject* parent) : QObject(parent), Q(std::make_unique<TSQLQuery>()) {}

// Control is a QPointer: if a parent has already deleted the widget it is null here and nothing is
// deleted twice. A widget without a parent has no other owner and goes with this object.
TControlObject::~TControlObject() {
    if (Q)
        Q->Close();
    Q.reset();
    // The widget belongs to its parent once it has one.
    if (Control && !Control->parent())
        delete Control.data();
}

void TControlObject::SetControl(QWidget* w) {
    Control = w;
}

// ---------------------------------------------------------------- parameters

void TControlObject::SetParams(const QString& controlParams) {
    QString text = controlParams;
    // These values are fixed at this moment: a later change of Mask or MOrder does not reach the
    // stored lines. Global and system values, in contrast, are looked up on each GetParam. Without
    // an application the text is stored with its placeholders.
    if (MAppObject) {
        TAppPlaceholders app;
        app.Version = MAppObject->Version;
        app.License = QString::number(MAppObject->License.load());
        app.Application = MAppObject->Application;
        app.Mask = MAppObject->Mask;
        app.MDevice = MAppObject->MDevice;
        app.Employee = MAppObject->Employee;
        app.MOrder = MAppObject->MOrder;
        app.Offset1 = MAppObject->Offset1;
        app.Offset2 = MAppObject->Offset2;
        app.Language = MAppObject->Language;
        if (MAppObject->DB0)
            app.SQLNow = MAppObject->DB0->SQLNow();
        text = ApplyAppPlaceholders(text, app);
    }
    Params = SplitLines(text);
}

// One line such as "Next=#Mask#" sends the whole list through the string version; an empty list
// counts as plain.
void TControlObject::SetParams(const QStringList& controlParams) {
    // Lines without a placeholder and without line breaks are stored as they are:
    // joining, replacing and splitting them again would give the same lines.
    bool plain = controlParams.isEmpty() || !controlParams.last().isEmpty();
    for (qsizetype i = 0; plain && i < controlParams.size(); ++i) {
        const QString& line = controlParams[i];
        plain = !line.contains(QLatin1Char('#')) && !line.contains(QLatin1Char('\n')) &&
                !line.contains(QLatin1Char('\r'));
    }
    if (plain)
        Params = controlParams;
    else
        SetParams(controlParams.join(QLatin1Char('\n')));
}

QString TControlObject::ParamText(const QString& paramName) const {
    return ParamLang::Value(Params, paramName);
}

// Writes into the lines already stored, so the build-time replacement done by SetParams is not
// applied to this value.
void TControlObject::SetParam(const QString& paramName, const QString& paramValue) {
    ParamLang::SetValue(Params, paramName, paramValue);
}

int TControlObject::ParamInt(const QString& paramName, int def) {
    return ToIntDef(GetParam(paramName), def);
}

// Reading a parameter can have a side effect: an SQL value closes the previous rows of Q and runs
// a new statement. Columns of an earlier result must be read before the next SQL parameter is
// resolved. The plain-value shortcut leaves Q alone.
QString TControlObject::GetParam(const QString& paramName, bool execControlMode) {
    const QString raw = ParamLang::Value(Params, paramName);
    if (raw.isEmpty())
        return raw;
    // Most values are plain: no escaped line break, no placeholder, no SQL value.
    if (!raw.contains(QLatin1Char('#')) && !raw.contains(QLatin1Char('\\')) && !raw.startsWith(QLatin1String("SQL")))
        return raw;
    const TAppLookup lookup(MAppObject);
    // Passing Values only in execute mode is what makes the CValue placeholders available; in the
    // other mode the resolver gets a null pointer.
    const TResolved r = Resolve(raw, lookup, execControlMode ? &Values : nullptr, IsStatementKey(paramName));
    if (!r.Sql.IsSql)
        return r.Text;
    return RunSqlValue(r.Sql.Database, r.Sql.Statement, r.Text);
}

// Runs the statement and returns column 1 of its first row. The fallback is returned when there is
// no application, no database or the statement fails; a statement that succeeds without rows gives
// an empty string. The result stays open in Q for QueryColumn and LoadValues.
QString TControlObject::RunSqlValue(QChar database, const QString& statement, const QString& fallback) {
    if (Q)
        Q->Close();
    if (!MAppObject)
        return fallback;
    // "1" selects DB1, "2" selects DB3, and any other character selects DB0.
    TMobileDB* db = database == QLatin1Char('1')   ? MAppObject->DB1.get()
                    : database == QLatin1Char('2') ? MAppObject->DB3.get()
                                                   : MAppObject->DB0.get();
    if (!db)
        return fallback;
    DB = db;
    // A query object belongs to the database that created it, so it is reused only while the
    // database stays the same. QDb_ starts as null, so the query made in the constructor is
    // replaced on the first SQL value.
    if (QDb_ != db) {
        Q.reset(db->CreateDataSet());
        QDb_ = db;
    }
    // The lock is held to the end of the method, so setting the statement, running it and reading
    // the first column are one unit for other users of this lock.
    std::lock_guard guard(*db);
    db->EnsureConnected();
    db->SetSQLExecStatement(statement);
    if (!db->ExecSQL(Q.get()))
        return fallback;
    if (!Q->Active() || Q->Eof())
        return QString();
    return Q->AsString(1);
}

// DB stays null until the first SQL value finds its database, so the query made in the constructor
// never counts as open.
bool TControlObject::QueryOpen() const {
    return DB && Q && Q->Active();
}

QString TControlObject::QueryColumn(const QString& columnName) const {
    if (!QueryOpen() || Q->Eof())
        return QString();
    const int col = Q->ColumnIndex(columnName);
    // Columns count from 1, so 0 or less means there is no such name.
    if (col <= 0)
        return QString();
    return Q->AsString(col);
}

// ---------------------------------------------------------------- structure

QWidget* TControlObject::ChildContainer(QWidget* parentWidget) {
    if (auto* p = qobject_cast<TDefaultPanel*>(parentWidget))
        return p->Background;
    if (auto* p = qobject_cast<TDefaultPopup*>(parentWidget))
        return p->Background;
    if (auto* p = qobject_cast<TDefaultTabItem*>(parentWidget))
        return p->Background;
    return parentWidget;
}

// A null on either side gives false, so callers test for null themselves.
bool TControlObject::WouldLoop(const QWidget* child, const QWidget* container) {
    return child && container && (child == container || child->isAncestorOf(container));
}

// Does nothing until both objects have a widget. Qt hides a widget when its parent changes, so
// Show or SetControlProperties has to follow; the comparison with the current parent avoids a
// needless move.
void TControlObject::SetParentControl(TControlObject* parentControlObject) {
    if (!Control || !parentControlObject || !parentControlObject->Control)
        return;
    QWidget* container = ChildContainer(parentControlObject->Control);
    // A parent that already sits inside this element (a loop across screens, since
    // objects outlive their screen) would turn the widget tree into a cycle.
    if (container && Control->parentWidget() != container && !WouldLoop(Control, container))
        Control->setParent(container);
}

// A widget without a parent would open as a window of its own, so it is left hidden.
void TControlObject::Show() {
    if (Control && Control->parentWidget())
        Control->setVisible(true);
}

void TControlObject::Hide() {
    if (Control)
        Control->setVisible(false);
}

// CanHide is set from NoHide in SetControlProperties with an empty prefix; until that has run,
// hiding is allowed.
void TControlObject::HideIfPossible() {
    if (CanHide)
        Hide();
}

// Works once SetControlProperties or SetAction has set the tag object; a tag object of another
// class gives nullptr.
TControlObject* TControlObject::FromWidget(const QObject* widget) {
    return qobject_cast<TControlObject*>(WidgetTagObject(widget));
}

// ---------------------------------------------------------------- widget configuration

quint32 TControlObject::GetColor(const QString& colorList) {
    // The leading :: selects the global function; without it the method would call itself without
    // end.
    return ::GetColor(colorList);
}

void TControlObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    QWidget* a = aControl ? aControl : Control.data();
    if (!a)
        return;
    SetWidgetTag(a, CType);
    SetWidgetTagObject(a, this);
    const QString& p = paramPraefix;
    if (p.isEmpty()) {
        CanHide = GetParam(QStringLiteral("NoHide")) != TrueFlag;
        if (MAppObject) {
            const QString lastMask = GetParam(QStringLiteral("LastMask"));
            if (!lastMask.isEmpty() && !MAppObject->StepHistory.isEmpty())
                MAppObject->StepHistory.last() = lastMask;
            const QString gps = GetParam(QStringLiteral("GPS"));
            if (!gps.isEmpty())
                MAppObject->CallGPS(gps);
        }
    }
    const QString left = GetParam(ParamKey(p, QStringLiteral("Left")));
    const QString top = GetParam(ParamKey(p, QStringLiteral("Top")));
    if (!left.isEmpty() || !top.isEmpty()) {
        const int x = left.isEmpty() ? a->x() : ToIntDef(left, 0);
        const int y = top.isEmpty() ? a->y() : ToIntDef(top, 0);
        a->move(x, y);
    }
    const QString width = GetParam(ParamKey(p, QStringLiteral("Width")));
    const QString height = GetParam(ParamKey(p, QStringLiteral("Height")));
    const int w = ToIntDef(width, a->width());
    const int h = ToIntDef(height, a->height());
    // A size given equal to the toolkit's initial one (100 x 30) is set all the
    // same: a widget never resized takes its own size hint when it is first shown,
    // which made a "Width=100" button as narrow as its icon.
    const bool sizeGiven = !width.isEmpty() || !height.isEmpty();
    if (w != a->width() || h != a->height() || (sizeGiven && !a->testAttribute(Qt::WA_Resized))) {
        a->resize(w, h);
        if (GetAlign(a) == TAlign::None)
            a->setMinimumSize(0, 0);
    }
    const QMargins m = GetOuterMargins(a);
    const QMargins nm(ToIntDef(GetParam(ParamKey(p, QStringLiteral("MarginLeft"))), m.left()),
                      ToIntDef(GetParam(ParamKey(p, QStringLiteral("MarginTop"))), m.top()),
                      ToIntDef(GetParam(ParamKey(p, QStringLiteral("MarginRight"))), m.right()),
                      ToIntDef(GetParam(ParamKey(p, QStringLiteral("MarginBottom"))), m.bottom()));
    if (nm != m)
        SetOuterMargins(a, nm);
    TAlign align;
    if (AlignFromName(GetParam(ParamKey(p, QStringLiteral("Align"))), align))
        SetAlign(a, align);
    const QString styleName = GetParam(ParamKey(p, QStringLiteral("StyleName")));
    if (!styleName.isEmpty())
        a->setObjectName(styleName.toLower());
    const QString styleLookup = GetParam(ParamKey(p, QStringLiteral("StyleLookup")));
    if (!styleLookup.isEmpty()) {
        if (auto* b = qobject_cast<TDefaultButton*>(a))
            b->SetStyleLookup(styleLookup.toLower());
        else if (auto* sb = qobject_cast<TDefaultSpeedButton*>(a))
            sb->SetStyleLookup(styleLookup.toLower());
    }
    const QString enabled = GetParam(ParamKey(p, QStringLiteral("Enabled")));
    a->setEnabled(enabled.isEmpty() || enabled == TrueFlag);
    const QString visible = GetParam(ParamKey(p, QStringLiteral("Visible")));
    const bool show = visible.isEmpty() || visible == TrueFlag;
    // A widget without parent would become a window of its own: it stays hidden.
    a->setVisible(show && a->parentWidget());
}

// Returns an empty string for null and for widget classes not listed here, so the caller cannot
// tell these from an empty text.
QString TControlObject::WidgetText(const QWidget* w) {
    if (auto* l = qobject_cast<const TDefaultLabel*>(w))
        return l->Text();
    if (auto* b = qobject_cast<const TDefaultButton*>(w))
        return b->Text();
    if (auto* sb = qobject_cast<const TDefaultSpeedButton*>(w))
        return sb->Text();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    if (auto* m = qobject_cast<const TDefaultMemo*>(w))
        return m->Text();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    return QString();
}

// Kit classes are tried before the plain Qt ones, so that a kit widget gets its own setter even if
// it derives from the Qt class. Other widgets are left unchanged.
void TControlObject::SetWidgetText(QWidget* w, const QString& text) {
    if (auto* l = qobject_cast<TDefaultLabel*>(w))
        l->SetText(text);
    else if (auto* b = qobject_cast<TDefaultButton*>(w))
        b->SetText(text);
    else if (auto* sb = qobject_cast<TDefaultSpeedButton*>(w))
        sb->SetText(text);
    else if (auto* e = qobject_cast<TDefaultEdit*>(w))
        e->SetText(text);
    else if (auto* le = qobject_cast<QLineEdit*>(w))
        le->setText(text);
    else if (auto* m = qobject_cast<TDefaultMemo*>(w))
        m->SetText(text);
    else if (auto* ql = qobject_cast<QLabel*>(w))
        ql->setText(text);
}

// Copies text, font, colour and alignment from the parameters or, with fromQuery, from the current
// row of Q. An empty value leaves that property as it is. With fromQuery the row must still be
// open, so no other SQL parameter may be resolved in between.
void TControlObject::SetTextProperties(QWidget* aControl, const QString& paramPraefix, bool fromQuery) {
    if (!aControl)
        return;
    const QString& p = paramPraefix;
    auto get = [&](const QString& name) { return fromQuery ? QueryColumn(ParamKey(p, name)) : GetParam(ParamKey(p, name)); };

    const QString text = get(QStringLiteral("Text"));
    // One leading minus is dropped: "-Name" shows "Name", and "-" alone sets an empty text. That
    // is the way to ask for a blank caption, since an empty Text falls back to the first of
    // Values.
    if (!text.isEmpty())
        SetWidgetText(aControl, text.startsWith(QLatin1Char('-')) ? text.mid(1) : text);
    else if (p.isEmpty() && !Values.isEmpty())
        SetWidgetText(aControl, Values.first());
    // An ampersand shows once: the kit's text setters take care of it.

    const QString font = get(QStringLiteral("Font"));
    if (!font.isEmpty())
        SetFontFamily(aControl, font.toLower());
    const QString style = get(QStringLiteral("FontStyle"));
    if (!style.isEmpty()) {
        // A style word that is not recognised ends as Regular, which also clears a style set
        // before.
        TFontStyle fs = TFontStyle::Regular;
        if (const auto k = ParseFontStyle(style)) {
            switch (*k) {
            case TFontStyleKind::Bold:
                fs = TFontStyle::Bold;
                break;
            case TFontStyleKind::Italic:
                fs = TFontStyle::Italic;
                break;
            case TFontStyleKind::Underline:
                fs = TFontStyle::Underline;
                break;
            case TFontStyleKind::StrikeOut:
                fs = TFontStyle::StrikeOut;
                break;
            }
        }
        SetFontStyle(aControl, fs);
    }
    const QString size = get(QStringLiteral("FontSize"));
    // A size that is not numeric falls back to the present size, cut to a whole number.
    if (!size.isEmpty())
        SetFontSize(aControl, ToIntDef(size, static_cast<int>(FontSize(aControl))));
    const QString color = get(QStringLiteral("FontColor"));
    if (!color.isEmpty())
        SetFontColor(aControl, ArgbColor(::GetColor(color)));

    // Handles both directions with one set of words: Leading is left or top, Center the middle,
    // and the remaining kind right or bottom. An unknown or empty word changes nothing.
    auto applyAlign = [&](const QString& word, bool vertical) {
        const auto k = ParseTextAlign(word, vertical);
        if (!k)
            return;
        Qt::Alignment al;
        if (vertical)
            al = *k == TTextAlignKind::Center    ? Qt::AlignVCenter
                 : *k == TTextAlignKind::Leading ? Qt::AlignTop
                                                 : Qt::AlignBottom;
        else
            al = *k == TTextAlignKind::Center    ? Qt::AlignHCenter
                 : *k == TTextAlignKind::Leading ? Qt::AlignLeft
                                                 : Qt::AlignRight;
        if (auto* l = qobject_cast<TDefaultLabel*>(aControl)) {
            if (vertical)
                l->SetVertTextAlign(al);
            else
                l->SetTextAlign(al);
        } else if (auto* e = qobject_cast<QLineEdit*>(aControl)) {
            // A line edit keeps both directions in one value, so the half that is not being set is
            // masked out of the old value and kept.
            const Qt::Alignment cur = e->alignment();
            e->setAlignment(vertical ? (cur & Qt::AlignHorizontal_Mask) | al : (cur & Qt::AlignVertical_Mask) | al);
        }
    };
    applyAlign(get(QStringLiteral("TextAlign")), false);
    applyAlign(GetParam(ParamKey(p, QStringLiteral("VertTextAlign"))), true);

    // Inner widgets that never passed SetControlProperties are drawn smaller.
    if (WidgetTag(aControl) == 0)
        SetFontSize(aControl, FontSize(aControl) * 0.83);
}

void TControlObject::SetBackgroundColor(TRectangle* aRectangle, const QString& paramPraefix) {
    if (!aRectangle)
        return;
    const QString color = GetParam(paramPraefix + sColor);
    if (!color.isEmpty())
        aRectangle->SetFillColor(ArgbColor(::GetColor(color)));
}

void TControlObject::SetStyleImage(TStyleImage* aImage, const QString& paramPraefix, bool fromQuery) {
    if (!aImage)
        return;
    const QString key = paramPraefix + QStringLiteral("Image");
    const QString name = fromQuery ? QueryColumn(key) : GetParam(key);
    if (!name.isEmpty())
        LoadStyleImage(aImage, name);
}

// Text properties are first applied to a temporary label under the "Edit" prefix and then copied
// to the edit. The label starts with the edit's font, so properties without a parameter keep their
// look.
void TControlObject::SetEditProperties(TDefaultEdit* aEdit) {
    if (!aEdit)
        return;
    TDefaultLabel label;
    label.setFont(aEdit->font());
    SetTextProperties(&label, sEdit, false);
    // The element's value goes in first; the text from the parameters is only a default for an
    // edit that is still empty.
    if (!Values.isEmpty())
        aEdit->SetText(Values.first());
    if (aEdit->text().isEmpty())
        aEdit->SetText(label.Text());
    aEdit->setFont(label.font());
    SetFontColor(aEdit, FontColor(&label));
    aEdit->setAlignment(label.alignment());
}

// ---------------------------------------------------------------- actions

void TControlObject::SetAction(QWidget* aControl, const QString& actionName) {
    if (!aControl)
        return;
    const QString name = actionName.isEmpty() ? GetParam(QStringLiteral("Action")) : actionName;
    const TActionChoice choice = ResolveAction(name, CType);
    SetWidgetTag(aControl, CType);
    SetWidgetTagObject(aControl, this);
    QString look = choice.StyleLookup;
    const QString styleLookup = GetParam(QStringLiteral("StyleLookup"));
    if (!styleLookup.isEmpty())
        look = styleLookup;
    if (auto* b = qobject_cast<TDefaultButton*>(aControl))
        b->SetStyleLookup(look);
    else if (auto* sb = qobject_cast<TDefaultSpeedButton*>(aControl))
        sb->SetStyleLookup(look);
    // Linking an action can replace the button's text with that of the action, so the caption is
    // remembered here and put back afterwards.
    const QString caption = WidgetText(aControl);
    QAction* action = FindAction(choice.ActionName);
    LinkButtonAction(aControl, action);
    if (WidgetText(aControl) != caption)
        SetWidgetText(aControl, caption);
    // The data type is put on the action itself, which buttons share, and not on the relay of this
    // button.
    if (action && (choice.Index == 3 || choice.Index == 4))
        SetWidgetTag(action, DType);
}

// ---------------------------------------------------------------- values

void TControlObject::LoadValues(const QString& paramName) {
    Values.clear();
    // Closing first makes the QueryOpen test below reliable: after GetParam, Q is open only if
    // this very parameter ran an SQL statement, not because of an earlier one.
    if (Q)
        Q->Close();
    const QString text = GetParam(paramName.isEmpty() ? QStringLiteral("Values") : paramName);
    if (text.isEmpty())
        return;
    if (QueryOpen()) {
        QList<QStringList> rows;
        const int cols = Q->ColumnCount();
        Q->First();
        while (!Q->Eof()) {
            // Only the first two columns are read; a query with one column gives rows of one
            // entry.
            QStringList row{Q->AsString(1)};
            if (cols > 1)
                row.append(Q->AsString(2));
            rows.append(row);
            Q->Next();
        }
        Values = ValuesFromRows(rows);
        // Back to the first row, since the loop ran to the end and QueryColumn reads nothing
        // there.
        Q->First();
    } else {
        Values = SplitPlainValues(text);
    }
}

// The sign of the type selects the source: 7 reads the order data of type 7, -7 the system value
// 7, and 0 has no store.
QString TControlObject::GetStoredValue(int dType) {
    if (dType == 0 || !MAppObject)
        return QString();
    if (dType < 0)
        return MAppObject->GetSysValue(-dType);
    return MAppObject->GetMData(dType);
}

// An absent or non-numeric offset leaves the application's present one unchanged, so the offset of
// an earlier element stays in force.
void TControlObject::SetOffsets() {
    if (!MAppObject)
        return;
    bool ok = false;
    const QString o1 = GetParam(QStringLiteral("Offset1"));
    if (!o1.isEmpty()) {
        const int v = o1.trimmed().toInt(&ok);
        if (ok)
            MAppObject->Offset1 = v;
    }
    const QString o2 = GetParam(QStringLiteral("Offset2"));
    if (!o2.isEmpty()) {
        const int v = o2.trimmed().toInt(&ok);
        if (ok)
            MAppObject->Offset2 = v;
    }
}

// The order matters: the parameter values are loaded first, then SQLBefore runs and the offsets
// are set, and only then is the stored value read, so it reflects both. A stored value that is
// empty leaves the parameter values as they are.
void TControlObject::SetValue(int dataType) {
    DType = dataType;
    LoadValues(QStringLiteral("Values"));
    if (DType > 0 && MAppObject) {
        const QString before = GetParam(QStringLiteral("SQLBefore"));
        if (!before.isEmpty() && MAppObject->DB0)
            MAppObject->DB0->ExecSQLStatement(before);
        SetOffsets();
    }
    if (DType != 0) {
        const QString stored = GetStoredValue(DType);
        if (!stored.isEmpty())
            Values = MergeStoredValues(Values, SplitLines(stored));
    }
}

// The base version only brings Values to five entries.
void TControlObject::CollectValues() {
    Values = FiveValues(Values);
}

QString TControlObject::GetValue() {
    return Values.isEmpty() ? QString() : Values.first();
}

// Returns false when there is no application, no work database or no statement, and otherwise the
// result of the execution.
bool TControlObject::RunSQLAfter(const QString& statement) {
    if (!MAppObject || !MAppObject->DB0 || statement.isEmpty())
        return false;
    const TAppLookup lookup(MAppObject);
    // Copies of the values are quoted; Values itself stays as collected.
    const TResolved r = Resolve(statement, lookup, &Values, true, true);
    return MAppObject->DB0->ExecSQLStatement(r.Text);
}

QString TControlObject::ExecControl(bool& validationOk) {
    validationOk = true;
    CollectValues();
    if (!CanExecute)
        return QString();
    QString result = GetValue();
    const TValidation v = ValidateValue(GetParam(QStringLiteral("Validation"), true), result);
    if (v.Changed) {
        result = v.Value;
        if (!Values.isEmpty())
            Values[0] = v.Value;
    }
    if (!v.Valid) {
        validationOk = false;
        const QString msg = GetParam(QStringLiteral("InvalidMsg"), true);
        if (!msg.isEmpty() && MAppObject)
            MAppObject->ShowErrorMsg(msg);
        return QString();
    }
    if (!MAppObject)
        return result;
    // A store that fails (full disk, I/O error) ends the execution like a failed
    // check: nothing after it runs, and the screen engine says what happened.
    bool stored = true;
    if (DType < 0) {
        stored = MAppObject->SetSysValue(-DType, result, false) >= 0;
    } else if (DType > 0 && !Values.isEmpty()) {
        SetOffsets();
        const QStringList five = FiveValues(Values);
        stored = MAppObject->SetMData(DType, five[0], five[1], five[2], five[3], five[4]);
    }
    if (!stored) {
        validationOk = false;
        return QString();
    }
    QList<TPlaceholderValue> cvalues;
    for (int n = 1; n <= 5; ++n)
        cvalues.append({QStringLiteral("CValue%1").arg(n), Values.value(n - 1), TBareValue::Raw});
    for (int n = 1; n <= 30; ++n) {
        const QString text = ParamText(QStringLiteral("GlobalValue%1").arg(n));
        if (!text.isEmpty())
            MAppObject->GlobalValues.Set(n - 1, Substitute(text, cvalues, false));
    }
    const QString sqlAfter = ParamText(QStringLiteral("SQLAfter"));
    if (!sqlAfter.isEmpty())
        RunSQLAfter(sqlAfter);
    const QString next = GetParam(QStringLiteral("Next"), true);
    if (!next.isEmpty()) {
        bool ok = false;
        const int m = next.trimmed().toInt(&ok);
        if (ok)
            MAppObject->Mask = m;
    }
    if (GetParam(QStringLiteral("ShowWaitMsg")) == TrueFlag)
        MAppObject->ShowInfoMsg(QStringLiteral("Bitte warten..."));
    if (GetParam(QStringLiteral("DataTransfer")) == TrueFlag)
        MAppObject->ExecuteTask(3000);
    return result;
}

// ---------------------------------------------------------------- action registry

void SetActionRegistry(QObject* actionHolder) {
    actionRegistry() = actionHolder;
}

// Searches the direct children of the holder only: "NextForm" finds the action with the object
// name "NextFormActn" in any case. Without a registered holder the result is nullptr.
QAction* FindAction(const QString& name) {
    QObject* holder = actionRegistry();
    if (!holder || name.isEmpty())
        return nullptr;
    const QString wanted = name + QStringLiteral("Actn");
    for (QObject* child : holder->children()) {
        // Case folding keeps the length, so names of another length are passed over.
        auto* a = qobject_cast<QAction*>(child);
        if (!a)
            continue;
        const QString actionName = a->objectName();
        if (actionName.size() == wanted.size() && actionName.compare(wanted, Qt::CaseInsensitive) == 0)
            return a;
    }
    return nullptr;
}

// SetActionTarget and ActionTarget live with the widget tags (widgets/widgettags.cpp).

void LinkButtonAction(QWidget* button, QAction* action) {
    auto* b = qobject_cast<TDefaultButton*>(button);
    auto* sb = qobject_cast<TDefaultSpeedButton*>(button);
    if (!b && !sb)
        return;
    // A small relay per button tells the shared action which button fired it.
    QAction* relay = button->findChild<QAction*>(QStringLiteral("ActionRelay"), Qt::FindDirectChildrenOnly);
    if (!action) {
        delete relay;
        if (b)
            b->SetAction(nullptr);
        else
            sb->SetAction(nullptr);
        return;
    }
    if (!relay) {
        relay = new QAction(button);
        relay->setObjectName(QStringLiteral("ActionRelay"));
    }
    // A reused relay still has the connection to its former action; without this one click would
    // fire both.
    QObject::disconnect(relay, &QAction::triggered, nullptr, nullptr);
    // The action can be destroyed before the button, so the lambda holds a guarded pointer and a
    // click then does nothing. With the button as context, the connection ends when the button
    // does.
    QPointer<QAction> target(action);
    QObject::connect(relay, &QAction::triggered, button, [button, target] {
        if (!target)
            return;
        // The target must be set before the trigger, because the action's handlers run inside
        // trigger() and ask there which button was clicked.
        SetActionTarget(target, button);
        target->trigger();
    });
    if (b)
        b->SetAction(relay);
    else
        sb->SetAction(relay);
}
