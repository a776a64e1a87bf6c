// The list item objects: values in (definition and stored data), what the
// widgets show, collected values out, validation and the stored rows.
#include "listtestenv.h"

#include "controls/imageitemobject.h"
#include "controls/inputitemobjects.h"
#include "controls/listitemobject.h"
#include "controls/signatureitemobject.h"
#include "controls/textitemobjects.h"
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

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QScopeGuard>
#include <QTest>

namespace {

// QImage::save picks the format from the suffix and does not create folders, so the folder of file
// must exist before the call.
QString WriteImage(const QString& file, const QColor& color) {
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(color);
    img.save(file);
    return file;
}

// One complete stroke from (5,5) to (60,30), which is enough for the pad to count as signed.
// Callers give the pad its size first, so that the stroke lies inside it.
void Sign(TSignumBox* pad) {
    pad->PenDown(QPointF(5, 5));
    pad->PenMove(QPointF(60, 30));
    pad->PenUp();
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once per row. Apart from uniqueFileNameCounts, each test builds its own TListsEnv, so stored
// values do not carry over from one test or row to the next. Static members and the default locale
// are shared by the whole process and do carry over.
class ItemsTest : public QObject {
    Q_OBJECT
private slots:
    // ---------------------------------------------------------------- edit
    void editShowsStoredDefinedOrPrompt_data() {
        // An empty stored means that no value is written at all, and an empty editText leaves the
        // parameter out, so the rows cover absent settings and not blank ones. In the first row
        // both are given and 42 beats the default 0.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("editText");
        QTest::addColumn<QString>("shown");
        QTest::newRow("stored wins") << "42"
                                     << "0"
                                     << "42";
        QTest::newRow("EditText default") << ""
                                          << "0"
                                          << "0";
        QTest::newRow("neither: prompt") << ""
                                         << ""
                                         << "";
        // The minus is the whole EditText here. The edit comes up empty, so the prompt is seen
        // just as without a default.
        QTest::newRow("EditText with a leading minus") << ""
                                                       << "-"
                                                       << "";
    }
    void editShowsStoredDefinedOrPrompt() {
        QFETCH(QString, stored);
        QFETCH(QString, editText);
        QFETCH(QString, shown);
        TListsEnv env;
        // The value has to be stored before the item is built, because building is what reads it
        // into the edit.
        if (!stored.isEmpty())
            QVERIFY(env.App->SetMData(1001, stored));
        TListBoxObject* list = env.List({});
        QStringList params{"LabelText=Zählerstand", "EditPrompt=bitte eingeben"};
        if (!editText.isEmpty())
            params << "EditText=" + editText;
        auto* edit = env.BuildAs<TEditListBoxItemObject>(3200, params, 1001, list);
        QCOMPARE(edit->EditListBoxItem->Edit->text(), shown);
        QCOMPARE(edit->EditListBoxItem->Edit->placeholderText(), QString("bitte eingeben"));
        QCOMPARE(edit->EditListBoxItem->TopLabel->text(), QString("Zählerstand"));
        QVERIFY(edit->CanExecute);
    }

    void editStoresValidatedValue_data() {
        // The stored column is the whole row, Value1 to Value5 joined by bars. An empty string
        // therefore means that no row was written, while "||||" is a row with five empty values:
        // refused input leaves the first, accepted empty input the second.
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("stored");
        // What is stored is the value as the rule rewrites it, not the text as typed: "3,5"
        // becomes 3.5 here, and "ab 12" becomes AB12 in the last row.
        QTest::newRow("number with comma") << "typ:n1"
                                           << "3,5" << true << "3.5||||";
        QTest::newRow("number required") << "typ:n1"
                                         << "" << false << "";
        // For type n the digit decides about empty input: n1 refuses it in the row above, n0
        // accepts it here.
        QTest::newRow("optional") << "typ:n0"
                                  << "" << true << "||||";
        QTest::newRow("integer") << "typ:i1"
                                 << "12a" << false << "";
        QTest::newRow("upper, no blanks") << "typ:u0"
                                          << "ab 12" << true << "AB12||||";
    }
    void editStoresValidatedValue() {
        QFETCH(QString, rule);
        QFETCH(QString, typed);
        QFETCH(bool, valid);
        QFETCH(QString, stored);
        TListsEnv env;
        TListBoxObject* list = env.List({});
        auto* edit = env.BuildAs<TEditListBoxItemObject>(3200, {"Validation=" + rule, "InvalidMsg=Falsch"}, 1002, list);
        edit->EditListBoxItem->Edit->setText(typed);
        bool ok = false;
        edit->ExecControl(ok);
        QCOMPARE(ok, valid);
        QCOMPARE(env.MData(1002), stored);
        // The message must reach the host exactly when the value is refused, so this one
        // comparison also fails if a valid value brings it up.
        QCOMPARE(env.Host.Texts().contains("Falsch"), !valid);
    }

    void editKeyboardAndLimits_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("sys119");
        QTest::addColumn<int>("keyboard");
        QTest::newRow("N without 119") << "n"
                                       << "" << int(TKeyboardType::NumberPad);
        QTest::newRow("N with 119") << "N"
                                    << "1" << int(TKeyboardType::PhonePad);
        QTest::newRow("E") << "E"
                           << "" << int(TKeyboardType::EmailAddress);
        // System value 119 is set here too, although the type is empty. The keyboard must stay the
        // default one, so 119 may change the N keyboard but not that of an item without a type.
        QTest::newRow("empty") << ""
                               << "1" << int(TKeyboardType::Default);
    }
    void editKeyboardAndLimits() {
        QFETCH(QString, type);
        QFETCH(QString, sys119);
        QFETCH(int, keyboard);
        TListsEnv env;
        // This has to come before the build, since the item has chosen its keyboard by the time
        // BuildAs returns.
        env.App->SetSysValue(119, sys119);
        TListBoxObject* list = env.List({});
        auto* edit = env.BuildAs<TEditListBoxItemObject>(
            3200, {"KeyboardType=" + type, "MaxLength=4", "FilterChar=0123456789", "UnitLabel=kWh"}, 0, list);
        TDefaultEdit* e = edit->EditListBoxItem->Edit;
        QCOMPARE(int(e->KeyboardType()), keyboard);
        QCOMPARE(e->maxLength(), 4);
        QCOMPARE(e->FilterChar(), QString("0123456789"));
        QVERIFY(edit->UnitLabel);
        QCOMPARE(edit->UnitLabel->text(), QString("kWh"));
        // The unit has to begin at or beyond the width of the edit, otherwise it would cover what
        // is typed.
        QVERIFY(edit->UnitLabel->x() >= e->width());
    }

    void editBarcodeByScanMode_data() {
        // Barcode=1 is the same in every row and only the scan mode of the app varies. Having a
        // button and being the scan destination are separate results: mode 2 gives the button but
        // leaves the destination alone.
        QTest::addColumn<int>("scanMode");
        QTest::addColumn<bool>("button");
        QTest::addColumn<bool>("destination");
        QTest::newRow("wedge scanner") << 0 << false << false;
        QTest::newRow("camera, destination") << 1 << true << true;
        QTest::newRow("camera, no destination") << 2 << true << false;
    }
    void editBarcodeByScanMode() {
        QFETCH(int, scanMode);
        QFETCH(bool, button);
        QFETCH(bool, destination);
        TListsEnv env;
        env.App->ScanMode = scanMode;
        TListBoxObject* list = env.List({});
        auto* edit = env.BuildAs<TEditListBoxItemObject>(3200, {"Barcode=1"}, 0, list);
        QCOMPARE(bool(edit->BarcodeBtn), button);
        // The destination is compared with this very edit, so in modes 0 and 2 a pointer to
        // something else would still pass here. The null check after ClearItems closes that gap.
        QCOMPARE(env.App->ScanDestination == edit->EditListBoxItem->Edit, destination);
        list->ClearItems();
        QVERIFY(env.App->ScanDestination == nullptr); // never points at a freed edit
    }

    // ---------------------------------------------------------------- memo, text, click
    void memoKeepsLinesAndStoresThem() {
        TListsEnv env;
        QVERIFY(env.App->SetMData(1003, "Zeile 1"));
        TListBoxObject* list = env.List({});
        // EditEntered is static, so it is set to true first: a value that was false already would
        // let the next check pass without showing that building the memo resets it.
        TListBoxItemObject::EditEntered = true;
        auto* memo = env.BuildAs<TMemoListBoxItemObject>(3300, {"LabelText=Bemerkung", "MemoText=leer"}, 1003, list);
        QVERIFY(!TListBoxItemObject::EditEntered);
        // The stored text wins over MemoText, which would have shown "leer".
        QCOMPARE(memo->MemoListBoxItem->Memo->Text(), QString("Zeile 1"));
        memo->MemoListBoxItem->Memo->SetText("Zeile 1\nZeile 2");
        bool ok = false;
        memo->ExecControl(ok);
        QVERIFY(ok);
        // The line break stays inside Value1; the second line does not move on to Value2.
        QCOMPARE(env.MData(1003), QString("Zeile 1\nZeile 2||||"));
    }

    void textItemDetailLine() {
        TListsEnv env;
        TListBoxObject* list = env.List({});
        auto* plain = env.BuildAs<TTextListBoxItemObject>(3000, {"Text=Nur eine Zeile"}, 0, list);
        auto* detail =
            env.BuildAs<TTextListBoxItemObject>(3001, {"Text=Mit Detail", "DetailText=Zweite Zeile"}, 0, list);
        // isVisibleTo asks whether the label would show once its item does. isVisible would be
        // false for both items as long as any ancestor is hidden, and so could not tell them
        // apart.
        QVERIFY(!plain->TextListBoxItem->BottomLabel->isVisibleTo(plain->TextListBoxItem));
        QCOMPARE(plain->TextListBoxItem->BottomArea->height(), 0);
        QVERIFY(detail->TextListBoxItem->BottomLabel->isVisibleTo(detail->TextListBoxItem));
        QVERIFY(detail->TextListBoxItem->height() > plain->TextListBoxItem->height());
        QCOMPARE(list->ListBox->Count(), 2);
        // Items are looked up by their type number written as text, so the two items need
        // different numbers for this to find the second one.
        QCOMPARE(list->FindItemObject("3001"), detail);
    }

    void clickItemColours_data() {
        // An empty color leaves the parameter out, which brings up the default background of the
        // type. The last row repeats type 3102 from the first with a Color, so the difference
        // between the two comes from that parameter alone.
        QTest::addColumn<int>("cType");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QColor>("background");
        QTest::newRow("3102 next: pale green") << 3102 << "" << QColor(152, 251, 152);
        QTest::newRow("3100 close: sandy brown") << 3100 << "" << QColor(244, 164, 96);
        QTest::newRow("3101 back: salmon") << 3101 << "" << QColor(250, 128, 114);
        QTest::newRow("Color wins") << 3102 << "1,2,3" << QColor(1, 2, 3);
    }
    void clickItemColours() {
        QFETCH(int, cType);
        QFETCH(QString, color);
        QFETCH(QColor, background);
        TListsEnv env;
        TListBoxObject* list = env.List({});
        QStringList params{"Text=Weiter"};
        if (!color.isEmpty())
            params << "Color=" + color;
        auto* click = env.BuildAs<TClickListBoxItemObject>(cType, params, 0, list);
        QCOMPARE(click->ClickListBoxItem->BackgroundColor(), background);
        // The symbol on the button depends on the type only. In the row with its own Color, type
        // 3102 still has to show the right arrow.
        QCOMPARE(qobject_cast<TDefaultSpeedButton*>(click->ClickListBoxItem->RightButton)->StyleLookup(),
                 cType == 3100   ? QString("stoptoolbutton")
                 : cType == 3101 ? QString("arrowlefttoolbutton")
                                 : QString("arrowrighttoolbutton"));
    }

    void clickItemShowsEarlierChoice() {
        TListsEnv env;
        QVERIFY(env.App->SetMData(1004, "B"));
        TListBoxObject* list = env.List({"SelectedItemColor=0,0,255"});
        // Both items share data type 1004, which already holds B. Only the item that stands for B
        // may take the SelectedItemColor of the list.
        auto* a = env.BuildAs<TClickListBoxItemObject>(3110, {"Text=A", "Values=A"}, 1004, list);
        auto* b = env.BuildAs<TClickListBoxItemObject>(3111, {"Text=B", "Values=B"}, 1004, list);
        QCOMPARE(b->ClickListBoxItem->BackgroundColor(), QColor(0, 0, 255));
        QVERIFY(a->ClickListBoxItem->BackgroundColor() != QColor(0, 0, 255));
    }

    // ---------------------------------------------------------------- combo
    void comboChoosesStoredKeyAndStoresItAgain() {
        TListsEnv env;
        // Value1 is the key and Value2 the caption belonging to it, the same layout that
        // ExecControl writes back below.
        QVERIFY(env.App->SetMData(1005, "2", "Nein"));
        TListBoxObject* list = env.List({});
        auto* combo =
            env.BuildAs<TComboBoxListBoxItemObject>(3400, {"Values=1=Ja|2=Nein", "LabelText=Dicht?"}, 1005, list);
        TDefaultComboBox* box = combo->ComboBoxListBoxItem->ComboBox;
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->currentText(), QString("Nein"));
        bool ok = false;
        QCOMPARE(combo->ExecControl(ok), QString("2"));
        QCOMPARE(env.MData(1005), QString("2|Nein|||"));
        // The same screen executed again stores the same key (the options are not the values).
        QCOMPARE(combo->ExecControl(ok), QString("2"));
        QCOMPARE(env.MData(1005), QString("2|Nein|||"));
        // Entries are key=caption pairs, so index 0 is "1=Ja": GetValue returns the key 1, and
        // storing gives 1|Ja||| with the caption in Value2.
        box->setCurrentIndex(0);
        QCOMPARE(combo->GetValue(), QString("1"));
        combo->ExecControl(ok);
        QCOMPARE(env.MData(1005), QString("1|Ja|||"));
    }

