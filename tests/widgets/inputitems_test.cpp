// Input list items: field items' layout, radio groups, check items with quantity and memo, image sets, signature item.
#include "widgets/containers.h"
#include "widgets/datetimeedit.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultcalendar.h"
#include "widgets/defaultedit.h"
#include "widgets/defaultimage.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/defaultmemo.h"
#include "widgets/inputlistitems.h"
#include "widgets/signumbox.h"
#include "widgets/simplewidgets.h"
#include "widgets/styleimages.h"
#include "widgettests.h"

#include <QCalendarWidget>
#include <QTemporaryDir>
#include <QTest>

// Puts input items into a list box in a real, shown window and checks geometry, style names and
// state after simulated taps and direct calls. Qt Test runs init before and cleanup after each
// test slot, so every test starts with an empty list in a 360 by 615 window. Tests then call Add,
// which puts a new item into list_ and gives it its defaults. Painted samples a rendered pixel
// near an item's corner, which the radio test takes as the background to compare its mark against.
static QColor Painted(TDefaultListBoxItem* item) {
    return item->grab().toImage().pixelColor(3, 3);
}

class InputItemsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fieldItemsLayout();
    void radioGroup();
    void checkItemQuantity();
    void checkItemMemo();
    void imageSet();
    void imageMissingFile();
    void signatureItem();

private:
    // The item joins the list before its defaults are set, so SetDefaultProperties runs on an item
    // that already has its place there. T must be default constructible.
    template <class T> T* Add() {
        auto* item = new T;
        list_->AddItem(item);
        item->SetDefaultProperties();
        return item;
    }
    QWidget* window_ = nullptr;
    TDefaultListBox* list_ = nullptr;
};

void InputItemsTest::init() {
    window_ = new QWidget;
    window_->resize(360, 615);
    list_ = new TDefaultListBox(window_);
    // No layout manages the list, so it is sized to the window by hand.
    list_->setGeometry(window_->rect());
    window_->show();
    // Rendering and visibility checks need a window that is really on screen. If the wait fails,
    // QVERIFY leaves init and Qt Test skips the test body.
    QVERIFY(QTest::qWaitForWindowExposed(window_));
}

void InputItemsTest::cleanup() {
    // Deleting the window also deletes list_, its child. init assigns both pointers afresh before
    // the next test.
    delete window_;
    window_ = nullptr;
}

