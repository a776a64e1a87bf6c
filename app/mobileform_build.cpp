// Main form: deferred screen operations, SetForm, the control-object factory and
// registry, hiding, orientation and the steps after every build.
#include "app/mobileform.h"

#include "app/navigation.h"
#include "app/screendrafts.h"
#include "controls/controlfactory.h"
#include "controls/controlobject.h"
#include "controls/listboxobject.h"
#include "controls/listitemobject.h"
#include "controls/paramlanguage.h"
#include "controls/webbrowserobject.h"
#include "core/importcheck.h"
#include "core/mappobject.h"
#include "data/mobiledb.h"
#include "widgets/alignlayout.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/messagepopup.h"
#include "widgets/widgettags.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

namespace {
// Bit values as AllowedOrientations() reports them; they are combined with a bitwise or.
constexpr int kPortrait = 1, kLandscape = 2, kInvertedPortrait = 4, kInvertedLandscape = 8;

// Gives 0 when "Parent" is missing or no number; SetForm then places the element directly on the
// form background.
int ParentOf(const TScreenRow& row) {
    return ParamLang::ToIntDef(ParamLang::Value(row.Params, QStringLiteral("Parent")), 0);
}

// The CTypes of the rows whose parent chain loops; they are skipped like any other
// unusable row.
QSet<int> RowsWithParentLoop(const QList<TScreenRow>& rows) {
    // Maps each element to its parent. Rows with unusable parameters are left out because their
    // parent cannot be read, and of two rows with the same CType the later one counts.
    QHash<int, int> parentOf;
    for (const TScreenRow& row : rows) {
        if (row.ParamsOk)
            parentOf.insert(row.CType, ParentOf(row));
    }
    return ImportCheck::RowsWithParentLoop(parentOf);
}
} // namespace

// ---------------------------------------------------------------- one operation at a time

void TDefaultMobileForm::PostScreenOperation(int delayMs, std::function<void()> op) {
    // Counted at the request, not at the start, so PendingScreenOperations also covers operations
    // still in their delay or in the queue. RunOrQueue takes each one off after it has run.
    ++PendingOps_;
    QPointer<TDefaultMobileForm> self(this);
    auto post = [self, delayMs, op = std::move(op)]() mutable {
        if (!self)
            return;
        // A negative delay counts as 0. With the form as context object the timer does not fire
        // after the form is destroyed.
        QTimer::singleShot(std::max(0, delayMs), self, [self, op = std::move(op)]() mutable {
            if (self)
                self->RunOrQueue(std::move(op));
        });
    };
    // Any thread may ask; the wait and the operation happen on the user-interface thread.
    QMetaObject::invokeMethod(this, std::move(post), Qt::QueuedConnection);
}

void TDefaultMobileForm::RunOrQueue(std::function<void()> op) {
    if (OperationRunning_) {
        // A build requested while another operation runs (for example while an
        // execution lets pending events through) waits until that one has ended.
        Waiting_.append(std::move(op));
        return;
    }
    OperationRunning_ = true;
    try {
        op();
    } catch (...) {
    }
    OperationRunning_ = false;
    --PendingOps_;
    if (!Waiting_.isEmpty()) {
        std::function<void()> next = Waiting_.takeFirst();
        RunOrQueue(std::move(next));
        return;
    }
    if (PendingOps_ == 0 && !NextFormActionIsRunning_ && PendingBacks_ > 0) {
        // A back press that came while the form was busy.
        --PendingBacks_;
        QTimer::singleShot(0, this, [this] { PreviousFormAction(nullptr); });
    }
}

// ---------------------------------------------------------------- deferred build

