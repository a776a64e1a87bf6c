// Labels, edits, buttons, style images, date and time entry, calendar, image viewer, popup placement.
#include "widgets/containers.h"
#include "widgets/datetimeedit.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultcalendar.h"
#include "widgets/defaultedit.h"
#include "widgets/defaultimage.h"
#include "widgets/defaultlabel.h"
#include "widgets/styleimages.h"
#include "widgets/textsettings.h"
#include "widgettests.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QLocale>
#include <QTest>

// Each slot builds its own widgets, and a slot ending in _data supplies the rows for the slot of
// the same name. The default locale is process-wide, so the slots that change it set it back to
// the system's at their end.
class BasicWidgetsTest : public QObject {
    Q_OBJECT
private slots:
    void labelAutoHeight_data();
    void labelAutoHeight();
    void labelSetAutoHeightUsesOwnWidth();
    void textsArePlainWithOneAmpersand();
    void editKeyboard_data();
    void editKeyboard();
    void editMaxLengthAndFilter();
    void editReturnIsDone();
    void styleImagesAllDrawn();
    void loadStyleImage();
    void buttonsImageAndAction();
    void dateTimeEdit();
    void dateTimeFormats();
    void calendarFeedsDateTimeEdit();
    void imageFileList();
    void popupPlacement();
};

// The factors are not plain line counts: one line expects 2.1 line heights, two 3.1, three 5.3 and
// ten 13.0. Empty and blank texts still expect one line height.
void BasicWidgetsTest::labelAutoHeight_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("minHeight");
    QTest::addColumn<double>("widthInTextWidths"); // available width as a multiple of the widest line; 0: wide
    QTest::addColumn<double>("factor");            // expected line-height factor; <0: minHeight wins
    QTest::newRow("empty") << QString() << 0.0 << 0.0 << 1.0;
    QTest::newRow("blank") << QString(" \t ") << 0.0 << 0.0 << 1.0;
    QTest::newRow("one line") << QString("Kunde") << 0.0 << 0.0 << 2.1;
    QTest::newRow("two lines") << QString("Kunde\nAuftrag") << 0.0 << 0.0 << 3.1;
    QTest::newRow("three lines") << QString("a\nb\nc") << 0.0 << 0.0 << 5.3;
    QTest::newRow("ten lines") << QString("1\n2\n3\n4\n5\n6\n7\n8\n9\n10") << 0.0 << 0.0 << 13.0;
    // A single line that has to wrap is expected to be as high as the same number of explicit
    // lines: at twice the width it counts as three lines (5.3), at 1.5 times as two (3.1).
    QTest::newRow("line twice the width") << QString("Wartung der Heizungsanlage") << 0.0 << 0.5 << 5.3;
    QTest::newRow("line 1.5 times the width") << QString("Wartung der Heizungsanlage") << 0.0 << (1 / 1.5) << 3.1;
    QTest::newRow("min height wins") << QString("Kunde") << 500.0 << 0.0 << -1.0;
}

// The expected height is worked out from the label's own font, so the test does not depend on
// which font the machine has.
void BasicWidgetsTest::labelAutoHeight() {
    QFETCH(QString, text);
    QFETCH(double, minHeight);
    QFETCH(double, widthInTextWidths);
    QFETCH(double, factor);
    TDefaultLabel label;
    label.setFont(DefaultFont(18));
    label.SetMargins(5);
    label.SetText(text);
    const QFontMetricsF fm(label.font());
    double widest = 0;
    // The available width is derived from the widest line, so a row's ratio holds for every font:
    // 0.5 leaves half of that line's width and forces a wrap.
    for (const QString& line : text.split('\n'))
        widest = qMax(widest, fm.horizontalAdvance(line));
    const double available = widthInTextWidths > 0 ? widest * widthInTextWidths : 10000;
    // The 10 is the margin of 5 on both sides. It is added to the width here so that the text
    // itself gets exactly the available width, and it appears again in the expected height.
    const double h = label.GetAutoHeight(minHeight, available + 10);
    if (factor < 0)
        QCOMPARE(h, minHeight);
    else
        QVERIFY2(qAbs(h - (10 + fm.height() * factor)) < 0.01,
                 qPrintable(QString("%1 vs %2").arg(h).arg(10 + fm.height() * factor)));
}

// The label takes its wrapping width from its current size, 200 pixels, and resizes itself. No
// margins are set, so the expected height is the two-line factor 3.1 alone, cut to whole pixels;
// the starting height of 10 shows that a change took place.
void BasicWidgetsTest::labelSetAutoHeightUsesOwnWidth() {
    TDefaultLabel label;
    label.setFont(DefaultFont(14));
    label.SetText("Kurz\nZwei");
    label.resize(200, 10);
    label.SetAutoHeight(0);
    QCOMPARE(label.height(), static_cast<int>(QFontMetricsF(label.font()).height() * 3.1));
}

