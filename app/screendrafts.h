#pragma once
// The screen engine's side of order drafts (core/screendrafts.h): the state of
// the input items of an order screen's lists is taken when the technician
// leaves the screen without executing it, and every few seconds while it is
// shown (so a crash loses at most that much); it is put back when the screen
// is built again. Only what differs from the stored values becomes a draft.
#include <QList>

class TDefaultMobileForm;
struct TScreenRow;

namespace ScreenDrafts {

// A screen was built: an order screen is followed from now on, its draft restored.
void Shown(TDefaultMobileForm& form, const QList<TScreenRow>& rows);
// The screen shown is about to be replaced: its unexecuted values are kept as
// the draft (not when its order was left meanwhile: execution took care of it).
void Leaving(TDefaultMobileForm& form);
// The screen executed without a failed check. A validate-all execution stored
// every field: the draft goes. Any other stored one element: the rest is kept.
void Executed(TDefaultMobileForm& form, bool validateAll);

// How often the followed screen is saved while it stays (milliseconds).
constexpr int kSaveIntervalMs = 2000;

} // namespace ScreenDrafts
