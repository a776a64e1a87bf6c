#pragma once
// TMessagePopup: the banner for transient messages. Messages queue up and are
// shown one at a time: fade in over 15 % of the duration, hold for 70 %, fade
// out over 15 %, then the next one. Information is light yellow, errors pink;
// a queued message keeps the colour of the one before it. The banner ignores
// taps (they reach the screen beneath).
//
// Tests and callers can query the stage (AniStep, IsWaiting, Opacity) and end
// the running stage at once with FinishStage() instead of waiting.
#include "widgets/containers.h"

#include <QStringList>

class QVariantAnimation;
class TDefaultLabel;

class TMessagePopup : public TDefaultPopup {
    Q_OBJECT
public:
    static constexpr quint32 kInfoColor = 0xFFFFFFE0;  // light yellow
    static constexpr quint32 kErrorColor = 0xFFFFC0CB; // pink

    explicit TMessagePopup(QWidget* parent = nullptr);
    ~TMessagePopup() override;

    // Total display time of one message in seconds (0: a message stays for good).
    void SetDuration(double seconds) { popupDuration_ = seconds; }
    double Duration() const { return popupDuration_; }

    // Queues the message and shows it when nothing is on display.
    // msgType 1 information (light yellow), 2 error (pink), other values keep the colour.
    void ShowMsg(const QString& msg, int msgType);
    void ShowInfoMsg(const QString& msg) { ShowMsg(msg, 1); }
    void ShowErrorMsg(const QString& msg) { ShowMsg(msg, 2); }
    // A wait notice ("Bitte warten..."): an information that, once faded in, stays
    // until ReleaseHeldMsg, so the technician sees that something runs for as long
    // as it runs; the messages queued meanwhile (the outcome) follow it.
    void HoldMsg(const QString& msg);
    // Lets the held notice fade out (or drops it from the queue when not shown yet).
    void ReleaseHeldMsg();
    bool IsHolding() const { return holding_; }

    // Stage: 0 fading in, 1 holding, 2 fading out.
    int AniStep() const { return aniStep_; }
    bool IsWaiting() const { return isWaiting_; }
    int QueuedCount() const { return msgList_.size(); }
    QString CurrentText() const;
    QColor FillColor() const;
    double Opacity() const;
    // Length of the running stage in milliseconds (0 when none runs).
    int StageDuration() const;
    bool IsAnimating() const;
    // Ends the running stage now and goes on as if its time had passed.
    void FinishStage();

    TDefaultLabel* Label() const { return aLabel_; }

signals:
    void MessageShown(const QString& text);
    void MessageDone(const QString& text);

private:
    void ShowNextMsg(int msgType);
    void AniFinish();
    void Animate(double from, double to, double fraction);
    // The label's font: bold 18, smaller (down to 11) while a word is wider than the banner.
    void FitLongestWord(int innerWidth);
    static constexpr int kFontSize = 18;
    static constexpr int kMinFontSize = 11;

    TDefaultLabel* aLabel_ = nullptr;
    QVariantAnimation* ani_ = nullptr;
    // Opacity of the banner, its fill, text and shadow (0..1).
    void ApplyOpacity(double opacity);
    double opacity_ = 1;
    QColor fill_ = QColor(0xFF, 0xFF, 0xE0);
    double aStartValue_ = 0;
    double popupDuration_ = 0;
    int aniStep_ = 0;
    QStringList msgList_;
    bool isWaiting_ = true;
    int heldPending_ = -1; // queue position of a held notice not shown yet
    bool holding_ = false; // the notice on display is held
};