void InputItemsTest::fieldItemsLayout() {
    auto* edit = Add<TEditListBoxItem>();
    // The height is the 30 of the top area plus the 45 of the client area; nothing is left for a
    // bottom area.
    QCOMPARE(edit->height(), 75);
    // Both areas keep a margin of 15 on each side, hence width less 30: an item 360 wide leaves
    // 330.
    QCOMPARE(edit->TopArea->geometry(), QRect(15, 0, edit->width() - 30, 30));
    QCOMPARE(edit->ClientArea->geometry(), QRect(15, 30, edit->width() - 30, 45));
    QCOMPARE(edit->Edit->geometry(), QRect(0, 0, 300, 30));
    QCOMPARE(edit->TopLabel->font().pixelSize(), 18);
    QVERIFY(edit->TopLabel->font().bold());
    // The mask drops the horizontal flags, so only the vertical alignment is compared.
    QCOMPARE(edit->TopLabel->alignment() & Qt::AlignVertical_Mask, Qt::AlignBottom);
    QCOMPARE(edit->TopLabel->geometry(), QRect(0, 0, edit->TopArea->width(), 28)); // bottom margin 2
    // isVisibleTo asks whether the image would show if the item did, so the answer does not depend
    // on the item itself being on screen.
    QVERIFY(!edit->LeftImage->isVisibleTo(edit));

    auto* memo = Add<TMemoListBoxItem>();
    QCOMPARE(memo->BottomArea->height(), 10);
    QCOMPARE(memo->Memo->geometry(), memo->ClientArea->rect());
    QCOMPARE(memo->Memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    auto* calendar = Add<TCalendarListBoxItem>();
    QCOMPARE(calendar->Calendar->Calendar()->firstDayOfWeek(), Qt::Monday);
    QCOMPARE(calendar->Calendar->geometry(), calendar->ClientArea->rect());

    auto* combo = Add<TComboBoxListBoxItem>();
    QCOMPARE(combo->ComboBox->geometry(), QRect(0, 0, 300, 30));
    auto* dt = Add<TDateTimeEditListBoxItem>();
    QCOMPARE(dt->DateTimeEdit->parentWidget(), dt->ClientArea);

    // All stacked in the list, one below the other.
    QCOMPARE(memo->y(), edit->height());
    // Each y is the plain sum of the heights above it, so any gap between items would fail here.
    QCOMPARE(calendar->y(), edit->height() + memo->height());
}

void InputItemsTest::radioGroup() {
    QList<TRadioListBoxItem*> radios;
    for (int i = 0; i < 3; ++i) {
        radios << Add<TRadioListBoxItem>();
        radios.last()->ClientLabel->SetText(QString("Wahl %1").arg(i + 1));
    }
    QVERIFY(!radios[0]->LeftImage->isVisibleTo(radios[0])); // no mark before SetSelection
    // No mark shows until SetSelection has run, so every item gets an explicit unchecked state
    // before the first one is checked.
    for (auto* r : radios)
        r->SetSelection(false);
    radios[0]->SetSelection(true);
    QCOMPARE(list_->SelectedItem.data(), radios[0]);
    QCOMPARE(radios[0]->LeftImage->StyleName(), QString("rb_checked"));
    QCOMPARE(radios[1]->LeftImage->StyleName(), QString("rb_unchecked"));

    // A finger tap on the mark (the whole 40-wide left area takes it).
    QTest::mouseClick(radios[1]->LeftArea, Qt::LeftButton, {}, QPoint(20, 30));
    // None of the items has been given a RadioGroup yet, so all three share the default one and
    // checking the second unchecks the first.
    QVERIFY(!radios[0]->IsChecked());
    QVERIFY(radios[1]->IsChecked());
    QCOMPARE(list_->SelectedItem.data(), radios[1]);
    QCOMPARE(radios[0]->LeftImage->StyleName(), QString("rb_unchecked"));

    // Tapping the checked one changes nothing; another group is left alone.
    radios[2]->RadioGroup = "other";
    // With its own group, the third item can be checked while the second stays checked.
    radios[2]->SetSelection(true);
    QTest::mouseClick(radios[1]->LeftArea, Qt::LeftButton, {}, QPoint(20, 30));
    QVERIFY(radios[1]->IsChecked());
    QVERIFY(radios[2]->IsChecked());
    // The mark is drawn where the finger lands.
    const QImage img = radios[1]->grab().toImage();
    // The pixel under the tap point must differ from the background by more than the tolerance of
    // 30, otherwise no mark is visible there.
    QVERIFY(!NearColor(img.pixelColor(20, 30), Painted(radios[1]), 30));
}

void InputItemsTest::checkItemQuantity() {
    auto* check = Add<TCheckListBoxItem>();
    QCOMPARE(check->LeftArea->width(), 40);
    QVERIFY(check->ClientLabel->font().bold());
    QCOMPARE(check->LeftImage->StyleName(), QString("cb_unchecked"));
    // False gives the quantity field alone, true adds the memo button. The right area is 49 wide
    // here and 98 in checkItemMemo.
    check->SetEditControl(false);
    QCOMPARE(check->RightArea->width(), 49);
    QCOMPARE(check->Edit->geometry().topLeft(), QPoint(0, 10));
    QCOMPARE(check->Edit->width(), 48);
    QVERIFY(!check->Edit->isVisibleTo(check));

    QTest::mouseClick(check->LeftArea, Qt::LeftButton, {}, QPoint(20, 30));
    QVERIFY(check->IsChecked());
    QCOMPARE(check->LeftImage->StyleName(), QString("cb_checked"));
    QVERIFY(check->Edit->isVisibleTo(check));
    // The first tick fills the field with 1 although nothing was typed.
    QCOMPARE(check->Edit->text(), QString("1"));

    check->Edit->setText("5");
    // CBClick toggles like a tap on the mark. Unticking moves the text into DefaultEditValue and
    // empties the field, and the next tick puts it back: "5" goes to the default, the field is
    // empty, then "5" returns.
    check->CBClick();
    QVERIFY(!check->Edit->isVisibleTo(check));
    QVERIFY(check->Edit->text().isEmpty());
    QCOMPARE(check->DefaultEditValue, QString("5"));
    check->CBClick();
    QCOMPARE(check->Edit->text(), QString("5"));

    // A field emptied by the user before unticking comes back empty-defaulted.
    check->Edit->clear();
    check->CBClick();
    // QString() equals any empty string in Qt, so this passes for null and empty alike. The
    // cleared field has overwritten the stored "5".
    QCOMPARE(check->DefaultEditValue, QString());
    check->DefaultEditValue = "1";
    check->CBClick();
    QCOMPARE(check->Edit->text(), QString("1"));
}

void InputItemsTest::checkItemMemo() {
    auto* check = Add<TCheckListBoxItem>();
    check->SetEditControl(true);
    QCOMPARE(check->RightArea->width(), 98);
    // The button starts at 50 and is 48 wide, so it ends exactly at the right area's width of 98.
    QCOMPARE(check->MemoBtn->geometry(), QRect(50, 2, 48, 48));
    QVERIFY(check->MemoBtn->isCheckable());
    QList<TDefaultMemo*> calls;
    // Records the argument of each call: the memo when it opens, null when it closes.
    check->AfterMemoBtnClick = [&calls](TDefaultMemo* memo) { calls << memo; };
    check->SetSelection(true);
    QVERIFY(check->MemoBtn->isVisibleTo(check));
    // Measured after ticking, so the memo's 70 is the only difference in height later on.
    const int closedHeight = check->height();

    QTest::mouseClick(check->MemoBtn, Qt::LeftButton);
    QVERIFY(check->IsMemoOpen());
    QCOMPARE(check->BottomArea->height(), 70);
    QCOMPARE(check->height(), closedHeight + 70);
    QVERIFY(check->Memo->isVisible());
    // An open memo must take mouse input itself rather than let it through to the item.
    QVERIFY(!check->Memo->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(calls, QList<TDefaultMemo*>{check->Memo});

    // Unticking closes the memo and shrinks the item back.
    check->CBClick();
    QVERIFY(!check->IsMemoOpen());
    QVERIFY(!check->MemoBtn->isChecked());
    QCOMPARE(check->height(), closedHeight);
    QCOMPARE(check->BottomArea->height(), 0);
    // Unticking reports the closing through the same callback, although the memo button was not
    // clicked.
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.last(), nullptr);
    QVERIFY(!check->MemoBtn->isVisibleTo(check));
}

void InputItemsTest::imageSet() {
    // The folder and its images are removed when this object goes out of scope at the end of the
    // test.
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        QImage img(200, 100, QImage::Format_RGB32);
        // The red part tells the images apart: 0, 40 and 80. PNG is lossless, so the exact colour
        // can be compared later.
        img.fill(QColor(40 * i, 120, 200));
        files << dir.filePath(QString("f%1.png").arg(i));
        QVERIFY(img.save(files.last()));
    }
    auto* item = Add<TImageListBoxItem>();
    item->SetImages(files.join('|'));
    // Called after SetImages because the height comes from the image's proportions.
    item->SetAutoHeight(3);
    QCOMPARE(item->ImageIndex(), 0);
    QCOMPARE(item->Image->GetImageCount(), 3);
    QVERIFY(item->LeftButton() && item->RightButton());
    // The first image has no predecessor, so the left button exists but stays hidden.
    QVERIFY(!item->LeftButton()->isVisibleTo(item));
    QVERIFY(item->RightButton()->isVisibleTo(item));
    QCOMPARE(item->LeftArea->width(), 40);
    QCOMPARE(item->RightButton()->width(), 36);
    // Top and bottom take 10 each and the 200 by 100 image is scaled to the list's width. At a
    // width of 360 that is 20 + 180 = 200.
    QCOMPARE(item->height(), 10 + 10 + 100 * list_->ClientWidth() / 200);
    const int clientHeight = item->height() - 20;
    // The button is centred in the client area and then moved down by the top 10. For a height of
    // 200 this gives (180 - 36) / 2 + 10 = 82.
    QCOMPARE(item->RightButton()->y(), (clientHeight - 36) / 2 + 10);

    QTest::mouseClick(item->RightButton(), Qt::LeftButton);
    QTest::mouseClick(item->RightButton(), Qt::LeftButton);
    QCOMPARE(item->ImageIndex(), 2);
    QVERIFY(item->LeftButton()->isVisibleTo(item));
    QVERIFY(!item->RightButton()->isVisibleTo(item));
    // Index 2 was filled with red 40 * 2 = 80, which proves that the picture changed along with
    // the index.
    QCOMPARE(item->Image->Bitmap().pixelColor(1, 1), QColor(80, 120, 200));
    QTest::mouseClick(item->LeftButton(), Qt::LeftButton);
    QCOMPARE(item->ImageIndex(), 1);
    QVERIFY(item->LeftButton()->isVisibleTo(item) && item->RightButton()->isVisibleTo(item));
}