void BasicWidgetsTest::textsArePlainWithOneAmpersand() {
    TDefaultLabel label;
    label.SetText("<b>Müller && Söhne</b>");
    QCOMPARE(label.textFormat(), Qt::PlainText);
    // A doubled ampersand becomes one, while a single one, as in "A & B" below, stays as it is.
    QCOMPARE(label.text(), QString("<b>Müller & Söhne</b>"));
    label.SetText("A & B");
    QCOMPARE(label.text(), QString("A & B"));

    TDefaultButton button;
    button.SetText("Öl && Filter");
    // Text() gives what the user reads, and Qt's own text() the escaped form. Qt would take a
    // single ampersand in a button's text as the mark of a shortcut letter and not draw it.
    QCOMPARE(button.Text(), QString("Öl & Filter"));
    QCOMPARE(button.text(), QString("Öl && Filter")); // escaped: no mnemonic
    button.SetText("R & D");
    QCOMPARE(button.text(), QString("R && D"));

    // The rendered label shows the markup characters, not bold text.
    label.SetText("<i>x</i>");
    label.resize(200, 40);
    TDefaultLabel plain;
    plain.SetText("x");
    plain.resize(200, 40);
    QVERIFY(label.grab().toImage() != plain.grab().toImage());
}

// The enum values travel as int, so the columns need no metatype registration for them. The row
// "x" stands for an unknown type, which must fall back to the default keyboard without hints.
void BasicWidgetsTest::editKeyboard_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("keyboard");
    QTest::addColumn<int>("hints");
    QTest::newRow("i") << "i" << int(TKeyboardType::NumberPad) << int(Qt::ImhDigitsOnly);
    QTest::newRow("N") << "N" << int(TKeyboardType::PhonePad) << int(Qt::ImhDialableCharactersOnly);
    QTest::newRow("email") << "email" << int(TKeyboardType::EmailAddress) << int(Qt::ImhEmailCharactersOnly);
    QTest::newRow("U") << "U" << int(TKeyboardType::URL) << int(Qt::ImhUrlCharactersOnly);
    QTest::newRow("p") << "p" << int(TKeyboardType::NumbersAndPunctuation) << int(Qt::ImhFormattedNumbersOnly);
    QTest::newRow("x") << "x" << int(TKeyboardType::Default) << int(Qt::ImhNone);
    QTest::newRow("empty") << "" << int(TKeyboardType::Default) << int(Qt::ImhNone);
}

void BasicWidgetsTest::editKeyboard() {
    QFETCH(QString, type);
    QFETCH(int, keyboard);
    QFETCH(int, hints);
    TDefaultEdit edit;
    edit.SetKeyboard("I"); // a previous type must not linger
    edit.SetKeyboard(type);
    QCOMPARE(int(edit.KeyboardType()), keyboard);
    QCOMPARE(int(edit.inputMethodHints()), hints);
}

// The text is typed key by key, because the limit and the filter are judged by what a user can
// enter.
void BasicWidgetsTest::editMaxLengthAndFilter() {
    TDefaultEdit edit;
    edit.SetMaxLength(3);
    QTest::keyClicks(&edit, "abcdef");
    QCOMPARE(edit.text(), QString("abc"));

    edit.clear();
    edit.SetMaxLength(0); // no limit
    const QString longText(200, QChar('x'));
    QTest::keyClicks(&edit, longText);
    QCOMPARE(edit.text(), longText);

    edit.clear();
    edit.SetFilterChar("0123456789,");
    // The letter and the minus sign are not in the list and are dropped, so "12a,5-" leaves
    // "12,5". The text already entered must survive the later change of the filter.
    QTest::keyClicks(&edit, "12a,5-");
    QCOMPARE(edit.text(), QString("12,5"));
    edit.SetFilterChar("");
    QTest::keyClicks(&edit, "z");
    QCOMPARE(edit.text(), QString("12,5z"));
}

// Return must report Done exactly once and leave the edit without focus. The window is shown and
// exposed before the focus is set, since a hidden widget cannot take it.
void BasicWidgetsTest::editReturnIsDone() {
    QWidget window;
    auto* edit = new TDefaultEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    edit->setFocus();
    QSignalSpy done(edit, &TDefaultEdit::Done);
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(done.count(), 1);
    QVERIFY(!edit->hasFocus());
}

