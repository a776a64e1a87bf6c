// The message banner: queue, fade stages, colours and size.
#include "widgets/defaultlabel.h"
#include "widgets/messagepopup.h"
#include "widgets/textsettings.h"
#include "widgettests.h"

#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTest>

class MessagePopupTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void stages_data();
    void stages();
    void queuedMessageKeepsColour();
    void sizeFollowsTargetAndText();
    void zeroDurationStaysOpen();
    void longWordFits();
    void heldNoticeStaysUntilReleased();

private:
    QWidget* window_ = nullptr;
    QWidget* target_ = nullptr;
    TMessagePopup* popup_ = nullptr;
};

void MessagePopupTest::init() {
    window_ = new QWidget;
    window_->resize(360, 615);
    target_ = new QWidget(window_);
    target_->setGeometry(0, 0, 360, 615);
    window_->show();
    popup_ = new TMessagePopup(window_);
    // The popup takes its width and its centre from this target, which covers the whole window
    // here.
    popup_->SetPlacementTarget(target_);
}

void MessagePopupTest::cleanup() {
    delete window_;
    window_ = nullptr;
}

// Fill colour as painted: sampled left of the text, clear of the rounded corners.
static QColor PaintedFill(TMessagePopup* popup) {
    const QImage img = popup->Background->grab().toImage();
    return img.pixelColor(6, img.height() / 2);
}

void MessagePopupTest::stages_data() {
    QTest::addColumn<double>("duration");
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("fadeMs");
    QTest::addColumn<int>("holdMs");
    // Each fade takes 15 % of the duration and the hold 70 %: 450 + 2100 + 450 = 3000 ms, and 750
    // + 3500 + 750 = 5000 ms in the next row.
    QTest::newRow("info 3 s") << 3.0 << false << 450 << 2100;
    QTest::newRow("error 5 s") << 5.0 << true << 750 << 3500;
}

void MessagePopupTest::stages() {
    QFETCH(double, duration);
    QFETCH(bool, error);
    QFETCH(int, fadeMs);
    QFETCH(int, holdMs);
    popup_->SetDuration(duration);
    QSignalSpy done(popup_, &TMessagePopup::MessageDone);
    if (error)
        popup_->ShowErrorMsg("Fehler beim Speichern");
    else
        popup_->ShowInfoMsg("Daten gespeichert");
    QVERIFY(popup_->IsOpen());
    QVERIFY(!popup_->IsWaiting());
    QCOMPARE(popup_->AniStep(), 0);
    QCOMPARE(popup_->StageDuration(), fadeMs);
    QVERIFY(popup_->Opacity() < 0.5); // starts transparent
    const QColor expected = ArgbColor(error ? TMessagePopup::kErrorColor : TMessagePopup::kInfoColor);
    QCOMPARE(popup_->FillColor(), expected);

    popup_->FinishStage();
    QCOMPARE(popup_->AniStep(), 1);
    QCOMPARE(popup_->StageDuration(), holdMs);
    QCOMPARE(popup_->Opacity(), 1.0);
    QVERIFY(NearColor(PaintedFill(popup_), expected, 2)); // painted in full once faded in

    popup_->FinishStage();
    QCOMPARE(popup_->AniStep(), 2);
    QCOMPARE(popup_->StageDuration(), fadeMs);

    popup_->FinishStage();
    QVERIFY(!popup_->IsOpen());
    QVERIFY(popup_->IsWaiting());
    QCOMPARE(done.count(), 1);
}

void MessagePopupTest::queuedMessageKeepsColour() {
    popup_->SetDuration(5);
    popup_->ShowErrorMsg("Fehler");
    popup_->ShowInfoMsg("Hinweis");
    QCOMPARE(popup_->QueuedCount(), 1);
    QCOMPARE(popup_->CurrentText(), QString("Fehler"));
    for (int i = 0; i < 3; ++i)
        popup_->FinishStage();
    // The information comes after the error has faded out, still in pink.
    QCOMPARE(popup_->CurrentText(), QString("Hinweis"));
    QCOMPARE(popup_->QueuedCount(), 0);
    QCOMPARE(popup_->AniStep(), 0);
    QCOMPARE(popup_->FillColor(), ArgbColor(TMessagePopup::kErrorColor));
    popup_->FinishStage(); // faded in
    QVERIFY(NearColor(PaintedFill(popup_), QColor(255, 192, 203), 2));

    // The real timer runs the stages too (no fixed wait: poll until idle).
    QTRY_VERIFY_WITH_TIMEOUT(popup_->IsWaiting(), 20000);
    QVERIFY(!popup_->IsOpen());
}

