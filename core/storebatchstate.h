#pragma once
// The state of an open store batch of the application object (see
// TMAppObject::BeginStoreBatch): it holds the save lock and the work database's
// lock for the batch's lifetime.
#include "core/mappobject.h"
#include "data/mobiledb.h"

#include <QList>
#include <mutex>

struct TMAppObject::TStoreBatchState {
    TStoreBatchState(std::recursive_mutex& save, TMobileDB& db) : SaveGuard(save), DbGuard(db) {}
    std::unique_lock<std::recursive_mutex> SaveGuard; // lock order: SaveLock, then DB0
    std::unique_lock<TMobileDB> DbGuard;
    bool Failed = false;
    int ErrorCode = 0;
    QList<int> FinishedOrders; // written back into the import database after the commit
};
