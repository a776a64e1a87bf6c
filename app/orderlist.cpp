#include "app/orderlist.h"

#include "app/mobileform.h"
#include "controls/controlrules.h"
#include "controls/listboxobject.h"
#include "controls/paramlanguage.h"
#include "core/mappobject.h"
#include "data/mobiledb.h"
#include "data/sqlquery.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/listboxitems.h"
#include "widgets/listrow.h"
#include "widgets/textsettings.h"
#include "widgets/widgettags.h"

#include <QPointer>
#include <memory>
#include <mutex>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace OrderList {

namespace {

constexpr const char* kCommand = "OrderCommand";
constexpr const char* kValue = "OrderCommandValue";
// Text colours, blue-green-red numbers, each at least 4.5:1 on the list's white,
// light grey and selected (sky blue) items.
constexpr int kDetailColor = 5987072; // dark teal 0,91,91

// Inserts the values into the "%s" places of a statement in order, each with
// its apostrophes doubled.
QString FormatQuery(QString statement, const QStringList& values) {
    // The search goes on behind the inserted text, so a "%s" inside a value is not taken for the
    // next place. Values without a place left are dropped. A value O'Neil goes in as O''Neil.
    int from = 0;
    for (const QString& v : values) {
        const int at = statement.indexOf(QLatin1String("%s"), from);
        if (at < 0)
            break;
        QString quoted = v;
        quoted.replace(QLatin1Char('\''), QLatin1String("''"));
        statement.replace(at, 2, quoted);
        from = at + quoted.size();
    }
    return statement;
}

QString OrderItemButtonStyle(int kind) {
    return kind == 1   ? QStringLiteral("arrowuptoolbutton")
           : kind == 2 ? QStringLiteral("refreshtoolbutton")
                       : QStringLiteral("arrowrighttoolbutton");
}

// What every order-list item gets when its widget is built: the command and
// value on its button and the tap handler.
std::shared_ptr<const TListRowSetup> OrderItemSetup(TDefaultMobileForm& form) {
    QPointer<TDefaultMobileForm> f(&form);
    return std::make_shared<const TListRowSetup>([f](TTextListBoxItem* item, const TListRow& row) {
        auto* click = qobject_cast<TClickListBoxItem*>(item);
        QAbstractButton* button = click ? click->RightButton : nullptr;
        if (!button)
            return;
        button->setProperty(kCommand, row.Command);
        button->setProperty(kValue, row.CommandValue);
        // An order's button is tagged ":" and its number; made here, so the
        // thousands of order rows do not each hold that text.
        if (row.Command == static_cast<int>(TCommand::Order) && row.ButtonTagString.isEmpty())
            SetWidgetTagString(button, QStringLiteral(":") + row.CommandValue);
        if (!row.ButtonVisible)
            return;
        QObject::connect(button, &QAbstractButton::clicked, item, [f, button] {
            // A second tap while the list is being rebuilt or a screen opens is ignored.
            if (f && f->PendingScreenOperations() == 0 && !f->NextFormActionIsRunning())
                OrderBrowserClick(*f, button);
        });
    });
}

// One order-list item as a row: its widget is built when it scrolls into view.
// buttonKind: 0 arrow right, 1 arrow up, 2 refresh, -1 the button's own look.
TListRow OrderBrowserRow(const TDefaultListBox* list, const std::shared_ptr<const TListRowSetup>& setup,
                         const QString& caption, TCommand command, const QString& value, const QString& tag, int indent,
                         int color, int buttonKind, bool withHandler = true) {
    TListRow row;
    row.Kind = TListRow::TKind::Click;
    row.ListBoxModus = true;
    row.LeftWidth = indent;
    row.Caption = caption;
    row.ItemText = caption;
    row.CaptionColor = ArgbColor(GetColor(QString::number(color)));
    row.DetailColor = ArgbColor(GetColor(QString::number(kDetailColor)));
    row.DetailVisible = false;
    row.ButtonTagString = tag;
    row.Command = static_cast<int>(command);
    row.CommandValue = value;
    // Without a handler the button is hidden as well, and OrderItemSetup makes no connection for
    // it.
    row.ButtonVisible = withHandler;
    if (buttonKind >= 0)
        row.ButtonStyle = OrderItemButtonStyle(buttonKind);
    // A new item is 60 high, raised to the list's item height, and grows with its caption.
    row.FloorHeight = qMax(60, list->ItemHeight);
    row.Setup = setup;
    return row;
}

// The result of one list query. The cursor holds its rows in memory and is
// read without the database: the list's rows are made from it directly, with
// no second copy of the whole result.
struct TDestroyCursor {
    TMobileDB* DB = nullptr;
    void operator()(TSQLQuery* q) const { DB->DestroyDataSet(q); }
};

struct TRows {
    bool Ok = false;
    int Columns = 0;
    int Count = 0;
    std::unique_ptr<TSQLQuery, TDestroyCursor> Cursor;
    // Column `c` (from 0) of the cursor's current row; empty when there is none.
    QString Value(int c) const { return c < Columns ? Cursor->AsString(c + 1) : QString(); }
};

TRows RunQuery(TMobileDB* db, const QString& statement) {
    TRows r;
    if (!db || statement.trimmed().isEmpty())
        return r;
    std::lock_guard guard(*db);
    if (!db->EnsureConnected())
        return r;
    TSQLQuery* q = db->CreateDataSet();
    db->SetSQLExecStatement(statement);
    if (db->ExecSQL(q) && q->Active()) {
        r.Ok = true;
        r.Columns = q->ColumnCount();
        r.Count = q->RecordCount();
        r.Cursor = std::unique_ptr<TSQLQuery, TDestroyCursor>(q, TDestroyCursor{db});
        return r;
    }
    db->DestroyDataSet(q);
    return r;
}

} // namespace