void BasicWidgetsTest::styleImagesAllDrawn() {
    // A pinned count: adding or removing a style image means changing this number too.
    QCOMPARE(StyleImageNames().size(), 48);
    for (const QString& name : StyleImageNames()) {
        QVERIFY2(HasStyleImage(name), qPrintable(name));
        // A small and a larger size, as a drawing may vanish or fill up at one of them. For 24 the
        // count of mostly opaque pixels must lie between 23 and 518 of 576, for 60 between 144 and
        // 3240 of 3600, both bounds excluded.
        for (int side : {24, 60}) {
            const QImage img = StyleImagePixmap(name, QSize(side, side), 1.0).toImage();
            int opaque = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    opaque += qAlpha(img.pixel(x, y)) > 128;
            // Something visible, and not a filled square.
            QVERIFY2(opaque > side * side / 25 && opaque < side * side * 9 / 10, qPrintable(name));
        }
    }
}

// Loading a known name shows the image; an unknown one returns false and hides it again. The
// parent is never shown, so isVisible() would be false throughout, and isVisibleTo() asks for the
// image's own state instead.
void BasicWidgetsTest::loadStyleImage() {
    QWidget parent;
    TStyleImage image(&parent);
    QVERIFY(LoadStyleImage(&image, "Camera")); // names are case-insensitive
    QVERIFY(image.isVisibleTo(&parent));
    QCOMPARE(image.StyleName(), QString("camera"));
    QVERIFY(!LoadStyleImage(&image, "nosuchimage"));
    QVERIFY(!image.isVisibleTo(&parent));
    QVERIFY(!LoadStyleImage(&image, ""));
}

void BasicWidgetsTest::buttonsImageAndAction() {
    TDefaultButton button;
    button.resize(200, 48);
    QVERIFY(!button.Image->isVisibleTo(&button));
    // The image is a square inset by 8 pixels: a button height of 48 less 8 above and below leaves
    // 32.
    QCOMPARE(button.Image->geometry(), QRect(8, 8, 32, 32));
    QVERIFY(button.SetImage("save"));
    QVERIFY(button.Image->isVisibleTo(&button));

    QAction action;
    action.setText("Weiter");
    QSignalSpy triggered(&action, &QAction::triggered);
    button.SetText("Speichern");
    // The action is attached after the text is set, which proves that its own text "Weiter" does
    // not replace "Speichern", while a click still triggers it.
    button.SetAction(&action);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(triggered.count(), 1);
    QCOMPARE(button.Text(), QString("Speichern"));

    TDefaultSpeedButton speed;
    speed.resize(40, 40);
    QVERIFY(speed.Image->geometry().width() >= 32); // fills the button
    speed.SetStyleLookup("arrowrighttoolbutton");
    QVERIFY(!speed.icon().isNull());
    // The lookup name is matched without regard to case and loses its "ToolButton" ending to give
    // the image name.
    QCOMPARE(StyleLookupImage("ArrowRightToolButton"), QString("arrowright"));
}

void BasicWidgetsTest::dateTimeEdit() {
    TDateTimeEdit edit;
    QCOMPARE(edit.width(), 200);
    edit.resize(200, 40);
    // Qt holds back the resize event of a hidden widget until it is shown, so show() comes before
    // the geometry is read.
    edit.show();
    // The 200 pixels split into 110 for the date, a gap of 20 and 70 for the time, each at full
    // height.
    QCOMPARE(edit.DateEdit()->geometry(), QRect(0, 0, 110, 40));
    QCOMPARE(edit.TimeEdit()->geometry(), QRect(130, 0, 70, 40));
    const QDateTime value(QDate(2024, 3, 5), QTime(18, 30));
    edit.SetDateTime(value);
    QCOMPARE(edit.DateEdit()->date(), QDate(2024, 3, 5));
    QCOMPARE(edit.TimeEdit()->time(), QTime(18, 30));
    QCOMPARE(edit.GetDateTime(), value);
}

