// The scenario sources and the linter: the three kinds of source file parsed from
// any bytes, then the whole scenario linted. Every problem must come back as a
// "file:line: message" text, never as a crash.
#include "fuzz/fuzzsupport.h"
#include "portal/scenario.h"
#include "portal/scenariolint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = FuzzParts(data, size, 3);
    TScenario sc;
    ParseScenarioSource(TScenarioSource::Scenario, parts[0], QStringLiteral("scenario.txt"), sc);
    ParseScenarioSource(TScenarioSource::Screen, parts[1], QStringLiteral("screens/a.txt"), sc);
    ParseScenarioSource(TScenarioSource::Data, parts[2], QStringLiteral("data/a.txt"), sc);
    // Further parts are more screen files (screens of several files, one after the other).
    for (int i = 3; i < parts.size(); ++i)
        ParseScenarioSource(TScenarioSource::Screen, parts[i], QStringLiteral("screens/%1.txt").arg(i), sc);
    const QStringList problems = LintScenario(sc);
    FUZZ_CHECK(problems.size() >= sc.Errors.size(), "lint dropped read errors");
    for (const auto& rec : sc.Records)
        for (const auto& field : rec.Fields)
            (void)ExpandScenarioValue(field.second);
    (void)ExpandScenarioValue(QString::fromUtf8(parts[0]));
    return 0;
}
