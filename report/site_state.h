// What a site built from a store keeps between builds (DIR/.korval-state):
// per analysis the store's checksums of every day it read, with what the
// plan took from the day (count, digest, median, its row of figures, its
// peer boxes, the run times of the days the index shows), and the figures of
// the year and peer box pages in parts that merge exactly: per month the
// run-time counts of each measure, the sums by hour of the day and the
// slowest messages with their place in the recording order (of the whole
// analysis and of each peer box), per week the summaries of its trend
// period. The file is input: ReadState checks it whole (its version, a
// checksum over its bytes, every count, length and day in range, the
// parts consistent with the days).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/site.h"
#include "results/precomputed.h"

namespace site {

extern const char* const kStateName;

// FNV-1a, 64 bits: a digest of the bytes a page is drawn from.
class Digest {
 public:
  void Add(std::string_view bytes);
  // A number as one 64-bit unit (FNV-1a over units rather than bytes).
  void Number(int64_t n) { value_ = (value_ ^ static_cast<uint64_t>(n)) * kPrime; }
  // A message's fields; a text by the digest of its bytes, taken once per
  // text of the process.
  void Message(const results::Message& m);
  uint64_t Value() const { return value_; }
  std::string Hex() const;

 private:
  static constexpr uint64_t kPrime = 0x100000001b3ULL;
  uint64_t value_ = 0xcbf29ce484222325ULL;
};

// A message and its place in the recording order.
struct RankedMessage {
  results::Message M;
  int64_t Seq = 0;
};

// Figures of a set of messages that merge exactly: run-time counts per
// measure, sums by hour of the day (one-hour blocks: every block size is a
// sum of them), the ten slowest.
struct FigureParts {
  uint32_t Count = 0;
  std::vector<results::Histogram> Measures;  // per MeasuresOf(kind)
  results::HourSums Sums;
  std::vector<RankedMessage> Slowest;  // slowest first
};

// A peer box's messages of one day (the main measure's kind).
struct BoxDay {
  results::Name Box;
  uint32_t Count = 0;
  uint64_t Digest = 0;
  std::vector<results::Summary> Figures;  // per measure
};

// What the plan takes from one exchange day.
struct DayRecord {
  int32_t Day = 0;
  uint32_t Count = 0;
  uint64_t Digest = 0;
  int32_t Median = 0;                      // of the main measure
  std::vector<PartSum> Sums;               // the store's checksums of its parts
  std::vector<results::Summary> Figures;   // per measure
  std::vector<BoxDay> Boxes;               // peer boxes in the order of their first message
  std::vector<results::Histogram> Recent;  // per measure; empty where not kept
};

// A month's parts: of all messages, and per peer box (by name, the empty
// name too) of its messages of the main measure's kind.
struct MonthPart {
  int32_t Month = 0;  // first day
  FigureParts All;
  std::map<std::string, FigureParts> Boxes;
};

// The trend period of one ISO week within one calendar year (a week across
// New Year is two pieces): count, summaries, the main measure by peer box.
struct WeekPiece {
  int32_t Start = 0;  // Monday
  int32_t Year = 0;
  uint32_t Count = 0;
  std::vector<results::Summary> Measures;
  std::vector<results::BoxRow> Boxes;  // by name
};

// A peer box's messages of one whole ISO week.
struct BoxWeek {
  std::string Box;
  int32_t Start = 0;
  uint32_t Count = 0;
  std::vector<results::Summary> Measures;
};

struct AnalysisState {
  bool Present = false;
  std::vector<results::BoxId> Homes;
  PartSum BoxesSum;  // the store's boxes
  std::vector<DayRecord> Days;
  std::vector<MonthPart> Months;
  std::vector<WeekPiece> Weeks;
  std::vector<BoxWeek> BoxWeeks;  // by box, then week
};

struct SiteState {
  uint64_t Manifest = 0;  // the digest of the bytes of site.json beside it
  AnalysisState Of[2];    // public, PMs
};

std::string WriteState(const SiteState& state);
// False (out undefined) where the bytes are not a whole, consistent state.
bool ReadState(std::string_view bytes, SiteState& out);

// Counts the days of one analysis, ascending: each day's record and the
// parts of its month and week.
class PartsCounter {
 public:
  explicit PartsCounter(results::Analysis kind);
  ~PartsCounter();
  PartsCounter(const PartsCounter&) = delete;
  PartsCounter& operator=(const PartsCounter&) = delete;

  // One day's messages in recording order, with their places in it (null:
  // the record alone, no parts): its record but Sums.
  void Add(const std::vector<const results::Message*>& messages, const int64_t* seqs,
           DayRecord& record);
  // Ends the open parts; the parts of every period counted are then in
  // Months, Weeks and BoxWeeks (ascending).
  void Close();
  std::vector<MonthPart> Months;
  std::vector<WeekPiece> Weeks;
  std::vector<BoxWeek> BoxWeeks;  // by week, then box

 private:
  void CloseMonth();
  void CloseWeek();
  void CloseBoxWeek();
  struct State;
  std::unique_ptr<State> state_;
};

// The figures of a window from its months' parts and days: the year pages
// (all messages, trend by month or by week pieces of the year) and the
// peer box pages (box non-null: that box's parts, trend by month or by its
// weeks). homes: the result's homes; blockHours its block size.
std::shared_ptr<results::Precomputed> FiguresOf(
    results::Analysis kind, const std::vector<const MonthPart*>& months,
    const std::vector<const DayRecord*>& days, const std::vector<const WeekPiece*>& weeks,
    const std::vector<const BoxWeek*>& boxWeeks, const std::string* box, results::TrendUnit trend,
    const std::vector<results::BoxId>& homes, int blockHours);

}  // namespace site