    void comboEntriesFromRowsWithParts() {
        TImportFixture fx;
        fx.AddRow("MAppValue", {{"Class", "910"}, {"Value", "7"}, {"Name0", "Rot|red"}});
        fx.AddRow("MAppValue", {{"Class", "910"}, {"Value", "8"}, {"Name0", "Blau|blue"}});
        // The fixture needs its rows before it is handed over here, because the environment builds
        // the import database from it.
        TListsEnv env(fx);
        QVERIFY(env.App->SetMData(1006, "7", "Rot", "red"));
        TListBoxObject* list = env.List({});
        auto* combo = env.BuildAs<TComboBoxListBoxItemObject>(
            3401, {"Values=SQL1:SELECT Value, Name0 FROM MAppValue WHERE Class=910 ORDER BY Value"}, 1006, list);
        TDefaultComboBox* box = combo->ComboBoxListBoxItem->ComboBox;
        QCOMPARE(box->count(), 2); // stored lines never become options
        // The bar is part of the option text on screen. In storage it separates values:
        // "Blau|blue" with key 8 ends up as 8|Blau|blue||, and the stored 7, Rot, red is
        // recognised as the option "Rot|red".
        QCOMPARE(box->currentText(), QString("Rot|red"));
        // ORDER BY Value in the query fixes the positions, 7 at index 0 and 8 at index 1, so this
        // picks the second row.
        box->setCurrentIndex(1);
        bool ok = false;
        combo->ExecControl(ok);
        QCOMPARE(env.MData(1006), QString("8|Blau|blue||"));
    }

