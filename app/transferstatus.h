#pragma once
// TTransferStatus: the strip at the top of the form that shows a running
// transfer cycle (its stage, "Sende Foto 3 von 12", and a bar over the whole
// cycle) and, once it ended, its result for a few seconds ("2 Aufträge, 12 Fotos
// gesendet", or which step failed and that the data is safe on the device). It
// follows its parent's width and ignores taps. User-interface thread only.
#include "core/formhost.h"

#include <QFrame>

class QLabel;
class QProgressBar;
class QTimer;

class TTransferStatus : public QFrame {
    Q_OBJECT
public:
    explicit TTransferStatus(QWidget* parent);
    void Show(const TTransferProgress& progress);
    QString StageText() const;
    QString ResultText() const;
    int BarValue() const;
    int BarMaximum() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();
    QLabel* Stage_ = nullptr;
    QProgressBar* Bar_ = nullptr;
    QTimer* HideTimer_ = nullptr;
    QString Result_;
};
