/*
 * Stores screen drafts as one JSON file per order, holding an object per screen that maps field
 * keys to arrays of text lines. Saving reads the whole file, changes one screen's entry and writes
 * everything back, so the lock has to span both steps or a parallel save would lose a screen.
 */
#include "core/screendrafts.h"

#include "core/fileops.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

QString ScreenKey(int application, int mask) {
    return QStringLiteral("%1/%2").arg(application).arg(mask);
}

// A missing, unreadable or malformed file reads as an empty object, so Load finds no draft and
// Save starts the file afresh.
QJsonObject ReadObject(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    return doc.isObject() ? doc.object() : QJsonObject();
}

} // namespace

TScreenDrafts::TScreenDrafts(QString dataPath, const QString& configuration)
    : folder_(std::move(dataPath) + QStringLiteral("Drafts/") +
              (IsDigitsOnly(configuration.trimmed()) ? configuration.trimmed() : QStringLiteral("0")) +
              QLatin1Char('/')) {}

QString TScreenDrafts::FileOf(int order) const {
    return folder_ + QString::number(order) + QStringLiteral(".json");
}

TScreenDrafts::TFields TScreenDrafts::Load(int order, int application, int mask) const {
    TFields out;
    if (order <= 0)
        return out;
    std::lock_guard guard(lock_);
    const QJsonObject screen = ReadObject(FileOf(order)).value(ScreenKey(application, mask)).toObject();
    for (auto it = screen.begin(); it != screen.end(); ++it) {
        QStringList lines;
        for (const QJsonValue& v : it.value().toArray())
            lines << v.toString();
        out.insert(it.key(), lines);
    }
    return out;
}

bool TScreenDrafts::Save(int order, int application, int mask, const TFields& fields) {
    if (order <= 0)
        return false;
    std::lock_guard guard(lock_);
    const QString file = FileOf(order);
    QJsonObject all = ReadObject(file);
    const QString key = ScreenKey(application, mask);
    if (fields.isEmpty()) {
        if (!all.contains(key))
            return true;
        all.remove(key);
    } else {
        QJsonObject screen;
        for (auto it = fields.begin(); it != fields.end(); ++it)
            screen.insert(it.key(), QJsonArray::fromStringList(it.value()));
        all.insert(key, screen);
    }
    // With the last screen gone the file goes too, which keeps the order out of Orders(); a file
    // that never existed counts as success.
    if (all.isEmpty())
        return !QFile::exists(file) || QFile::remove(file);
    if (!QDir().mkpath(folder_))
        return false;
    // Written whole to a temporary file, flushed to the disk and renamed over the old draft.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // The result of write() needs no check here: QSaveFile remembers a failed write and commit()
    // then returns false, leaving the old file in place.
    out.write(QJsonDocument(all).toJson(QJsonDocument::Compact));
    return out.commit();
}

void TScreenDrafts::DiscardOrder(int order) {
    std::lock_guard guard(lock_);
    QFile::remove(FileOf(order));
}

QList<int> TScreenDrafts::Orders() const {
    std::lock_guard guard(lock_);
    QList<int> out;
    for (const QString& name : QDir(folder_).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        bool ok = false;
        // Cuts off ".json", so "123.json" gives 123; names that are not positive numbers are
        // skipped. The list follows the names as text, with 10 before 9.
        const int id = name.chopped(5).toInt(&ok);
        if (ok && id > 0)
            out << id;
    }
    return out;
}