    // ---------------------------------------------------------------- radio and check
    void radioGroupCollectsTheCheckedItem() {
        TListsEnv env;
        TListBoxObject* list = env.List({});
        auto* ja = env.BuildAs<TRadioListBoxItemObject>(
            3500, {"Text=Ja", "CheckedValue=J", "CheckedValueDescription=Ja"}, 1007, list);
        auto* nein = env.BuildAs<TRadioListBoxItemObject>(
            3501, {"Text=Nein", "CheckedValue=N", "CheckedValueDescription=Nein"}, 1007, list);
        // Neither button is checked yet, so neither item may take part when the screen is
        // executed.
        QVERIFY(!ja->CanExecute && !nein->CanExecute);
        nein->RadioListBoxItem->RBClick();
        QCOMPARE(list->ListBox->SelectedItem.data(), nein->RadioListBoxItem.data());
        bool ok = false;
        // Both items write to data type 1007 and both are executed, as the items of one screen
        // would be. Only the checked one may store; if the other did as well, the row could not be
        // relied on to hold N.
        ja->ExecControl(ok);
        nein->ExecControl(ok);
        QCOMPARE(env.MData(1007), QString("N|Nein|||"));
        QVERIFY(nein->CanExecute && !ja->CanExecute);
        // A later screen shows the stored choice checked.
        list->ClearItems();
        // ClearItems has freed ja and nein, so those pointers must not be used from here on. The
        // new item has the CheckedValue N that was stored before, and that alone makes it come up
        // checked.
        auto* nein2 = env.BuildAs<TRadioListBoxItemObject>(3501, {"Text=Nein", "CheckedValue=N"}, 1007, list);
        QVERIFY(nein2->RadioListBoxItem->IsChecked());
    }

