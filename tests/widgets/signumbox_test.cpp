// The signature pad: strokes by mouse and touch, clearing, text stamps, JPEG output.
#include "widgets/signumbox.h"
#include "widgettests.h"

#include <QBuffer>
#include <QImageReader>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Checks the pad by pixels: each test builds its own pad, draws or stamps on it, then probes
// points of Bitmap() or the JPEG made from it. Strokes arrive either as mouse or touch events,
// which covers the event handlers, or through PenDown and PenMove directly where only the ink
// matters. Probes mostly sit at the midpoint of a segment, far from its ends.
class SignumBoxTest : public QObject {
    Q_OBJECT
private slots:
    void mouseStroke();
    void clickWithoutMoveDrawsNothing();
    void leavingEndsStroke();
    void touchStroke();
    void clearResizesAndFills();
    void stampPlacement_data();
    void stampPlacement();
    void stampWraps();
    void quality();
    void jpegToFileAndStream();
    void stampedCopyLeavesPad();
};

// sendEvent delivers synchronously, so the caller can check the bitmap on the next line without an
// event loop or a shown window. The changed button is left for every event type; `buttons` is the
// state held after the event, hence Qt::NoButton for a release.
static void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

void SignumBoxTest::mouseStroke() {
    TSignumBox pad;
    pad.resize(300, 150);
    pad.Clear(Qt::white);
    QSignalSpy signedSpy(&pad, &TSignumBox::Signed);
    SendMouse(&pad, QEvent::MouseButtonPress, QPoint(20, 50), Qt::LeftButton);
    SendMouse(&pad, QEvent::MouseMove, QPoint(120, 50), Qt::LeftButton);
    SendMouse(&pad, QEvent::MouseMove, QPoint(120, 100), Qt::LeftButton);
    SendMouse(&pad, QEvent::MouseButtonRelease, QPoint(120, 100), Qt::NoButton);
    QVERIFY(pad.SignumOk);
    // Two drawn segments still belong to one stroke, so the signal count is 1 and not 2.
    QCOMPARE(signedSpy.count(), 1);
    // The segments run from (20,50) to (120,50) and down to (120,100), so (70,50) and (120,75) are
    // their midpoints. (70,80) touches neither and must stay white. The tolerance of 90 allows for
    // softened line edges.
    QVERIFY(NearColor(pad.Bitmap().pixelColor(70, 50), Qt::black, 90));
    QVERIFY(NearColor(pad.Bitmap().pixelColor(120, 75), Qt::black, 90));
    QCOMPARE(pad.Bitmap().pixelColor(70, 80), QColor(Qt::white));
    // After the release, moving draws nothing.
    SendMouse(&pad, QEvent::MouseMove, QPoint(200, 130), Qt::NoButton);
    // (160,115) is halfway between the release point (120,100) and the later move to (200,130),
    // where a wrongly continued line would pass.
    QCOMPARE(pad.Bitmap().pixelColor(160, 115), QColor(Qt::white));
}

void SignumBoxTest::clickWithoutMoveDrawsNothing() {
    TSignumBox pad;
    pad.resize(300, 150);
    pad.Clear(Qt::white);
    SendMouse(&pad, QEvent::MouseButtonPress, QPoint(40, 40), Qt::LeftButton);
    // A move to the press position has no length, so it must leave neither ink nor a signed state.
    SendMouse(&pad, QEvent::MouseMove, QPoint(40, 40), Qt::LeftButton);
    SendMouse(&pad, QEvent::MouseButtonRelease, QPoint(40, 40), Qt::NoButton);
    QVERIFY(!pad.SignumOk);
    QVERIFY(InkBox(pad.Bitmap(), Qt::white).isNull());
}

void SignumBoxTest::leavingEndsStroke() {
    TSignumBox pad;
    pad.resize(300, 150);
    pad.Clear(Qt::white);
    SendMouse(&pad, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
    SendMouse(&pad, QEvent::MouseMove, QPoint(100, 10), Qt::LeftButton);
    SendMouse(&pad, QEvent::MouseMove, QPoint(400, 10), Qt::LeftButton);  // off the pad, still pressed
    SendMouse(&pad, QEvent::MouseMove, QPoint(150, 100), Qt::LeftButton); // back
    SendMouse(&pad, QEvent::MouseMove, QPoint(200, 100), Qt::LeftButton);
    QVERIFY(!pad.IsWriting());
    // (125,55) is the midpoint between (100,10), the last point before leaving, and (150,100), the
    // point of return.
    QCOMPARE(pad.Bitmap().pixelColor(125, 55), QColor(Qt::white)); // no line back in
    // The left button is still reported as held here, yet drawing needs a new press once the
    // pointer has left the pad.
    QCOMPARE(pad.Bitmap().pixelColor(175, 100), QColor(Qt::white));
    // The segment drawn before leaving still counts as a signature.
    QVERIFY(pad.SignumOk);
}

void SignumBoxTest::touchStroke() {
    QPointingDevice* device = QTest::createTouchDevice();
    TSignumBox pad;
    pad.resize(300, 150);
    pad.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pad));
    pad.Clear(Qt::white);
    // Each temporary touch sequence sends its event when it is destroyed at the end of the
    // statement, so press, move and release arrive as three separate events. The shared id 0 makes
    // them one finger.
    QTest::touchEvent(&pad, device).press(0, QPoint(30, 120));
    QTest::touchEvent(&pad, device).move(0, QPoint(230, 120));
    QTest::touchEvent(&pad, device).release(0, QPoint(230, 120));
    QVERIFY(pad.SignumOk);
    QVERIFY(NearColor(pad.Bitmap().pixelColor(130, 120), Qt::black, 90));
    QVERIFY(!pad.IsWriting());
}

