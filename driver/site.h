// --site=DIR: the static site over stored results, written after a merge of
// stores and documents (--merge INPUT... --site=DIR) or after a run that
// recorded itself in a store (--store=FILE --site=DIR).
#pragma once

#include <string>

namespace korval {

// Exit status when DIR is refused or a page cannot be written; the console
// names DIR and the fault in one line.
constexpr int kSiteFault = 1;

// The merge's inputs, both analyses of each, into the site; ends the run.
[[noreturn]] void RunSiteMerge();

// Both analyses of the store at FILE into the site (after a run recorded
// itself there); a failure ends the run.
void UpdateSiteFromStore(const std::string& storeFile);

// A run with --site but no --store: one line, kSiteFault.
[[noreturn]] void RefuseSiteWithoutStore();

}  // namespace korval
