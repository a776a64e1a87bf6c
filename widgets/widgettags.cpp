/*
 * Passes actions to the generic object-target helpers; converting to QObject needs QAction's full
 * definition.
 */
#include "widgets/widgettags.h"

#include <QAction>

QObject* ActionTarget(const QAction* action) {
    return ObjectTarget(action);
}

void SetActionTarget(QAction* action, QObject* target) {
    SetObjectTarget(action, target);
}
