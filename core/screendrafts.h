#pragma once
// Drafts of an open order: what the technician typed, ticked or chose on a
// screen of the order and left without executing it (a "Details" button, the
// back key, "Zurück"). A draft lives in the data folder
// ("Drafts/<configuration>/<order>.json": orders of another configuration may
// have the same number),
// written through a temporary file and renamed, so a crash leaves the last
// whole draft), never in the work database: nothing queues or sends it. The
// screen engine restores it when the screen is shown again, drops it when the
// screen executes and drops all drafts of an order when it is finished.
//
// A screen's draft maps field keys (chosen by the screen engine) to the
// field's state as text lines. Thread-safe: one lock for all files.
#include <QMap>
#include <QString>
#include <QStringList>
#include <mutex>

class TScreenDrafts {
public:
    using TFields = QMap<QString, QStringList>;

    // `dataPath`: the data folder (ends with "/"); `configuration`: the configuration
    // number (SysData 7; anything but digits counts as "0").
    TScreenDrafts(QString dataPath, const QString& configuration);

    // The draft of screen (application, mask) of `order`; empty when there is none
    // or the file cannot be read.
    TFields Load(int order, int application, int mask) const;
    // Replaces the screen's draft; empty `fields` removes it (and the file with
    // the order's last draft). False when it could not be written.
    bool Save(int order, int application, int mask, const TFields& fields);
    // Removes every draft of `order`.
    void DiscardOrder(int order);
    // Orders that have drafts.
    QList<int> Orders() const;

    QString Folder() const { return folder_; }

private:
    QString FileOf(int order) const;
    mutable std::mutex lock_;
    QString folder_;
};