void SignumBoxTest::clearResizesAndFills() {
    TSignumBox pad;
    pad.resize(301, 121);
    pad.PenColor = Qt::red;
    pad.PenDown(QPointF(5, 5));
    pad.PenMove(QPointF(50, 5));
    QVERIFY(pad.SignumOk);
    // Clear comes in the middle of a stroke, with no pen-up before it: it must end the stroke,
    // drop the signed state, take the widget's current size for the bitmap and remember the colour
    // in BackColor.
    pad.Clear(QColor(255, 255, 200));
    QVERIFY(!pad.SignumOk);
    QVERIFY(!pad.IsWriting());
    QCOMPARE(pad.Bitmap().size(), QSize(301, 121));
    QCOMPARE(pad.BackColor, QColor(255, 255, 200));
    QVERIFY(InkBox(pad.Bitmap(), QColor(255, 255, 200)).isNull());
    // Pen colour shows in the strokes.
    pad.PenDown(QPointF(5, 60));
    pad.PenMove(QPointF(100, 60));
    QVERIFY(NearColor(pad.Bitmap().pixelColor(50, 60), Qt::red, 90));
}

// The positions used here fit a grid of three columns numbered row by row: 4 is column 1, row 1
// (centre), 7 is column 1, row 2 (bottom centre). Position 9 lies past the grid and lands at the
// top left like 0. A coordinate that is negative or reaches the pad's size is replaced by an inset
// of 2.
void SignumBoxTest::stampPlacement_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QString>("where"); // expected horizontal and vertical place: l/c/r + t/m/b
    QTest::addColumn<int>("inset");
    QTest::newRow("top left") << 10 << 10 << 0 << "lt" << 10;
    QTest::newRow("centre") << 10 << 10 << 4 << "cm" << 10;
    QTest::newRow("bottom right") << 10 << 10 << 8 << "rb" << 10;
    QTest::newRow("bottom centre") << 10 << 10 << 7 << "cb" << 10;
    QTest::newRow("pos 9 is top") << 10 << 10 << 9 << "lt" << 10;
    QTest::newRow("negative x uses 2") << -1 << -1 << 0 << "lt" << 2;
    QTest::newRow("x at width uses 2") << 300 << 150 << 8 << "rb" << 2;
}

void SignumBoxTest::stampPlacement() {
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, pos);
    QFETCH(QString, where);
    QFETCH(int, inset);
    TSignumBox pad;
    pad.resize(300, 150);
    pad.Clear(Qt::white);
    pad.FontSize = 14;
    pad.SetText(x, y, "Kunde", pos);
    QVERIFY(!pad.SignumOk); // stamping is not signing
    const QRect ink = InkBox(pad.Bitmap(), Qt::white);
    QVERIFY(!ink.isNull());
    // Glyphs don't fill their text box to the edge, so the ink may start up to 6 pixels further
    // in. With inset 10 on a pad 300 wide, the left edge may be 10 to 16 and the right edge 284 to
    // 290.
    const int slack = 6;
    switch (where[0].toLatin1()) {
    case 'l':
        QVERIFY2(ink.left() >= inset && ink.left() <= inset + slack, qPrintable(QString::number(ink.left())));
        break;
    case 'r':
        QVERIFY2(ink.right() <= 300 - inset && ink.right() >= 300 - inset - slack,
                 qPrintable(QString::number(ink.right())));
        break;
    default:
        QVERIFY(qAbs(ink.center().x() - 150) <= 3);
    }
    switch (where[1].toLatin1()) {
    case 't':
        QVERIFY(ink.top() >= inset && ink.top() <= inset + slack);
        break;
    case 'b':
        QVERIFY2(ink.bottom() <= 150 - inset && ink.bottom() >= 150 - inset - slack,
                 qPrintable(QString::number(ink.bottom())));
        break;
    default:
        QVERIFY(qAbs(ink.center().y() - 75) <= 4);
    }
}