void TDefaultMobileForm::SetFormByThread(int type, bool initMode) {
    QPointer<TDefaultMobileForm> self(this);
    PostScreenOperation(ThreadWaitTime_, [self, type, initMode] {
        if (!self || !self->MAppObject_)
            return;
        TMAppObject* app = self->MAppObject_.get();
        if (type < 0) {
            // The record of a finished transfer is written here, on the user-interface thread.
            self->OpenOrCloseDBs(true);
            app->SetSysValue(100, app->GetLastTransferInfo());
            app->SetSysValue(109, QString());
            self->OpenOrCloseDBs(false);
        }
        if (initMode) {
            if (self->SetupScreenBuilder_)
                self->SetupScreenBuilder_(*self, type);
            else
                self->ShowPlaceholder(QString(), QString());
            return;
        }
        // Second stage of the list screens: AfterSetForm requests it once the definitions have
        // built the screen. This path must not reach SetForm, which would end in AfterSetForm
        // again and request the same type without end. The databases are opened around the builder
        // because SetForm has closed its own use of them by then.
        if ((type == 120 || type == 170) && self->ListScreenBuilders_.contains(type)) {
            self->OpenOrCloseDBs(true);
            self->ListScreenBuilders_.value(type)(*self);
            self->OpenOrCloseDBs(false);
            return;
        }
        if (type == 120 || type == 170)
            return; // the definitions built the screen; nothing fills the list in code yet
        self->SetForm();
    });
}

void TDefaultMobileForm::ShowPlaceholder(const QString& title, const QString& text) {
    HideControls(true);
    // Built once and reused; later calls change just the texts, the size and the stacking.
    if (!Placeholder_) {
        Placeholder_ = new QWidget(FormBackground_);
        auto* l = new QVBoxLayout(Placeholder_);
        auto* t = new TDefaultLabel(Placeholder_);
        t->setObjectName(QStringLiteral("PlaceholderTitle"));
        t->setAlignment(Qt::AlignCenter);
        QFont f = t->font();
        f.setBold(true);
        f.setPixelSize(20);
        t->setFont(f);
        auto* b = new TDefaultLabel(Placeholder_);
        b->setObjectName(QStringLiteral("PlaceholderText"));
        b->setAlignment(Qt::AlignCenter);
        b->setWordWrap(true);
        l->addStretch();
        l->addWidget(t);
        l->addWidget(b);
        l->addStretch();
    }
    // An empty title falls back to the window title, an empty text to the notice that setup is not
    // finished.
    const QString shownTitle = title.isEmpty() ? windowTitle() : title;
    const QString shownText =
        text.isEmpty() ? QStringLiteral("Die Einrichtung dieses Geräts ist noch nicht abgeschlossen.") : text;
    Placeholder_->findChild<TDefaultLabel*>(QStringLiteral("PlaceholderTitle"))->SetText(shownTitle);
    Placeholder_->findChild<TDefaultLabel*>(QStringLiteral("PlaceholderText"))->SetText(shownText);
    // Set on each call, since the background may have changed its size since the last one.
    Placeholder_->setGeometry(FormBackground_->rect());
    Placeholder_->show();
    Placeholder_->raise();
}

// ---------------------------------------------------------------- definition rows

QList<TScreenRow> TDefaultMobileForm::ReadScreenRows(int application, int mask) {
    QList<TScreenRow> rows;
    TMobileDB* db1 = MAppObject_->DB1.get();
    // The lock is held until the function returns, so the connection check and the read see the
    // same state of the database. No connection or a failed read gives an empty list, and SetForm
    // then shows a screen without elements from definitions.
    std::lock_guard guard(*db1);
    // One statement for the whole screen; each parameter blob is unpacked once.
    QList<TApplicationFormRow> read;
    if (!db1->Connected() || !db1->ReadApplicationForm(application, mask, MAppObject_->Language, read))
        return rows;
    rows.reserve(read.size());
    for (TApplicationFormRow& r : read) {
        TScreenRow row;
        row.CType = r.CType;
        row.DType = r.DType;
        row.Params = std::move(r.Params);
        row.ParamsOk = r.ParamsOk;
        rows.append(std::move(row));
    }
    return rows;
}

// ---------------------------------------------------------------- the build

