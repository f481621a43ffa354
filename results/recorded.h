// The run-time classes of every message a history store holds, for the
// counters of the metrics file: they only grow as runs record messages.
// The store fills them (history/metrics.h), the metrics renderer reads them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "results/figures.h"

namespace results {

// Messages counted per run-time class (kClassLimits, not cumulative) with
// their count and the sum of their run times in minutes.
struct ClassCounts {
  uint64_t Count = 0;
  int64_t Sum = 0;
  std::array<uint64_t, kClasses> Classes = {};

  ClassCounts& operator+=(const ClassCounts& other) {
    Count += other.Count;
    Sum += other.Sum;
    for (int c = 0; c < kClasses; ++c) Classes[c] += other.Classes[c];
    return *this;
  }
};

constexpr int kMeasures = 5;

struct Recorded {
  // By the Measure's value (NetWA .. PmEA), over both analyses.
  std::array<ClassCounts, kMeasures> Measures = {};
  // The network messages' W->A by sender box (code page 437 bytes as
  // stored), one entry per distinct name, in no particular order.
  std::vector<std::pair<std::string, ClassCounts>> NetBoxes;

  Recorded& operator+=(const Recorded& other);
};

inline Recorded& Recorded::operator+=(const Recorded& other) {
  for (int m = 0; m < kMeasures; ++m) Measures[m] += other.Measures[m];
  for (const auto& [box, counts] : other.NetBoxes) {
    bool found = false;
    for (auto& [name, mine] : NetBoxes)
      if (name == box) {
        mine += counts;
        found = true;
        break;
      }
    if (!found) NetBoxes.emplace_back(box, counts);
  }
  return *this;
}

}  // namespace results