    void checkItemValues_data() {
        QTest::addColumn<bool>("tick");
        QTest::addColumn<QString>("stored");
        QTest::newRow("unticked") << false << "0|nein|||";
        QTest::newRow("ticked") << true << "1|ja|||";
    }
    void checkItemValues() {
        QFETCH(bool, tick);
        QFETCH(QString, stored);
        TListsEnv env;
        TListBoxObject* list = env.List({});
        auto* check = env.BuildAs<TCheckListBoxItemObject>(3600,
                                                           {"Text=Zähler getauscht", "CheckedValue=1",
                                                            "CheckedValueDescription=ja", "UncheckedValue=0",
                                                            "UncheckedValueDescription=nein"},
                                                           1008, list);
        // Leaving the box unticked is an answer too: UncheckedValue and its description are stored
        // as 0|nein|||, not an empty row.
        if (tick)
            check->CheckListBoxItem->CBClick();
        bool ok = false;
        check->ExecControl(ok);
        QCOMPARE(env.MData(1008), stored);
    }

    void checkItemMustBeTicked() {
        TListsEnv env;
        TListBoxObject* list = env.List({});
        auto* check = env.BuildAs<TCheckListBoxItemObject>(
            3601, {"CheckedValue=1", "UncheckedValue=0", "Validation=#CValue1#", "InvalidMsg=Bitte bestätigen"}, 1009,
            list);
        // ok starts as true and is expected to be false, then the other way round after the click,
        // so both checks prove that ExecControl sets it. Unticked, the value would be 0 and is
        // refused without a row; ticked, it is 1 and gets stored.
        bool ok = true;
        check->ExecControl(ok);
        QVERIFY(!ok);
        QCOMPARE(env.MData(1009), QString());
        check->CheckListBoxItem->CBClick();
        check->ExecControl(ok);
        QVERIFY(ok);
        QCOMPARE(env.MData(1009), QString("1||||"));
    }

