#pragma once
// The registry of the screen's control objects, keyed by the decimal text of
// their CType, in the order of registration. The list does not own the objects:
// the main form frees them when it closes. Used on the user-interface thread only.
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

    // Index of the entry with that name, -1 when none.
    int IndexOf(const QString& name) const {
        for (int i = 0; i < Count(); ++i)
            if (Items.at(i).first == name)
                return i;
        return -1;
    }
    // The object registered under name (a CType text), nullptr when none.
    TControlObject* Find(const QString& name) const {
        const int i = IndexOf(name);
        return i < 0 ? nullptr : Items.at(i).second;
    }
    TControlObject* Find(int cType) const { return Find(QString::number(cType)); }
    // Appends an entry; returns its index.
    int Add(const QString& name, TControlObject* object) {
        Items.append({name, object});
        return Count() - 1;
    }
    void Delete(int index) { Items.removeAt(index); }
    void Clear() { Items.clear(); }

private:
    QList<QPair<QString, TControlObject*>> Items;
};