int DetailColor() {
    return kDetailColor;
}

int GetLevelColor(int level) {
    switch (level) {
    case 1:
        return 2887585; // dark crimson 161,15,44
    case 2:
        return 6688921; // dark violet red 153,16,102
    case 3:
        return 12189826; // dark violet 130,0,186
    case 8:
        return 139; // dark red 139,0,0
    case 9:
        return 3759134; // dark sea green 30,92,57
    default:
        return 0;
    }
}

// A missing button or a button without the property gives command 0.
TCommand ButtonCommand(const QAbstractButton* button) {
    return static_cast<TCommand>(button ? button->property(kCommand).toInt() : 0);
}

QString ButtonValue(const QAbstractButton* button) {
    return button ? button->property(kValue).toString() : QString();
}

void BuildOrderBrowser(TDefaultMobileForm& form) {
    TMAppObject* app = form.MAppObject();
    auto* listObject = qobject_cast<TListBoxObject*>(form.GetControlObject(2900, 0));
    if (!app || !listObject || !listObject->ListBox)
        return;
    TDefaultListBox* list = listObject->ListBox;
    listObject->ClearItems();
    TGlobalValues& gv = app->GlobalValues;
    const bool levelUp = form.TakeListLevelUp();
    int j = 0;
    int n = 0;
    bool droppedLevel = false;
    // One layout at the end instead of one per added item.
    list->BeginUpdate();
    const std::shared_ptr<const TListRowSetup> setup = OrderItemSetup(form);
    // Where each order's queued data stands, from the portal's confirmations.
    const QHash<int, QString> sendTexts = app->GetOrderSendTexts();
    try {
        for (;;) {
            const QString v1 = gv.Get(30), v2 = gv.Get(31), v3 = gv.Get(32);
            QString statement;
            if (v1.isEmpty())
                statement = listObject->GetParam(QStringLiteral("Q1"));
            else if (v2.isEmpty())
                statement = FormatQuery(listObject->GetParam(QStringLiteral("Q2")), {v1});
            else if (v3.isEmpty())
                statement = FormatQuery(listObject->GetParam(QStringLiteral("Q3")), {v1, v2});
            else
                statement = FormatQuery(listObject->GetParam(QStringLiteral("Q4")), {v1, v2, v3});
            TRows rows = RunQuery(app->DB1.get(), statement);
            if (!rows.Ok) {
                n = 1;
                break;
            }
            const bool top = v1.isEmpty();
            if (rows.Count > 0) {
                if (top)
                    gv.Set(38, rows.Count == 1 ? QStringLiteral("1") : QString());
                if (top || gv.Get(38) == QLatin1String("1")) {
                    const QString cond = QStringLiteral("Status1<") + app->DB1->SQLQuotedString(QStringLiteral("5")) +
                                         QStringLiteral(" AND PlTime IS %1NULL");
                    int unplanned = 0, planned = 0;
                    {
                        std::lock_guard guard(*app->DB1);
                        unplanned = app->DB1->SQLSelectCount(QStringLiteral("MOrder"), cond.arg(QString()));
                        planned = app->DB1->SQLSelectCount(QStringLiteral("MOrder"), cond.arg(QStringLiteral("NOT ")));
                    }
                    const QString g2 = gv.Get(2);
                    const QString caption = listObject->GetParam(QStringLiteral("F") + g2);
                    // A switch without a caption would be a blank row: it is offered only with one.
                    if (unplanned > 0 && planned > 0 && !caption.isEmpty()) {
                        list->AddRow(OrderBrowserRow(list, setup, caption, TCommand::Switch, g2,
                                                     QStringLiteral("#0") + g2, 10, GetLevelColor(9), 2));
                    }
                } else {
                    list->AddRow(OrderBrowserRow(list, setup, listObject->GetParam(QStringLiteral("All")),
                                                 TCommand::Top, QString(), QStringLiteral("#0"), 10, GetLevelColor(8),
                                                 1));
                }
                for (int level = 1; level <= 3; ++level) {
                    const QString chosen = gv.Get(29 + level);
                    if (chosen.isEmpty())
                        break;
                    ++j;
                    const bool opensLevel = level < 3 && !gv.Get(30 + level).isEmpty();
                    const TCommand command = j == 1 ? TCommand::Level1 : TCommand::Level2;
                    list->AddRow(OrderBrowserRow(list, setup, chosen, command, chosen,
                                                 QStringLiteral("#%1%2").arg(j).arg(chosen), j * 10, GetLevelColor(j),
                                                 opensLevel ? 1 : -1, opensLevel));
                }
            }
            n = 0;
            list->ReserveRows(rows.Count);
            for (TSQLQuery* q = rows.Cursor.get(); q && !q->Eof(); q->Next()) {
                ++n;
                if (n == 1 && rows.Columns > 2)
                    j = 4;
                if (j == 4) {
                    // The button's tag (":" and the order's number) is made when its widget is built.
                    const QString id = rows.Value(0);
                    TListRow order = OrderBrowserRow(list, setup, rows.Value(1), TCommand::Order, id, QString(), 40,
                                                     ParamLang::ToIntDef(rows.Value(2), 0), 0);
                    if (rows.Columns > 3)
                        order.Detail = rows.Value(3).trimmed();
                    const QString sendText = sendTexts.value(ParamLang::ToIntDef(id, 0));
                    if (!sendText.isEmpty())
                        order.Detail += (order.Detail.isEmpty() ? QString() : QStringLiteral("\n")) + sendText;
                    // A detail line fits the item to both texts (no longer raised to the item height).
                    if (!order.Detail.isEmpty()) {
                        order.DetailVisible = true;
                        order.FloorHeight = 0;
                    }
                    list->AddRow(std::move(order));
                } else {
                    const QString caption = QStringLiteral("%1 (%2)").arg(rows.Value(0), rows.Value(1));
                    list->AddRow(OrderBrowserRow(list, setup, caption, TCommand::Group, rows.Value(0), rows.Value(0),
                                                 j * 5 + 15, GetLevelColor(j + 1), 0));
                }
            }
            list->SetSearchBox((j == 4 && n > 2) || n > 5);
            if (n == 0 && !top) {
                // No rows under this choice: drop the deepest level and show the one above.
                if (!gv.Get(32).isEmpty())
                    gv.Set(32, QString());
                else if (!gv.Get(31).isEmpty())
                    gv.Set(31, QString());
                else
                    gv.Set(30, QString());
                droppedLevel = true;
                continue;
            }
            break;
        }
    } catch (...) {
        // The items built so far stay.
    }
    list->EndUpdate();
    // The rows are the list's now: the pages the queries and counts read are not
    // needed again for it (a long list would keep a whole table's pages in the
    // import database's cache), and the query results' freed memory lies between
    // the rows kept, so both go back to the system.
    if (TMobileDB* db = app->DB1.get())
        db->ReleaseCacheMemory();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    // A level with a single group opens it at once - but not a level whose
    // choice was just dropped for lack of rows (that would open it forever).
    // Nor a level the back key went up to: opening its group would undo the step.
    if (n == 1 && j < 4 && list->Count() > 0 && !droppedLevel && !levelUp) {
        if (auto* last = qobject_cast<TClickListBoxItem*>(list->Item(list->Count() - 1)))
            if (last->RightButton && ButtonCommand(last->RightButton) == TCommand::Group)
                OrderBrowserClick(form, last->RightButton);
    }
}

