#pragma once
// The registry of the screen's control objects, keyed by the decimal text of
// their CType, in the order of registration. The list does not own the objects:
// the main form frees them when it closes. Used on the user-interface thread only.
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

class TControlObject; // controls/controlobject.h

class TControlList {
public:
    int Count() const { return static_cast<int>(Items.size()); }
    const QString& Name(int index) const { return Items.at(index).first; }
    TControlObject* Object(int index) const { return Items.at(index).second; }
    void SetObject(int index, TControlObject* object) { Items[index].second = object; }

    // Index of the (first) entry with that name, -1 when none.
    int IndexOf(const QString& name) const { return Index.value(name, -1); }
    // The object registered under name (a CType text), nullptr when none.
    TControlObject* Find(const QString& name) const {
        const int i = IndexOf(name);
        return i < 0 ? nullptr : Items.at(i).second;
    }
    TControlObject* Find(int cType) const { return Find(QString::number(cType)); }
    // Appends an entry; returns its index.
    int Add(const QString& name, TControlObject* object) {
        Items.append({name, object});
        if (!Index.contains(name))
            Index.insert(name, Count() - 1);
        return Count() - 1;
    }
    void Delete(int index) {
        Items.removeAt(index);
        Index.clear();
        for (int i = Count() - 1; i >= 0; --i)
            Index.insert(Items.at(i).first, i);
    }
    void Clear() {
        Items.clear();
        Index.clear();
    }

private:
    QList<QPair<QString, TControlObject*>> Items;
    QHash<QString, int> Index; // name -> index of its first entry (a screen looks names up per element)
};
