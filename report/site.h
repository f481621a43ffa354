// The site (--site=DIR): a static HTML tree over merged results, both
// analyses, a page per year, month, ISO week and day with data, a page per
// peer box, the net page where several boxes received the messages, the
// index with its calendar and the manifest site.json. docs/site.md
// describes the layout.
//
// The build is incremental: every page carries a digest of what it shows
// (its messages, its window and its links), and a page whose digest the
// manifest of the last build holds, and whose file is there, is not
// written again. The result is byte for byte the one of a full build.
// Each file is written whole (temporary file, then rename); the pages
// first, then site.json, then the two index pages, last the removal of
// pages that are no longer part of the site.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "results/model.h"

namespace site {

// The name of the file that marks a directory as a site; written first.
extern const char* const kMarkerName;

// A box name as a part of a file name: A-Z and 0-9 kept, every other byte
// as "_" and two lower-case hex digits; an empty name is "_"; a name whose
// form would pass 96 bytes is cut there and ends in "~" with 16 hex digits
// of a digest of the whole name. Never holds "/", "." or a control byte.
std::string BoxFileName(std::string_view box);

struct Outcome {
  size_t Pages = 0;    // pages of the site
  size_t Written = 0;  // files written by this build
};

// The figures of one window of the analysis with the given trend, computed
// where the messages are (a store's database), into result (its Figures
// set); false where they cannot be had (the messages are used then).
using WindowFigures = std::function<bool(results::Analysis kind, int32_t fromDay, int32_t toDay,
                                         results::TrendUnit trend, results::Result& result)>;

// Builds or updates the site in dir (the host path of an existing directory
// that carries the marker). The results hold their messages (public and
// PMs, each a merge; either may be empty). With figures, the year pages of
// a result of one home box are drawn from the figures it gives (the same
// bytes, without a copy of the year's messages). False when a file could
// not be written: failedFile then names it and dosError says why.
bool Build(const std::string& dir, const results::Result& publicResult,
           const results::Result& pmsResult, Outcome& outcome, std::string& failedFile,
           int& dosError, const WindowFigures& figures = {});

// The messages of one exchange day, each with its place in the model
// order, in that order.
using DayMessages = std::vector<std::pair<int64_t, results::Message>>;

// One part of a store's checksums: an exchange day and the kind of its
// messages ('N', 'L', 'P'), or day 0 and 'B' for the store's boxes; its rows
// and the sum of their hashes.
struct PartSum {
  int32_t Day = 0;
  char Kind = 0;
  uint64_t Rows = 0, Hash = 0;
  bool operator==(const PartSum&) const = default;
};

// A store's messages read where they are, never all held at once: the
// pages are planned from one pass over each analysis's days (or, where the
// site's state of the last build holds the days whose checksums are
// unchanged, over the others alone); windows are drawn from loads of a
// month or week. Read faults end the run in the caller.
struct StoreMessages {
  // The days fromDay..toDay (results::kNone: open) of the analysis,
  // ascending, handed to use; shell receives the merge of the analysis's
  // messages of that window without them. False where the store cannot be
  // read so (the messages are then loaded and held).
  std::function<bool(results::Analysis kind, int32_t fromDay, int32_t toDay,
                     const std::function<void(DayMessages&)>& use, results::Result& shell)>
      ScanDays;
  // The messages of exchange days fromDay..toDay in model order.
  std::function<std::vector<results::Message>(results::Analysis kind, int32_t fromDay,
                                              int32_t toDay)>
      Window;
  // The store's checksums of the analysis's days and of its boxes, ascending
  // by day and kind; false where there are none to be had.
  std::function<bool(results::Analysis kind, std::vector<PartSum>& parts)> Sums;
  // The shell ScanDays gives for the whole store, without a message read:
  // messages counts them, homes are those their rows name.
  std::function<bool(results::Analysis kind, uint64_t messages,
                     const std::vector<results::BoxId>& homes, results::Result& shell)>
      Shell;
};

// Build over a store's messages; dir is asked for once the pages are
// planned (the caller checks and locks it then). lastDir is where the site
// is expected (its state file is read before dir is asked for: it is input,
// checked whole and against the store's checksums; empty: none). False with unsuited set
// where the store's messages are not fit for that (several home boxes, a
// store without days): the caller then builds from the held messages;
// false without it when a file could not be written.
bool BuildFromStore(const std::function<std::string()>& dir, const std::string& lastDir,
                    const StoreMessages& store, Outcome& outcome, std::string& failedFile,
                    int& dosError, bool& unsuited);

}  // namespace site
