// The checksums of a store: row hashes and the sums of its parts.
#include "history/sums.h"

#include <bit>
#include <cstring>

namespace history {

// The length goes in before the content because the last chunk is padded with zeros: without it
// "a" and "a" followed by a zero byte would hash alike. Eleven bytes make three Mix calls: the
// length, one full chunk, and a chunk with the last three bytes in its low 24 bits.
void RowHash::Bytes(std::string_view bytes) {
  Mix(0x5A00000000000000ULL | bytes.size());
  // Eight bytes at a time, little-endian on every host.
  size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, bytes.data() + at, 8);
    if constexpr (std::endian::native == std::endian::big) chunk = __builtin_bswap64(chunk);
    Mix(chunk);
  }
  if (at < bytes.size()) {
    uint64_t chunk = 0;
    // The cast to unsigned char keeps a byte such as 0x81 from being sign-extended over the higher
    // bytes of the chunk.
    for (size_t i = 0; at + i < bytes.size(); ++i)
      chunk |= uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    Mix(chunk);
  }
}

// Text and blob hash alike, by their bytes. After false the hash holds only the columns before the
// refused one and must not be used.
bool RowHash::Value(const Statement& s, int column, ValueType type) {
  switch (type) {
    case ValueType::Null: Null(); return true;
    case ValueType::Int: Int(s.Int(column)); return true;
    case ValueType::Text:
    case ValueType::Blob: Bytes(s.View(column)); return true;
    case ValueType::Real: return false;
  }
  return false;
}

bool RowHash::Columns(const Statement& s, int from, int count) {
  for (int c = from; c < from + count; ++c)
    if (!Value(s, c, s.Type(c))) return false;
  return true;
}

bool RowHash::Columns(const Statement& s, const ValueType* types, int count) {
  for (int c = 0; c < count; ++c)
    if (!Value(s, c, types[c])) return false;
  return true;
}

namespace {

std::string KindText(char kind) { return std::string(1, kind); }

}  // namespace

// A part without a row starts from zero. On false, parts earlier in the map may already be
// written, so the caller has to roll its transaction back.
bool AddToSums(Db& db, const Tallies& tallies) {
  Statement read(db, "SELECT rows, hash FROM sums WHERE day = ?1 AND kind = ?2");
  Statement write(db, "INSERT OR REPLACE INTO sums(day, kind, rows, hash) VALUES(?1, ?2, ?3, ?4)");
  for (const auto& [part, tally] : tallies) {
    read.Reset();
    read.BindInt(1, part.first);
    read.BindText(2, KindText(part.second));
    Tally sum;
    if (read.Step()) {
      sum.Rows = static_cast<uint64_t>(read.Int(0));
      sum.Hash = static_cast<uint64_t>(read.Int(1));
    } else if (!read.Done()) {
      return false;
    }
    sum.Rows += tally.Rows;
    // The sum wraps modulo 2^64, so the order in which rows are added does not matter.
    sum.Hash += tally.Hash;
    write.Reset();
    write.BindInt(1, part.first);
    write.BindText(2, KindText(part.second));
    write.BindInt(3, static_cast<int64_t>(sum.Rows));
    // SQLite integers are signed: a sum of 2^64-1 is stored as -1, and the cast on reading
    // restores it.
    write.BindInt(4, static_cast<int64_t>(sum.Hash));
    if (!write.Run()) return false;
  }
  return true;
}

bool SumsAgree(Db& db, int64_t fromDay, int64_t toDay, std::string_view kinds, const Tallies& read,
               std::string& damaged) {
  Statement s(db,
              "SELECT day, kind, rows, hash FROM sums WHERE day BETWEEN ?1 AND ?2 AND kind IN "
              "(?3, ?4) ORDER BY day, kind");
  s.BindInt(1, fromDay);
  s.BindInt(2, toDay);
  s.BindText(3, KindText(kinds[0]));
  // A single kind is bound twice, which still selects its rows once. kinds must not be empty, and
  // letters after the second are ignored.
  s.BindText(4, KindText(kinds[kinds.size() > 1 ? 1 : 0]));
  size_t parts = 0;
  const auto part = [](int64_t day, char kind) {
    return day == 0 ? std::string(kind == kBoxesPart ? "boxes" : "runs")
                    : "messages (Tag " + std::to_string(day) + ", Art " + kind + ")";
  };
  while (s.Step()) {
    if (!s.IsInt(0) || !s.IsText(1) || s.Bytes(1) != 1 || !s.IsInt(2) || !s.IsInt(3))
      return damaged = "sums", false;
    const Part key{s.Int(0), s.View(1)[0]};
    const auto it = read.find(key);
    const Tally stored{static_cast<uint64_t>(s.Int(2)), static_cast<uint64_t>(s.Int(3))};
    // The message literals are split after \x81 because the f that follows would be read as
    // another hex digit.
    if (it == read.end() || !(it->second == stored))
      return damaged = part(key.first, key.second) +
                       " passt nicht zur Pr\x81"
                       "fsumme",
             false;
    ++parts;
  }
  // A failed query also returns false, but with damaged empty, which tells it apart from a
  // mismatch.
  if (!s.Done()) return damaged.clear(), false;
  // The loop walks sums only, so with three parts read and two rows matched just this count shows
  // the third.
  if (parts != read.size()) {
    // A part was read that sums does not know.
    return damaged = part(read.begin()->first.first, read.begin()->first.second) +
                     " ohne Pr\x81"
                     "fsumme",
           false;
  }
  return true;
}

}  // namespace history
