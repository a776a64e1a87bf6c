#pragma once
// The stores of one screen execution in one transaction of the work database
// (TMAppObject::BeginStoreBatch): opened by the constructor, committed by Commit(),
// rolled back when the scope ends without it. Without a batch (the work database
// cannot be opened) every store stands alone, as always.
#include "core/mappobject.h"

class TStoreBatch {
public:
    explicit TStoreBatch(TMAppObject& app) : App(app), Open(app.BeginStoreBatch()) {}
    ~TStoreBatch() {
        if (Open)
            App.RollbackStoreBatch();
    }
    TStoreBatch(const TStoreBatch&) = delete;
    TStoreBatch& operator=(const TStoreBatch&) = delete;
    // True when everything of the batch is stored (also when no batch was open and
    // no store failed on its own).
    bool Commit() {
        if (!Open)
            return true;
        Open = false;
        return App.CommitStoreBatch();
    }
    int ErrorCode() const { return App.StoreBatchErrorCode(); }

private:
    TMAppObject& App;
    bool Open;
};