    // ---------------------------------------------------------------- dates
    void dateTimeReadsBackInItsLanguage_data() {
        // Both valid rows mean 3 April 2024, 08:15. German text puts the day first (03.04.),
        // language 1 the month (04/03), so reading one with the order of the other would give 4
        // March.
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QDateTime>("shown");
        QTest::newRow("German") << 0 << "03.04.2024 08:15" << QDateTime(QDate(2024, 4, 3), QTime(8, 15));
        QTest::newRow("language 1, month first")
            << 1 << "04/03/2024 08:15" << QDateTime(QDate(2024, 4, 3), QTime(8, 15));
        // The invalid QDateTime tells the test that there is nothing to compare and that it has to
        // set the date itself.
        QTest::newRow("not a date: unchanged") << 0 << "morgen" << QDateTime();
    }
    void dateTimeReadsBackInItsLanguage() {
        QFETCH(int, language);
        QFETCH(QString, stored);
        QFETCH(QDateTime, shown);
        // Language 1 writes with the machine's date separator: a machine with "/" (any machine would do).
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // QVERIFY and QCOMPARE leave the function when they fail, so the default locale is put
        // back by a scope guard. It applies to the whole process, and later tests would otherwise
        // run with the US one.
        auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
        TListsEnv env;
        env.App->Language = language;
        QVERIFY(env.App->SetMData(1010, stored));
        TListBoxObject* list = env.List({});
        auto* dt = env.BuildAs<TDateTimeEditListBoxItemObject>(3700, {"LabelText=Termin"}, 1010, list);
        TDateTimeEdit* edit = dt->DateTimeEditListBoxItem->DateTimeEdit;
        // Either way the edit now holds 3 April 2024, 08:15, which lets all rows share the checks
        // below.
        if (shown.isValid())
            QCOMPARE(edit->GetDateTime(), shown);
        else
            edit->SetDateTime(QDateTime(QDate(2024, 4, 3), QTime(8, 15)));
        // Stored again as written, and read back the same way.
        bool ok = false;
        dt->ExecControl(ok);
        // The first section is Value1, the date as text without the four bars after it.
        const QString again = env.MData(1010).section('|', 0, 0);
        QCOMPARE(ParseStoredDateTime(again, language), QDateTime(QDate(2024, 4, 3), QTime(8, 15)));
        // Reading back alone would not notice if writing and parsing mixed up day and month in the
        // same way, so the order in the text is checked as well.
        QCOMPARE(again.startsWith("04/03"), language == 1);
    }