void TDefaultMobileForm::SetForm() {
    if (!MAppObject_)
        return;
    TMAppObject* app = MAppObject_.get();
    OpenOrCloseDBs(true);
    app->SetLogStatusValue(QStringLiteral("2"));
    TControlObject::EditEntered = false;
    AllowedOrientations_ = kPortrait | kLandscape;
    if (QAction* a = Action(QStringLiteral("PhotoFromCameraActn")))
        SetWidgetTag(a, 0);
    if (QAction* a = Action(QStringLiteral("PhotoFromLibraryActn")))
        SetWidgetTag(a, 0);
    if (Placeholder_)
        Placeholder_->hide();
    try {
        // What was typed on the screen being left stays as a draft of its order.
        ScreenDrafts::Leaving(*this);
        if (app->DB0->Connected() && app->MOrder == 0)
            app->ExecImportData();
        // The start screen shows what is not sent yet beside the last transfer time.
        if (app->Mask == 0 && app->DB0->Connected())
            app->SetSysValue(140, app->GetPendingText());
        HideControls(false);
        const QList<TScreenRow> rows = ReadScreenRows(app->Application, app->Mask);
        const QSet<int> looping = RowsWithParentLoop(rows);
        QList<TWebBrowserObject*> webViews;
        for (const TScreenRow& row : rows) {
            if (!row.ParamsOk || looping.contains(row.CType))
                continue;
            const QString orientation = ParamLang::Value(row.Params, QStringLiteral("Orientation"));
            switch (ParamLang::ToIntDef(orientation, 0)) {
            case 1:
                AllowedOrientations_ = kPortrait;
                break;
            case 2:
                AllowedOrientations_ = kLandscape;
                break;
            case 3:
                AllowedOrientations_ = kPortrait | kLandscape | kInvertedPortrait | kInvertedLandscape;
                break;
            case 9: {
                const QScreen* screen = QGuiApplication::primaryScreen();
                const bool landscape = screen && screen->geometry().width() > screen->geometry().height();
                AllowedOrientations_ = landscape ? kLandscape : kPortrait;
                break;
            }
            default:
                break;
            }
            const int parentCType = ParentOf(row);
            TControlObject* obj = nullptr;
            {
                // A new element's widget is created in its container right away when
                // that is known (the parent row came first, as it does on every screen).
                QWidget* home = FormBackground_;
                if (parentCType > 0) {
                    TControlObject* parentObj = app->ControlList.Find(parentCType);
                    home =
                        parentObj && parentObj->Control ? TControlObject::ChildContainer(parentObj->Control) : nullptr;
                }
                const TControlObject::TNewWidgetParentScope scope(home);
                obj = GetControlObject(row.CType, parentCType);
            }
            if (!obj)
                continue;
            if (auto* lb = qobject_cast<TListBoxObject*>(obj)) {
                lb->OnProgressProc = [](int mode, int) {
                    if (mode == 1)
                        QCoreApplication::processEvents();
                };
            }
            obj->SetParams(row.Params);
            if (parentCType > 0) {
                obj->SetParentControl(GetControlObject(parentCType, 0));
            } else if (obj->Control) {
                if (obj->Control->parentWidget() != FormBackground_)
                    obj->Control->setParent(FormBackground_);
            }
            obj->SetValue(row.DType);
            obj->SetControlProperties(nullptr, QString());
            if (auto* web = qobject_cast<TWebBrowserObject*>(obj); web && !webViews.contains(web))
                webViews << web;
        }
        // Aligned elements are placed once more now that every element of the screen exists.
        AlignChildren(FormBackground_);
        for (int i = 0; i < app->ControlList.Count(); ++i) {
            TControlObject* obj = app->ControlList.Object(i);
            if (obj && obj->Control && obj->Control->isVisible()) {
                AlignChildren(obj->Control);
                if (QWidget* inner = TControlObject::ChildContainer(obj->Control); inner != obj->Control)
                    AlignChildren(inner);
            }
        }
        // A web view that shows with the screen loads its page now: one outside
        // the page set, or on the page shown first (a page shown later loads its
        // view when it is switched to).
        for (TWebBrowserObject* web : std::as_const(webViews))
            if (web->Control && web->Control->isVisibleTo(FormBackground_))
                web->SetURL();
        ScreenDrafts::Shown(*this, rows);
        const int s = Navigation::RememberedScrollPos(ScrollPosList_, app->Mask);
        ScrollPos_ = s;
        if (s != 0)
            SetMainListScroll(s);
    } catch (const std::exception& e) {
        ShowExceptionMsg(QStringLiteral("ShowForm"), QString::fromUtf8(e.what()));
    } catch (...) {
        ShowExceptionMsg(QStringLiteral("ShowForm"), QStringLiteral("unbekannter Fehler"));
    }
    MessagePopup_->raise();
    NextFormActionIsRunning_ = false;
    AfterSetForm();
    OpenOrCloseDBs(false);
    emit ScreenBuilt(app->Mask);
}