void SignumBoxTest::stampWraps() {
    TSignumBox pad;
    pad.resize(160, 150);
    pad.Clear(Qt::white);
    pad.FontSize = 12;
    pad.FontColor = Qt::blue;
    pad.SetText(10, 10, "Max Mustermann 01.02.2024 10:30", 8);
    const QRect ink = InkBox(pad.Bitmap(), Qt::white);
    // The pad is 160 wide and the inset 10, so wrapped text has to stay between 10 and 150.
    QVERIFY(ink.right() <= 150);
    QVERIFY(ink.left() >= 10);
    QVERIFY2(ink.height() > 20, "the text wraps onto a second line");
    bool blue = false;
    // Softened glyph edges are blends of blue and white, so one nearly pure blue pixel is enough
    // and ends the search.
    for (int yy = ink.top(); yy <= ink.bottom() && !blue; ++yy)
        for (int xx = ink.left(); xx <= ink.right() && !blue; ++xx)
            blue = NearColor(pad.Bitmap().pixelColor(xx, yy), Qt::blue, 40);
    QVERIFY(blue);
}

void SignumBoxTest::quality() {
    TSignumBox pad;
    QCOMPARE(pad.Quality(), 70);
    // Values outside 0 to 100 are ignored and the previous quality stays; both limits themselves
    // are accepted.
    pad.SetQuality(101);
    QCOMPARE(pad.Quality(), 70);
    pad.SetQuality(-1);
    QCOMPARE(pad.Quality(), 70);
    pad.SetQuality(0);
    QCOMPARE(pad.Quality(), 0);
    pad.SetQuality(100);
    QCOMPARE(pad.Quality(), 100);
}

void SignumBoxTest::jpegToFileAndStream() {
    QTemporaryDir dir;
    TSignumBox pad;
    pad.resize(300, 150);
    pad.Clear(Qt::white);
    pad.PenDown(QPointF(10, 75));
    // A dense zigzag gives the encoder enough detail for the quality setting to show in the size.
    // Its y alternates between 115 and 35 and x ends at 287.2, so the probe at (150,10) below
    // stays background.
    for (int i = 1; i < 100; ++i)
        pad.PenMove(QPointF(10 + i * 2.8, 75 + ((i % 2) ? 40 : -40)));
    const QString file = dir.filePath("sig.jpg");
    QVERIFY(pad.SaveToFile(file));
    QImageReader reader(file);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage decoded = reader.read();
    QCOMPARE(decoded.size(), QSize(300, 150));
    QVERIFY(NearColor(decoded.pixelColor(150, 10), Qt::white, 12));

    QBuffer q70;
    q70.open(QIODevice::WriteOnly);
    QVERIFY(pad.SaveToStream(&q70));
    // FF D8 is the start-of-image marker that opens a JPEG stream.
    QVERIFY(q70.data().startsWith("\xFF\xD8"));
    pad.SetQuality(100);
    QBuffer q100;
    q100.open(QIODevice::WriteOnly);
    QVERIFY(pad.SaveToStream(&q100));
    QVERIFY(q70.data().size() < q100.data().size());

    // Saving reports failure when the folder doesn't exist.
    QVERIFY(!pad.SaveToFile(dir.filePath("no/such/folder/sig.jpg")));
}

void SignumBoxTest::stampedCopyLeavesPad() {
    QTemporaryDir dir;
    TSignumBox pad;
    pad.resize(300, 150);
    pad.Clear(Qt::white);
    pad.PenDown(QPointF(20, 20));
    pad.PenMove(QPointF(100, 40));
    // The deep copy keeps its own pixels, so the later comparison can't be with the pad's own
    // buffer.
    const QImage before = pad.Bitmap().copy();
    const QString file = dir.filePath("stamped.jpg");
    QVERIFY(pad.SaveStampedToFile(file, 10, 10, "Max Mustermann 01.02.2024 10:30", 8));
    QCOMPARE(pad.Bitmap(), before);
    const QImage saved(file);
    QVERIFY(!saved.isNull());
    // The stroke ends at (100,40), well outside this bottom right area, so ink found there in the
    // saved file comes from the stamp.
    const QRect corner(150, 110, 140, 30);
    QVERIFY(!InkBox(saved.copy(corner), Qt::white).isNull());
    QVERIFY(InkBox(before.copy(corner), Qt::white).isNull());
}

// The class is known only in this source file; CreateWidgetTests reaches it through this function.
// The object has no parent, so the caller has to delete it.
QObject* NewSignumBoxTest() {
    return new SignumBoxTest;
}

#include "signumbox_test.moc"