    void calendarFeedsDateTimeItem() {
        TListsEnv env;
        QVERIFY(env.App->SetMData(1011, "24.12.2024"));
        TListBoxObject* list = env.List({});
        // The date item is built before the calendar, whose RefControl names it by its type number
        // 3700. The two have different data types, so the calendar reads and stores its own date
        // under 1011.
        auto* dt = env.BuildAs<TDateTimeEditListBoxItemObject>(3700, {"LabelText=Termin"}, 1012, list);
        auto* cal = env.BuildAs<TCalendarListBoxItemObject>(3800, {"RefControl=3700"}, 1011, list);
        TCalendarListBoxItem* item = cal->CalendarListBoxItem;
        // Beyond its top and bottom areas the item needs at least 300 pixels of height for the
        // calendar itself.
        QVERIFY(item->height() >= item->TopArea->height() + item->BottomArea->height() + 300);
        QCOMPARE(item->Calendar->GetDate(), QDate(2024, 12, 24));
        QCOMPARE(item->Calendar->RefDateTimeEdit.data(), dt->DateTimeEditListBoxItem->DateTimeEdit);
        bool ok = false;
        cal->ExecControl(ok);
        QCOMPARE(env.MData(1011), QString("24.12.2024||||"));
    }

    // ---------------------------------------------------------------- signature
    void signatureTextsNeedFourParts() {
        TListsEnv env;
        TListBoxObject* list = env.List({});
        auto* sig = env.BuildAs<TSignumBoxListBoxItemObject>(
            3900, {"SignumText1=10|10|2", "SignumBoxColor=255,255,224"}, 51, list);
        // The pad gets a real size before SetSignumTexts, which draws on its bitmap.
        sig->SignumBoxListBoxItem->resize(300, 200);
        sig->SignumBoxListBoxItem->Realign();
        sig->SetSignumTexts();
        const QImage blank = sig->SignumBoxListBoxItem->SignumBox->Bitmap();
        // SignumText1 has only three parts here, so no text is drawn and the centre still shows
        // the plain background. The copy in blank is not changed by later drawing and serves as
        // the reference for the run with four parts.
        QCOMPARE(blank.pixelColor(blank.width() / 2, blank.height() / 2), QColor(255, 255, 224));
        sig->SetParams(QStringList{"SignumText1=10|10|2|Kunde", "SignumBoxColor=255,255,224"});
        sig->SetSignumTexts();
        QVERIFY(sig->SignumBoxListBoxItem->SignumBox->Bitmap() != blank);
        QVERIFY(!sig->SignumBoxListBoxItem->SignumBox->SignumOk); // texts are no signature
    }