// "Bitte warten..." stays while the work runs; the outcome queued meanwhile follows it.
void MessagePopupTest::heldNoticeStaysUntilReleased() {
    popup_->SetDuration(3);
    popup_->HoldMsg("Bitte warten...");
    QCOMPARE(popup_->CurrentText(), QString("Bitte warten..."));
    popup_->FinishStage(); // faded in
    QCOMPARE(popup_->AniStep(), 1);
    QVERIFY(!popup_->IsAnimating()); // no hold timer: it stays
    QTest::qWait(100);
    QCOMPARE(popup_->CurrentText(), QString("Bitte warten..."));
    popup_->SetDuration(5);
    popup_->ShowErrorMsg("Das Portal ist nicht erreichbar.");
    QCOMPARE(popup_->QueuedCount(), 1);
    popup_->ReleaseHeldMsg();
    QVERIFY(!popup_->IsHolding());
    popup_->FinishStage(); // the short rest of the hold
    popup_->FinishStage(); // faded out
    QCOMPARE(popup_->CurrentText(), QString("Das Portal ist nicht erreichbar."));
    // Released before it was shown: it never appears.
    popup_->HoldMsg("Bitte warten...");
    QCOMPARE(popup_->QueuedCount(), 1);
    popup_->ReleaseHeldMsg();
    QCOMPARE(popup_->QueuedCount(), 0);
}

// A word wider than the banner is drawn whole: the font gives way, not the word.
void MessagePopupTest::longWordFits() {
    popup_->SetDuration(5);
    popup_->ShowErrorMsg("Die Registrierungsanforderung konnte nicht gesendet werden!");
    TDefaultLabel* label = popup_->Label();
    const int room = label->contentsRect().width();
    QVERIFY2(QFontMetrics(label->font()).horizontalAdvance("Registrierungsanforderung") <= room,
             qPrintable(QString("font %1 px, room %2").arg(label->font().pixelSize()).arg(room)));
    QVERIFY(label->font().pixelSize() >= 11);
    // All three lines fit the banner's height.
    QVERIFY(label->heightForWidth(label->width()) <= label->height());
    // A message of ordinary words keeps the full size.
    popup_->FinishStage();
    popup_->FinishStage();
    popup_->FinishStage();
    popup_->ShowInfoMsg("Daten an Support versendet");
    QTRY_COMPARE(popup_->CurrentText(), QString("Daten an Support versendet"));
    QCOMPARE(label->font().pixelSize(), 18);
}

void MessagePopupTest::sizeFollowsTargetAndText() {
    popup_->SetDuration(3);
    popup_->ShowInfoMsg("Kurz");
    const QMargins m = popup_->contentsMargins();
    QCOMPARE(popup_->width(), 288); // 80 % of 360
    const double line = QFontMetricsF(popup_->Label()->font()).height();
    // A one-line message still gets 2.1 line heights, cut to whole pixels.
    QCOMPARE(popup_->Label()->height(), static_cast<int>(line * 2.1));
    QCOMPARE(popup_->height(), popup_->Label()->height() + m.top() + m.bottom());
    QVERIFY(popup_->Label()->font().bold());
    QCOMPARE(popup_->Label()->font().pixelSize(), 18);
    // Centred on its target.
    QVERIFY(qAbs(popup_->geometry().center().x() - 180) <= 1);
    // Half of 615 is 307.5, so one pixel of rounding is allowed.
    QVERIFY(qAbs(popup_->geometry().center().y() - 307) <= 1);

    // The first message has to finish, otherwise the long one would only be queued and the label
    // would keep its size.
    for (int i = 0; i < 3; ++i)
        popup_->FinishStage();
    popup_->ShowInfoMsg("Die Verbindung zum Portal konnte nicht hergestellt werden. Bitte später erneut versuchen.");
    // The long text wraps, so the label grows beyond the height of a single line.
    QVERIFY(popup_->Label()->height() > static_cast<int>(line * 3));
}

void MessagePopupTest::zeroDurationStaysOpen() {
    // No duration has been set, so it is still zero: the message appears fully opaque and no stage
    // timer starts.
    popup_->ShowInfoMsg("Erste");
    popup_->ShowInfoMsg("Zweite");
    QVERIFY(popup_->IsOpen());
    QVERIFY(!popup_->IsAnimating());
    QCOMPARE(popup_->Opacity(), 1.0);
    QCOMPARE(popup_->CurrentText(), QString("Erste"));
    QCOMPARE(popup_->QueuedCount(), 1);
    // With no stage running this has no effect, so the second message stays in the queue.
    popup_->FinishStage(); // nothing runs
    QCOMPARE(popup_->CurrentText(), QString("Erste"));
}

QObject* NewMessagePopupTest() {
    return new MessagePopupTest;
}

#include "messagepopup_test.moc"