// Returns the registered object, or creates and registers one, so a mere lookup can add an
// element. Null means that there is no application object or that the factory has none for this
// type. parentCType matters just for types 3000 to 3999, the list items.
TControlObject* TDefaultMobileForm::GetControlObject(int cType, int parentCType) {
    if (!MAppObject_)
        return nullptr;
    TControlList& list = MAppObject_->ControlList;
    if (TControlObject* found = list.Find(cType))
        return found;
    // Integer division: 3000 to 3999 give 3. Such items are searched in their parent list box, and
    // a type given as its own parent skips that search.
    if (cType / 1000 == 3) {
        if (parentCType != cType) {
            if (auto* lb = qobject_cast<TListBoxObject*>(GetControlObject(parentCType, 0))) {
                if (TListBoxItemObject* item = lb->FindItemObject(QString::number(cType)))
                    return item;
            }
        }
    }
    TControlObject* obj = CreateControlObject(cType);
    if (!obj)
        return nullptr;
    obj->MAppObject = MAppObject_.get();
    obj->CType = cType;
    if (cType == 399 || cType == 900)
        CreateDeviceCamera(obj); // the camera element's preview shows the camera
    // List items stay out of the registry; a later call finds one through its list box or else
    // creates a new object.
    if (cType / 1000 != 3)
        list.Add(QString::number(cType), obj);
    return obj;
}

void TDefaultMobileForm::HideControls(bool all) {
    // Clearing the focus first lets the focused field handle losing it while its element is still
    // shown.
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    if (!MAppObject_)
        return;
    TControlList& list = MAppObject_->ControlList;
    for (int i = 0; i < list.Count(); ++i) {
        TControlObject* obj = list.Object(i);
        if (!obj)
            continue;
        // Caught per element, so one that fails to hide does not keep the others on the screen.
        try {
            if (all)
                obj->Hide();
            else
                obj->HideIfPossible();
        } catch (...) {
        }
    }
}

void TDefaultMobileForm::AfterSetForm() {
    TMAppObject* app = MAppObject_.get();
    // Mask 161 takes precedence: task 10003 is not started there even in GPS mode 3.
    if (app->Mask == 161)
        app->ExecuteTask(5000);
    else if (app->GPSMode == 3)
        app->ExecuteTask(10003);
    // The list is filled in a separate operation, after the present build has ended.
    if (app->Mask == 120)
        SetFormByThread(120, false);
    else if (app->Mask == 170)
        SetFormByThread(170, false);
    if (app->Mask == 0 && app->MOrder > 0) {
        // An order left open by an unclean end is resumed.
        app->GlobalValues.Set(33, QStringLiteral("100"));
        // Set before the new build is requested, because SetForm reads it. It also keeps this
        // branch, which needs mask 0, from being taken again by the next build.
        app->Mask = 200;
        app->StartMOrder(app->MOrder);
        SetFormByThread(200, false);
    }
    app->SetLogStatusValue(QStringLiteral("3"));
}

// ---------------------------------------------------------------- main list scrolling

void TDefaultMobileForm::SetMainListScroll(int offset) {
    TControlObject* obj = GetControlObject(2900, 0);
    auto* lb = obj ? qobject_cast<TDefaultListBox*>(obj->Control.data()) : nullptr;
    if (!lb)
        return;
    // The list's extent is known only after its pending layout has run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Moves relative to the current position: at 100, an offset of 50 leads to 150.
    lb->SetVerticalScrollPosition(lb->VerticalScrollPosition() + offset);
}

int TDefaultMobileForm::MainListScroll() {
    TControlObject* obj = GetControlObject(2900, 0);
    auto* lb = obj ? qobject_cast<TDefaultListBox*>(obj->Control.data()) : nullptr;
    // Without a main list the offset is 0, the same value as for a list at its top.
    return lb ? lb->VerticalScrollPosition() : 0;
}