void InputItemsTest::imageMissingFile() {
    QTemporaryDir dir;
    auto* item = Add<TImageListBoxItem>();
    item->SetImages(dir.filePath("nicht-da.jpg"));
    item->SetAutoHeight(3);
    QCOMPARE(item->Image->GetImageWidth(), 0);
    // Without a picture only the top and bottom 10 remain, and the paging buttons are not created
    // at all.
    QCOMPARE(item->height(), 20);
    QVERIFY(!item->LeftButton());
}

void InputItemsTest::signatureItem() {
    auto* item = Add<TSignumBoxListBoxItem>();
    item->SetItemHeight(250);
    QCOMPARE(item->LeftArea->width(), 10);
    QCOMPARE(item->BottomArea->height(), 10);
    QCOMPARE(item->SignumBox->geometry(), item->ClientArea->rect());
    const QRect btn = item->SignumClearBtn->geometry();
    QCOMPARE(btn.top(), 0);
    // QRect::right() is left + width - 1, so the last column inside the area is its width less 1.
    QCOMPARE(btn.right(), item->TopArea->width() - 1); // anchored top right
    QVERIFY(item->SignumClearBtn->Image->isVisibleTo(item));

    // This sets the background colour that the clear button has to restore below.
    item->SignumBox->Clear(QColor(255, 255, 224));
    item->SignumBox->PenDown(QPointF(10, 10));
    item->SignumBox->PenMove(QPointF(100, 60));
    QVERIFY(item->SignumBox->SignumOk);
    QTest::mouseClick(item->SignumClearBtn, Qt::LeftButton);
    QVERIFY(!item->SignumBox->SignumOk);
    // (55, 35) is the midpoint of the stroke from (10, 10) to (100, 60), so ink left behind by the
    // clearing would show here.
    QCOMPARE(item->SignumBox->Bitmap().pixelColor(55, 35), QColor(255, 255, 224));
    QCOMPARE(item->SignumBox->Bitmap().size(), item->SignumBox->size());
}

// The class is local to this source file, so other code gets the test through this function. The
// caller owns the object.
QObject* NewInputItemsTest() {
    return new InputItemsTest;
}

#include "inputitems_test.moc"