    void signatureStoredAsStampedFile() {
        TListsEnv env;
        // Global value 7 is what the queued rows below carry in Value2, next to the file name in
        // Value1.
        env.App->GlobalValues.Set(7, "Erika Muster");
        env.App->GlobalValues.Set(8, "Kunde:");
        TListBoxObject* list = env.List({});
        auto* sig = env.BuildAs<TSignumBoxListBoxItemObject>(3900, {}, 51, list);
        sig->SignumBoxListBoxItem->resize(300, 200);
        sig->SignumBoxListBoxItem->Realign();
        sig->SetSignumTexts();
        TSignumBox* pad = sig->SignumBoxListBoxItem->SignumBox;
        bool ok = true;
        // Executing an unsigned pad gives an empty file name and turns ok from true to false.
        QCOMPARE(sig->ExecControl(ok), QString());
        QVERIFY(!ok); // not signed: the screen stays, nothing stored
        QVERIFY(env.Queued(51).isEmpty());

        Sign(pad);
        const QImage before = pad->Bitmap();
        const QString file = sig->ExecControl(ok);
        QVERIFY(ok);
        QVERIFY(QFileInfo(file).isFile());
        // FotoPath ends in a slash, so QFileInfo sees a folder with an empty file name and
        // absolutePath returns the folder itself, not its parent.
        QCOMPARE(QFileInfo(file).absolutePath() + "/", QFileInfo(env.App->FotoPath).absolutePath() + "/");
        QCOMPARE(pad->Bitmap(), before); // the stamp went on the copy only
        const QString second = sig->ExecControl(ok);
        QVERIFY(second != file); // a name is never reused within the same second
        // Each execution queues a row of its own, in order and with its own file. Signatures go to
        // the queue only, which is why the count in MData has to stay 0.
        QCOMPARE(env.Queued(51), (QStringList{file + "|Erika Muster|||", second + "|Erika Muster|||"}));
        QCOMPARE(env.Val(env.WorkDB(), "SELECT COUNT(*) FROM MData WHERE DType=51"), QString("0"));
    }