// First changes the path or the mask according to the command, then opens the screen that fits the
// mask. BuildOrderBrowser calls it too, so it can run without a tap.
void OrderBrowserClick(TDefaultMobileForm& form, QAbstractButton* button) {
    TMAppObject* app = form.MAppObject();
    if (!app || !button)
        return;
    TGlobalValues& gv = app->GlobalValues;
    // With an empty history a step back would yield 0; the entry makes it lead to mask 120.
    if (app->StepHistory.isEmpty())
        app->StepHistory.append(QStringLiteral("120"));
    const TCommand command = ButtonCommand(button);
    const QString value = ButtonValue(button);
    int order = 0;
    switch (command) {
    case TCommand::Level1:
        // Choosing a level again empties the levels below it, as they belonged to the old choice.
        gv.Set(32, QString());
        gv.Set(30, value);
        gv.Set(31, QString());
        break;
    case TCommand::Level2:
        gv.Set(32, QString());
        gv.Set(31, value);
        break;
    case TCommand::Top:
    case TCommand::Switch:
        gv.Set(32, QString());
        gv.Set(30, QString());
        gv.Set(31, QString());
        if (command == TCommand::Switch) {
            // The row carries global value 2 as it was when the list was built; "0" and "1" change
            // places, and any other value leaves it as it is.
            if (value == QLatin1String("0"))
                gv.Set(2, QStringLiteral("1"));
            else if (value == QLatin1String("1"))
                gv.Set(2, QStringLiteral("0"));
        }
        break;
    case TCommand::Order:
        // Mask 200 selects the order branch below; the other commands leave the mask alone.
        app->Mask = 200;
        order = ParamLang::ToIntDef(value, 0);
        break;
    case TCommand::Group:
        for (int i = 30; i <= 32; ++i) {
            // The group goes into the first empty level: with 30 already set, it lands in 31. With
            // all three filled nothing changes.
            if (gv.Get(i).isEmpty()) {
                gv.Set(i, value);
                break;
            }
        }
        break;
    }
    try {
        if (app->Mask == 120) {
            form.SetFormByThread(120, false);
        } else if (app->Mask == 200) {
            gv.Set(9, QString());
            gv.Set(10, QString());
            // Finishing the order by command 52 or 53 reads this value, so an order opened from
            // the list leads back to 120 instead of 100.
            gv.Set(33, QStringLiteral("120"));
            // The databases are opened just for StartMOrder, which has to come before the screen
            // change.
            form.OpenOrCloseDBs(true);
            app->StartMOrder(order);
            form.OpenOrCloseDBs(false);
            form.SetFormByThread(0, false);
        } else {
            app->Mask = 99;
            form.SetFormByThread(0, false);
        }
    } catch (...) {
    }
}

} // namespace OrderList
