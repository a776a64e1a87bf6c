#pragma once
// Checks a loaded scenario for the mistakes a device would silently swallow:
// unknown parameter keys, CTypes whose hundreds name no class, children defined
// before (or without) their parent, placeholders without a text, a start screen
// with fewer than seven list elements, unknown table columns.
#include <QStringList>

struct TScenario;

// One line per problem, "file:line: message"; empty when the scenario is clean.
// Read errors of the scenario (TScenario::Errors) come first.
QStringList LintScenario(const TScenario& scenario);
