// Figures derived from the result model: distributions of run times, the
// peer-box and per-day tables, the slowest messages. Percentiles use the
// nearest rank: the p-th percentile of n sorted values is the value at rank
// ceil(p/100 * n); the median is the 50th (the lower middle value of an even
// count). All run times are whole minutes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "results/model.h"

namespace results {

// The measured run times.
enum class Measure { NetWA, LocalWE, PmWE, PmWA, PmEA };

// The measures of an analysis, in report order.
std::vector<Measure> MeasuresOf(Analysis kind);
// Whether an analysis can pass an entry over for this reason: only PMs
// wait for an arrival; only public messages have the weekday filter and
// the sender box test.
bool SkipOccursIn(Skip reason, Analysis kind);
// The measure that peer boxes, the slowest list and the check judge by:
// network W->A for public messages, W->A for PMs.
Measure MainMeasure(Analysis kind);
// The run time of a message in a measure; kNone where it does not apply.
// Inline: every figure asks it of every message.
inline int32_t RunTime(const Message& message, Measure measure) {
  switch (measure) {
    case Measure::NetWA: return message.Kind == kNetwork ? message.WA : kNone;
    case Measure::LocalWE: return message.Kind == kLocal ? message.WE : kNone;
    case Measure::PmWE: return message.Kind == kPm ? message.WE : kNone;
    case Measure::PmWA: return message.Kind == kPm ? message.WA : kNone;
    case Measure::PmEA: return message.Kind == kPm ? message.EA : kNone;
  }
  return kNone;
}
// A stable name of a measure ("net_wa", "local_we", "pm_we", "pm_wa", "pm_ea").
const char* MeasureKey(Measure measure);
// The short name of a measure in the text tables and on the page ("Netz",
// "Lokal", "Schreiben-Tausch", "Schreiben-Ankunft", "Tausch-Ankunft").
const char* MeasureShortName(Measure measure);

// Upper bounds of the run-time classes in minutes (inclusive): 1 h, 3 h,
// 6 h, 12 h, 24 h, 2 days, 7 days; the eighth class is beyond.
constexpr std::array<int32_t, 7> kClassLimits = {60, 180, 360, 720, 1440, 2880, 10080};
constexpr int kClasses = 8;

struct Summary {
  uint32_t Count = 0;
  int64_t Sum = 0;     // minutes
  double Mean = 0;     // minutes; 0 without values
  int32_t Median = 0;  // minutes; 0 without values
  int32_t P90 = 0;
  int32_t Max = 0;
  std::array<uint32_t, kClasses> Classes = {};
};

// The percentile (1..100) of sorted values by nearest rank; 0 for none.
int32_t NearestRank(const std::vector<int32_t>& sorted, int percent);
int ClassOf(int32_t minutes);
Summary Summarize(std::vector<int32_t> values);
// The run times of every message that has the measure, in model order.
std::vector<int32_t> Values(const std::vector<Message>& messages, Measure measure);

struct BoxRow {
  std::string Box;
  Summary Figures;
};
// Messages with the main measure grouped by peer box (network messages for
// public, PMs), sorted by count, then by box name.
std::vector<BoxRow> ByBox(const std::vector<Message>& messages, Analysis kind);

struct DayRow {
  int32_t Day = 0;               // exchange day
  std::vector<Summary> Figures;  // one per measure of MeasuresOf(kind)
};
// One row for every exchange day that has an evaluated message, ascending.
std::vector<DayRow> ByDay(const std::vector<Message>& messages, Analysis kind);

// The n messages with the longest main run time (network and local ones
// by their own run time for public), longest first; ties in model order.
std::vector<const Message*> Slowest(const std::vector<Message>& messages, Analysis kind,
                                    size_t n = 10);

}  // namespace results
