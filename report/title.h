// The title of every output (the text reports, the extended tables, the
// merge, the page): the program, the window and the weekday filter.
#pragma once

#include <string>

#include "report/version.h"
#include "results/model.h"

namespace korval {

// The exchange days of a window: "dd.mm.yy bis dd.mm.yy", a window without
// end up to today. A window from the first entry (first day below 1) reads
// "alle Tage bis dd.mm.yy"; one without end that starts after today (/D:0)
// "die Tage ab dd.mm.yy"; one whose end lies before its start holds no day
// and reads "keinen Tag (dd.mm.yy liegt vor dd.mm.yy)", end before start.
std::string WindowDays(const results::RunInfo& info);

// "KORVAL V1.3 für die letzten 7 Tage", or with byDates the days of the
// window ("KORVAL V1.3 für 09.03.24 bis 15.03.24"). A public result with a
// weekday filter adds " (Mo-Fr)" or " (Sa-So)" (the filter has no effect on
// PMs).
std::string Title(const results::Result& result, bool byDates);

// True where the text report's title names the days: for a merge, which
// covers the days of its inputs' windows, and for a window given by --from
// or --to (windowGiven).
bool TextTitleByDates(const results::Result& result, bool windowGiven);

// The own box's name as the text reports show it: a run's as the box holds
// it; a merge's, which comes from its inputs, with control bytes as "?".
std::string ShownBoxName(const results::Result& result);

}  // namespace korval
