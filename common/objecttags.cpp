#include "common/objecttags.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <mutex>

namespace {

struct TObjectTags {
    // The object itself, guarded: a later object at the same address finds the entry
    // of its predecessor stale instead of inheriting its tags.
    QPointer<QObject> Self;
    int Tag = 0;
    QString Text;
    QPointer<QObject> TagObject; // a freed tag object reads as nullptr
    QPointer<QObject> Target;
};

struct TTagTable {
    std::mutex Lock;
    QHash<const QObject*, TObjectTags> Entries;
};

// Never freed: objects destroyed late at program exit still find it.
TTagTable& Table() {
    static auto* table = new TTagTable();
    return *table;
}

// The live entry of object, or nullptr; the caller holds the lock.
const TObjectTags* Find(const TTagTable& table, const QObject* object) {
    const auto it = table.Entries.constFind(object);
    if (it == table.Entries.constEnd() || it->Self.isNull())
        return nullptr;
    return &*it;
}

// The entry of object, created on first use; the caller holds the lock.
TObjectTags& EntryOf(TTagTable& table, QObject* object) {
    auto it = table.Entries.find(object);
    if (it != table.Entries.end() && !it->Self.isNull())
        return *it;
    const bool known = it != table.Entries.end();
    if (!known)
        it = table.Entries.insert(object, TObjectTags());
    else
        *it = TObjectTags();
    it->Self = object;
    if (!known) {
        QObject::connect(object, &QObject::destroyed, [object] {
            TTagTable& t = Table();
            const std::lock_guard guard(t.Lock);
            t.Entries.remove(object);
        });
    }
    return *it;
}

// A field of object's live entry, or fallback when it has none.
template <typename T, typename Field>
T ReadTag(const QObject* object, Field TObjectTags::*field, T fallback) {
    if (!object)
        return fallback;
    TTagTable& t = Table();
    const std::lock_guard guard(t.Lock);
    const TObjectTags* e = Find(t, object);
    return e ? T(e->*field) : fallback;
}

// Sets a field of object's entry, creating the entry on first use.
template <typename Field, typename T>
void WriteTag(QObject* object, Field TObjectTags::*field, const T& value) {
    if (!object)
        return;
    TTagTable& t = Table();
    const std::lock_guard guard(t.Lock);
    EntryOf(t, object).*field = value;
}

} // namespace

int WidgetTag(const QObject* object) { return ReadTag(object, &TObjectTags::Tag, 0); }
void SetWidgetTag(QObject* object, int tag) { WriteTag(object, &TObjectTags::Tag, tag); }
QString WidgetTagString(const QObject* object) { return ReadTag(object, &TObjectTags::Text, QString()); }
void SetWidgetTagString(QObject* object, const QString& text) { WriteTag(object, &TObjectTags::Text, text); }
QObject* WidgetTagObject(const QObject* object) {
    return ReadTag<QObject*>(object, &TObjectTags::TagObject, nullptr);
}
void SetWidgetTagObject(QObject* object, QObject* tagObject) {
    WriteTag(object, &TObjectTags::TagObject, tagObject);
}
QObject* ObjectTarget(const QObject* object) { return ReadTag<QObject*>(object, &TObjectTags::Target, nullptr); }
void SetObjectTarget(QObject* object, QObject* target) { WriteTag(object, &TObjectTags::Target, target); }
