// What both analyses share: the day window and the walk over a base.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analysis/runoptions.h"
#include "analysis/textahead.h"
#include "msgbase/header.h"
#include "msgbase/v7disk.h"
#include "results/model.h"

namespace korval {

// From now on the main text output goes to the standard output.
void UseStandardOutput();

// Day number of 01.01.80, the fallback of unreadable dates.
constexpr int32_t kEarliestDay = 731;

// Whether /L writes its listing: not with --json or --csv, whose form
// alone is the standard output (the listing's rows are its messages).
bool ListingWritten(const WalkOptions& options);
// True when the header names a writing date after 01.01.80.
bool UsableWrittenTime(const MsgHeader& header);
// The first day of the day window that GetParDir is asked for: today - days
// + 1, where a window reaching back before day 1 starts at the first entry.
int32_t FirstWindowDay(int32_t today, int32_t days);
// The window of the run: the first exchange day asked of the index (--from,
// else from /D), and the last one (--to; results::kNone: no end).
int32_t WindowFirstDay(const WalkOptions& options);
int32_t WindowLastDay(const WalkOptions& options);
// The box named behind the first "@" of a VON or AN line, trimmed and
// upper-cased; empty when there is none.
std::string PeerBox(const std::string& line);

// One walk over a base, owned by WalkWindow for its duration: what the
// long options ask of it, the headers read ahead and the walk's own header
// record for the texts it reads itself.
struct Walk {
  Walk(const WalkOptions& walkOptions, TextAhead::TextWanted wanted, TextAhead::NameText names)
      : options(walkOptions),
        rules(CurrentRuleOptions(walkOptions)),
        ahead(wanted, walkOptions.KeepMessages ? names : nullptr) {}
  const WalkOptions& options;
  // The counting rules' options, fixed for the walk.
  const RuleOptions rules;
  TextAhead ahead;
  MsgHeader record;
  // The names made ahead with the header that ReadEntryHeader gave last;
  // nullptr where none were (the walk read the text itself, or keeps no
  // messages).
  const TextAhead::TextNames* names = nullptr;
};

// Walks the base from the first day of the window to the end of its index
// (or past the window's last day): "MsgInit " on the console, with /L the listing heading on the
// standard output, then every valid entry is counted (the counter shown on
// the console every 64 entries without /L) and handed to evaluate. The
// texts of the entries that wanted names are read and parsed ahead of the
// walk, and where the walk keeps its messages, their names made by names.
// Returns the walk counter.
// With started, the walk that StartWalkAhead made, where it made one.
using EntryEvaluator = void (*)(v7disk::ParEntry* entry, Walk& walk);
uint16_t WalkWindow(char base, const WalkOptions& options, const char* listingHeading,
                    EntryEvaluator evaluate, TextAhead::TextWanted wanted,
                    TextAhead::NameText names, std::optional<Walk>* started = nullptr);
// Makes the walk over base ahead of the analysis's own preparation (the
// exchange log's scan), so that its read-ahead reads meanwhile: where texts
// are read ahead, no memory limit is set and the base opens without an
// error, it opens now and the workers start on its first entries; else walk stays empty, and ResPar
// opens the base in its turn (and reports what fails). Call it after
// results::Begin (the workers name texts) and once wanted may be called.
void StartWalkAhead(std::optional<Walk>& walk, char base, const WalkOptions& options,
                    TextAhead::TextWanted wanted, TextAhead::NameText names);
// The header of the entry's text, as GetText and ReadHeader give it (the
// length limited, error 100 when the text is not wholly in the data file):
// the one read ahead (walk.names its names, if made), or else the walk's
// record filled (walk.names nullptr). Valid until the next call.
const MsgHeader& ReadEntryHeader(v7disk::ParEntry* entry, Walk& walk);

// The start of a /L listing line: the mark, the message number, the writer
// and the writing and exchange time points with the run time in hours
// between them; each analysis adds what it lists beyond.
std::string ListingLineStart(char mark, const v7disk::ParEntry& entry, const MsgHeader& header,
                             int32_t writtenToExchange);

// The options and window of this run, for the result model.
results::RunInfo RunInfoOf(results::Analysis kind, const WalkOptions& options);

}  // namespace korval
