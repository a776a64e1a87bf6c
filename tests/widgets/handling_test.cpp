// How the widgets answer a technician's hands, whatever the machine's locale:
// German month and day names in calendars and date popups, a wheel that
// scrolls the list instead of changing a drop-down, a date or a month, and
// mouse or stylus drags that scroll a list (a signature pad keeps its strokes).
#include "common/contrast.h"
#include "widgets/datetimeedit.h"
#include "widgets/defaultcalendar.h"
#include "widgets/defaultedit.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/inputlistitems.h"
#include "widgets/listboxitems.h"
#include "widgets/signumbox.h"
#include "widgets/screenlocale.h"
#include "widgets/simplewidgets.h"
#include "widgettests.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTextCharFormat>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

namespace {

// The month shown in a calendar's navigation bar.
QString MonthButtonText(QCalendarWidget* calendar) {
    auto* b = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    return b ? b->text() : QString();
}

// The day names of a calendar's header row, as painted (Monday first).
QStringList DayHeader(QCalendarWidget* calendar) {
    QStringList out;
    auto* view = calendar->findChild<QTableView*>();
    if (!view)
        return out;
    for (int c = 0; c < view->model()->columnCount(); ++c)
        out << view->model()->index(0, c).data().toString();
    return out;
}

// One notch of the wheel (down) at `pos` of `w`, delivered as the window system
// delivers it: to the widget under the pointer, handed on to parents it ignores.
void WheelDown(QWidget* w, QPoint pos) {
    QWidget* target = w->childAt(pos);
    if (!target)
        target = w;
    const QPoint local = target->mapFrom(w, pos);
    QWheelEvent e(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&e);
    qApp->notify(target, &e); // as QTest delivers its events: spontaneous, handed on to parents
}

} // namespace

class HandlingTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void calendarSpeaksGerman();
    void datePopupSpeaksGerman();
    void contextMenuSpeaksGerman();
    void wheelLeavesValues_data();
    void wheelLeavesValues();
    void mouseDragScrollsList();
    void tapStillTaps();
    void signaturePadKeepsItsStrokes();

private:
    template <class T> T* Add() {
        auto* item = new T;
        list_->AddItem(item);
        item->SetDefaultProperties();
        return item;
    }
    void AddTextItems(int n) {
        for (int i = 0; i < n; ++i)
            Add<TTextListBoxItem>()->ClientLabel->SetText(QString("Zeile %1").arg(i + 1));
    }
    QWidget* window_ = nullptr;
    TDefaultListBox* list_ = nullptr;
};

void HandlingTest::init() {
    // The machine speaks English or nothing at all; the widgets must not follow it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    window_ = new QWidget;
    window_->resize(360, 615);
    list_ = new TDefaultListBox(window_);
    list_->setGeometry(window_->rect());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
}

void HandlingTest::cleanup() {
    delete window_;
    window_ = nullptr;
    QLocale::setDefault(QLocale::system());
}

void HandlingTest::calendarSpeaksGerman() {
    for (const QLocale& machine : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c(), QLocale::system()}) {
        QLocale::setDefault(machine);
        auto* item = Add<TCalendarListBoxItem>();
        item->Calendar->SetDate(QDate(2027, 1, 4));
        QCalendarWidget* cal = item->Calendar->Calendar();
        QCOMPARE(MonthButtonText(cal), QString("Januar"));
        QCOMPARE(DayHeader(cal), QStringList({"Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa.", "So."}));
    }
    // Every text of the calendar reads (weekends, other months' days, the chosen day, the month bar).
    auto* item = qobject_cast<TCalendarListBoxItem*>(list_->Item(0));
    item->Calendar->SetDate(QDate(2027, 1, 9)); // a Saturday
    QCalendarWidget* cal = item->Calendar->Calendar();
    const QPalette p = cal->palette();
    const auto ratio = [](const QColor& a, const QColor& b) { return ContrastRatio(a.rgba(), b.rgba()); };
    QVERIFY(ratio(cal->weekdayTextFormat(Qt::Saturday).foreground().color(), p.color(QPalette::Base)) >= 4.5);
    QVERIFY(ratio(p.color(QPalette::Disabled, QPalette::Text), p.color(QPalette::Base)) >= 4.5);
    QVERIFY(ratio(p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)) >= 4.5);
}

void HandlingTest::datePopupSpeaksGerman() {
    auto* item = Add<TDateTimeEditListBoxItem>();
    TDefaultDateEdit* edit = item->DateTimeEdit->DateEdit();
    item->DateTimeEdit->SetDateTime(QDateTime(QDate(2027, 3, 1), QTime(9, 0)));
    edit->setFocus();
    // The technician opens the popup with a tap on its arrow.
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 8, edit->height() / 2));
    QCalendarWidget* popup = edit->calendarWidget();
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(MonthButtonText(popup), QString("März"));
    QCOMPARE(DayHeader(popup).first(), QString("Mo."));
    QTest::keyClick(popup, Qt::Key_Escape);
}