void BasicWidgetsTest::dateTimeFormats() {
    TDateTimeEdit edit;
    edit.SetDateTime(QDateTime(QDate(2024, 3, 5), QTime(8, 7)));
    QCOMPARE(edit.GetDateTimeFmt(), QString("dd.MM.yyyy HH:mm"));
    QCOMPARE(edit.DateEdit()->text(), QString("05.03.2024"));
    QCOMPARE(edit.TimeEdit()->text(), QString("08:07"));
    // Language 1 takes the machine's date separator: "/" on an American machine, "." on a German one.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    edit.SetDateTimeFmt(1);
    QCOMPARE(edit.GetDateTimeFmt(), QString("MM/dd/yyyy HH:mm"));
    QCOMPARE(edit.DateEdit()->text(), QString("03/05/2024"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The format is set again after the locale has changed. Month and day keep their order, and
    // only the separator turns from "/" to ".".
    edit.SetDateTimeFmt(1);
    QCOMPARE(edit.DateEdit()->text(), QString("03.05.2024"));
    QLocale::setDefault(QLocale::system());
}

// Format 0 is day first with dots, and format 1 month first with the locale's separator.
void BasicWidgetsTest::calendarFeedsDateTimeEdit() {
    TDefaultCalendar calendar;
    QCOMPARE(calendar.Calendar()->firstDayOfWeek(), Qt::Monday);
    calendar.SetDate(QDate(2024, 12, 24));
    QCOMPARE(calendar.GetDateString(0), QString("24.12.2024"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); // "/" as the date separator
    QCOMPARE(calendar.GetDateString(1), QString("12/24/2024"));
    QLocale::setDefault(QLocale::system());

    TDateTimeEdit edit;
    edit.SetDateTime(QDateTime(QDate(2024, 1, 1), QTime(9, 15)));
    calendar.RefDateTimeEdit = &edit;
    // The signal is emitted directly in place of a mouse click on a day cell. The linked edit must
    // take over the date and keep its time of 09:15.
    emit calendar.Calendar()->clicked(QDate(2024, 12, 24));
    QCOMPARE(edit.GetDateTime(), QDateTime(QDate(2024, 12, 24), QTime(9, 15)));
}

void BasicWidgetsTest::imageFileList() {
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        // Widths of 40, 50 and 60 tell the pictures apart, so GetImageWidth() reveals which one is
        // shown.
        QImage img(40 + i * 10, 20, QImage::Format_RGB32);
        img.fill(QColor(i * 100, 0, 0));
        files << dir.filePath(QString("p%1.png").arg(i));
        QVERIFY(img.save(files.last()));
    }
    TDefaultImage image;
    image.SetImageFile(files[0]);
    image.AddImageFile(files[1]);
    image.AddImageFile(dir.filePath("missing.png"));
    image.AddImageFile(files[2]);
    // The missing file is not listed, so the three real pictures have the indexes 0 to 2. An index
    // outside that range is pulled to the nearest end: 5 shows picture 2, and -1 shows picture 0.
    QCOMPARE(image.GetImageCount(), 3);
    QCOMPARE(image.GetImageWidth(), 40);
    QCOMPARE(image.ShowImage(5), 2);
    QCOMPARE(image.GetImageWidth(), 60);
    QCOMPARE(image.ShowImage(-1), 0);
    QCOMPARE(image.GetImageWidth(), 40);

    // Setting a missing file drops the old list as well: no entries, index -1 and a white bitmap.
    image.SetImageFile(dir.filePath("missing.png"));
    QCOMPARE(image.GetImageCount(), 0);
    QCOMPARE(image.FileListIndex, -1);
    QCOMPARE(image.Bitmap().pixelColor(5, 5), QColor(Qt::white));
    QCOMPARE(image.ShowImage(3), -1);

    QFile bad(dir.filePath("bad.jpg"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    image.SetImageFile(files[2]);
    // Blue first, so that the white found after the unreadable file proves a fresh clearing and
    // not a leftover.
    image.ClearImageFiles(Qt::blue);
    QCOMPARE(image.Bitmap().pixelColor(1, 1), QColor(Qt::blue));
    image.SetImageFile(bad.fileName());
    QCOMPARE(image.FileListIndex, 0); // listed, but the picture stays cleared
    QCOMPARE(image.Bitmap().pixelColor(1, 1), QColor(Qt::white));
}

void BasicWidgetsTest::popupPlacement() {
    QWidget window;
    window.resize(360, 615);
    auto* target = new QWidget(&window);
    target->setGeometry(20, 100, 200, 50);
    // Opening makes this stack object a child of the window. It is declared after the window and
    // so destroyed before it; in the reverse order the window would delete it as a child.
    TDefaultPopup popup;
    popup.resize(100, 40);
    popup.SetPlacementTarget(target);
    TPlacement p = TPlacement::Center;
    // Placement names are case-sensitive, unlike the style image names.
    QVERIFY(!PlacementFromName("Bottom", p));
    QVERIFY(PlacementFromName("bottom", p));
    popup.SetPlacement(p);
    popup.Open();
    QCOMPARE(popup.parentWidget(), &window);
    // Left edge of the target, and its top 100 plus its height 50.
    QCOMPARE(popup.pos(), QPoint(20, 150));
    QVERIFY(popup.IsOpen());
    popup.Close();
    QVERIFY(!popup.IsOpen());
    popup.SetPlacement(TPlacement::Center);
    popup.Open();
    // One pixel of tolerance covers the integer rounding of the centres.
    QVERIFY(qAbs(popup.geometry().center().x() - target->geometry().center().x()) <= 1);
    QVERIFY(qAbs(popup.geometry().center().y() - target->geometry().center().y()) <= 1);
}

// Gives other files a way to create the test, as the class is declared only here. The caller owns
// the object; RunTestClasses, for one, keeps what a factory returns in a unique_ptr.
QObject* NewBasicWidgetsTest() {
    return new BasicWidgetsTest;
}

#include "basicwidgets_test.moc"