    void signatureThatCannotBeSavedStoresNothing() {
        TListsEnv env;
        TListBoxObject* list = env.List({});
        auto* sig = env.BuildAs<TSignumBoxListBoxItemObject>(3901, {}, 52, list);
        sig->SignumBoxListBoxItem->resize(300, 200);
        sig->SignumBoxListBoxItem->Realign();
        sig->SetSignumTexts();
        Sign(sig->SignumBoxListBoxItem->SignumBox);
        // The photo folder is a file: nothing can be written there.
        QDir(env.App->FotoPath).removeRecursively();
        // The folder has to be removed first, since a file cannot take the name of an existing
        // folder. cleanPath drops the trailing slash, with which the name could not be opened as a
        // file.
        QFile blocker(QDir::cleanPath(env.App->FotoPath));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        bool ok = true;
        // The pad is signed, so a refusal here comes from the file that cannot be written. The
        // user has to get a message, and no row may point to a picture that does not exist.
        sig->ExecControl(ok);
        QVERIFY(!ok);
        QVERIFY(env.Queued(52).isEmpty());
        QVERIFY(!env.Host.Texts().isEmpty());
    }

    void uniqueFileNameCounts() {
        QTemporaryDir dir;
        // A fixed time makes the name predictable: 6 May 2024, 07:08:09 becomes 20240506070809.
        const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9));
        const QString first = TSignumBoxListBoxItemObject::UniqueFileName(dir.path(), when);
        QCOMPARE(QFileInfo(first).fileName(), QString("20240506070809.jpg"));
        // An empty file is enough to take the name. The next call with the same time then has to
        // move on to the suffix _2.
        QFile(first).open(QIODevice::WriteOnly);
        QCOMPARE(QFileInfo(TSignumBoxListBoxItemObject::UniqueFileName(dir.path(), when)).fileName(),
                 QString("20240506070809_2.jpg"));
    }

    // ---------------------------------------------------------------- image
    void imageItemBrowsesFiles() {
        TListsEnv env;
        // Saving an image does not create its folder, so the photo folder is made first.
        QDir().mkpath(env.App->FotoPath);
        WriteImage(env.App->FotoPath + "a.jpg", Qt::red);
        WriteImage(env.App->FotoPath + "b.jpg", Qt::green);
        TListBoxObject* list = env.List({});
        auto* img = env.BuildAs<TImageListBoxItemObject>(
            3910, {"ImageFile=a.jpg|b.jpg|missing.jpg", "ImageLabel=Fotos"}, 0, list);
        TImageListBoxItem* item = img->ImageListBoxItem;
        QVERIFY(!img->CanExecute);
        // Three names are given but only two files exist; the missing one is skipped and does not
        // become an empty page.
        QCOMPARE(item->Image->GetImageCount(), 2);
        // The item starts at the first image, so there is a way forward but none back.
        QVERIFY(item->RightButton() && item->RightButton()->isVisibleTo(item));
        QVERIFY(!item->LeftButton()->isVisibleTo(item));
        QCOMPARE(item->TopLabel->text(), QString("Fotos"));
    }

    void imageItemFilesFromRows() {
        TListsEnv env;
        QDir().mkpath(env.App->FotoPath);
        WriteImage(env.App->FotoPath + "p1.jpg", Qt::red);
        WriteImage(env.App->FotoPath + "p2.jpg", Qt::blue);
        QVERIFY(env.App->SetMData(55, env.App->FotoPath + "p1.jpg"));
        // The second call has to add a row and not replace the first, otherwise the query would
        // deliver one file only. These rows hold full paths, while the test above names its files
        // relative to the photo folder.
        QVERIFY(env.App->SetMData(55, env.App->FotoPath + "p2.jpg"));
        TListBoxObject* list = env.List({});
        auto* img = env.BuildAs<TImageListBoxItemObject>(
            3911, {"ImageFile=SQL0:SELECT Value1 FROM MExport WHERE DType=55 ORDER BY Id"}, 0, list);
        QCOMPARE(img->ImageListBoxItem->Image->GetImageCount(), 2);
    }
};

// ItemsTest is defined in this source file, so code elsewhere gets it as a plain QObject. It has
// no parent, so the caller owns it.
QObject* NewItemsTest() {
    return new ItemsTest;
}

#include "items_test.moc"