// The toolkit's own texts (an edit's context menu under a long press) come from its German translations.
void HandlingTest::contextMenuSpeaksGerman() {
    QVERIFY2(InstallScreenTranslations(), "qtbase_de.qm missing (Debian package qt6-translations-l10n)");
    auto* item = Add<TEditListBoxItem>();
    std::unique_ptr<QMenu> menu(item->Edit->createStandardContextMenu());
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text().remove('&').section('\t', 0, 0);
    QVERIFY2(texts.contains("Kopieren") && texts.contains("Einfügen"), qPrintable(texts.join(", ")));
}

void HandlingTest::wheelLeavesValues_data() {
    QTest::addColumn<QString>("control");
    QTest::newRow("drop-down") << "combo";
    QTest::newRow("calendar") << "calendar";
    QTest::newRow("date edit") << "date";
    QTest::newRow("time edit") << "time";
}

void HandlingTest::wheelLeavesValues() {
    QFETCH(QString, control);
    QWidget* target = nullptr;
    std::function<QString()> value;
    if (control == "combo") {
        auto* item = Add<TComboBoxListBoxItem>();
        item->ComboBox->addItems({"Drehstromzähler", "Wechselstromzähler", "Gaszähler"});
        target = item->ComboBox;
        value = [c = item->ComboBox] { return c->currentText(); };
    } else if (control == "calendar") {
        auto* item = Add<TCalendarListBoxItem>();
        item->Calendar->SetDate(QDate(2027, 1, 4));
        target = item->Calendar->Calendar()->findChild<QTableView*>()->viewport();
        value = [c = item->Calendar->Calendar()] {
            return QString("%1 %2 %3").arg(c->monthShown()).arg(c->yearShown()).arg(c->selectedDate().toString());
        };
    } else {
        auto* item = Add<TDateTimeEditListBoxItem>();
        item->DateTimeEdit->SetDateTime(QDateTime(QDate(2027, 1, 4), QTime(9, 15)));
        target = control == "date" ? static_cast<QWidget*>(item->DateTimeEdit->DateEdit())
                                   : static_cast<QWidget*>(item->DateTimeEdit->TimeEdit());
        value = [e = item->DateTimeEdit] { return e->GetDateTime().toString(Qt::ISODate); };
    }
    AddTextItems(20);
    QCoreApplication::processEvents();
    const QString before = value();
    QCOMPARE(list_->VerticalScrollPosition(), 0);
    const QPoint at = target->mapTo(window_, target->rect().center());
    for (int i = 0; i < 3; ++i)
        WheelDown(window_, at);
    QCOMPARE(value(), before);
    QVERIFY2(list_->VerticalScrollPosition() > 0, "the wheel scrolls the list instead");
}

void HandlingTest::mouseDragScrollsList() {
    AddTextItems(40);
    QCoreApplication::processEvents();
    QSignalSpy tapped(list_, &TDefaultListBox::ItemClicked);
    TDefaultListBoxItem* item = list_->Item(6);
    QWidget* viewport = list_->ScrollArea()->viewport();
    QPoint p = item->mapTo(viewport, QPoint(100, item->height() / 2));
    QTest::mousePress(item, Qt::LeftButton, {}, item->mapFrom(viewport, p));
    for (int i = 0; i < 15; ++i) {
        p.ry() -= 20;
        QTest::mouseMove(item, item->mapFrom(viewport, p), 10);
    }
    QTest::mouseRelease(item, Qt::LeftButton, {}, item->mapFrom(viewport, p), 10);
    // The scroller moves the content on its animation ticks.
    QTRY_VERIFY2(list_->VerticalScrollPosition() >= 200, qPrintable(QString::number(list_->VerticalScrollPosition())));
    QCOMPARE(tapped.count(), 0); // a drag is no tap
    QScroller::scroller(viewport)->stop();
}

void HandlingTest::tapStillTaps() {
    AddTextItems(10);
    QCoreApplication::processEvents();
    QSignalSpy tapped(list_, &TDefaultListBox::ItemClicked);
    TDefaultListBoxItem* item = list_->Item(2);
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(50, 20));
    QCOMPARE(tapped.count(), 1);
    QCOMPARE(list_->VerticalScrollPosition(), 0);
}

void HandlingTest::signaturePadKeepsItsStrokes() {
    auto* sig = Add<TSignumBoxListBoxItem>();
    sig->SetItemHeight(260);
    AddTextItems(20);
    QCoreApplication::processEvents();
    TSignumBox* pad = sig->SignumBox;
    QPoint p(20, pad->height() - 20);
    QTest::mousePress(pad, Qt::LeftButton, {}, p);
    for (int i = 0; i < 8; ++i) {
        p += QPoint(15, -10);
        QTest::mouseMove(pad, p, 10);
    }
    QTest::mouseRelease(pad, Qt::LeftButton, {}, p, 10);
    QVERIFY(pad->SignumOk);
    QCOMPARE(list_->VerticalScrollPosition(), 0);
}

QObject* NewHandlingTest() {
    return new HandlingTest;
}

#include "handling_test.moc"
