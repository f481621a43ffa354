// The checksums of a store of version 2. Each row of boxes, runs and
// messages has a 64-bit hash of its values (in the order of the columns the
// readers select); the table sums keeps, for each part of the store (the
// boxes, the runs, the messages of one exchange day and kind), the number
// of its rows and the sum of their hashes. Writers add what they add;
// readers add up what they read and compare it with the part's row, so a
// changed, lost or added row of a part that a figure reads is found.
// Internal to history/.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "history/sql.h"

namespace history {

// The hash of one row's values, value by value.
class RowHash {
 public:
  // No integer column holds this value (all are checked for their range).
  void Null() { Mix(0xA5C3E1F00F1E3C5AULL); }
  void Int(int64_t value) { Mix(static_cast<uint64_t>(value)); }
  void Bytes(std::string_view bytes);
  // Columns from..from+count-1 of a statement's row, as their values are
  // stored; false where one is a floating point number (no column is).
  bool Columns(const Statement& s, int from, int count);
  // Columns 0..count-1, their types known.
  bool Columns(const Statement& s, const ValueType* types, int count);
  uint64_t Value() const { return hash_; }

 private:
  // A bijection of the hash for each value (an odd multiplier, a shift),
  // so that any one changed value changes the hash.
  void Mix(uint64_t value) {
    const uint64_t h = (hash_ ^ value) * 0x9E3779B97F4A7C15ULL;
    hash_ = h ^ (h >> 32);
  }
  bool Value(const Statement& s, int column, ValueType type);
  uint64_t hash_ = 0x4B52563200000000;
};

// The rows and the hash sum of one part.
struct Tally {
  uint64_t Rows = 0;
  uint64_t Hash = 0;
  void Add(uint64_t hash) { ++Rows, Hash += hash; }
  bool operator==(const Tally&) const = default;
};

// A part: the exchange day and the kind of its messages ('N', 'L', 'P');
// day 0 with 'B' for the boxes and 'R' for the runs.
using Part = std::pair<int64_t, char>;
using Tallies = std::map<Part, Tally>;
constexpr char kBoxesPart = 'B';
constexpr char kRunsPart = 'R';

// Adds tallies to the parts' rows of sums (inside a write transaction).
bool AddToSums(Db& db, const Tallies& tallies);

// Compares what was read with sums: the parts of days fromDay..toDay of
// the given kinds, or with day 0 the one part of kinds[0]. False where
// a part differs in its rows or hash, or sums has a part that was not read
// or lacks one that was; damaged then names the part.
bool SumsAgree(Db& db, int64_t fromDay, int64_t toDay, std::string_view kinds, const Tallies& read,
               std::string& damaged);

}  // namespace history
