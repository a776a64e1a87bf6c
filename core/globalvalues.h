#pragma once
// The 40 free text slots shared by screens, the location jobs and the screen
// engine. Task threads read slots that the user-interface thread writes, so every
// access takes the lock; out-of-range indexes read as empty and are not written.
#include <QString>
#include <QStringList>
#include <mutex>

class TGlobalValues {
public:
    static constexpr int SlotCount = 40;

    TGlobalValues() {
        for (int i = 0; i < SlotCount; ++i)
            Slots.append(QString());
    }
    int Count() const { return SlotCount; }
    QString Get(int index) const {
        std::lock_guard guard(Lock);
        return index >= 0 && index < SlotCount ? Slots.at(index) : QString();
    }
    void Set(int index, const QString& value) {
        std::lock_guard guard(Lock);
        if (index >= 0 && index < SlotCount)
            Slots[index] = value;
    }
    void ClearAll() {
        std::lock_guard guard(Lock);
        for (auto& s : Slots)
            s.clear();
    }
    QStringList Snapshot() const {
        std::lock_guard guard(Lock);
        return Slots;
    }

private:
    mutable std::mutex Lock;
    QStringList Slots;
};
