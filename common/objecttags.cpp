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

} // namespace

int WidgetTag(const QObject* object) {
    if (!object)
        return 0;
    TTagTable& t = Table();
    const std::lock_guard guard(t.Lock);
    const TObjectTags* e = Find(t, object);
    return e ? e->Tag : 0;
}

void SetWidgetTag(QObject* object, int tag) {
    if (!object)
        return;
    TTagTable& t = Table();
    const std::lock_guard guard(t.Lock);
    EntryOf(t, object).Tag = tag;
}

QString WidgetTagString(const QObject* object) {
    if (!object)
        return QString();
    TTagTable& t = Table();
    const std::lock_guard guard(t.Lock);
    const TObjectTags* e = Find(t, object);
    return e ? e->Text : QString();
}

void SetWidgetTagString(QObject* object, const QString& text) {
    if (!object)
        return;
    TTagTable& t = Table();
    const std::lock_guard guard(t.Lock);
    EntryOf(t, object).Text = text;
}

QObject* WidgetTagObject(const QObject* object) {
    if (!object)
        return nullptr;
    TTagTable& t = Table();
    const std::lock_guard guard(t.Lock);
    const TObjectTags* e = Find(t, object);
    return e ? e->TagObject.data() : nullptr;
}

void SetWidgetTagObject(QObject* object, QObject* tagObject) {
    if (!object)
        return;
    TTagTable& t = Table();
    const std::lock_guard guard(t.Lock);
    EntryOf(t, object).TagObject = tagObject;
}

QObject* ObjectTarget(const QObject* object) {
    if (!object)
        return nullptr;
    TTagTable& t = Table();
    const std::lock_guard guard(t.Lock);
    const TObjectTags* e = Find(t, object);
    return e ? e->Target.data() : nullptr;
}

void SetObjectTarget(QObject* object, QObject* target) {
    if (!object)
        return;
    TTagTable& t = Table();
    const std::lock_guard guard(t.Lock);
    EntryOf(t, object).Target = target;
}
