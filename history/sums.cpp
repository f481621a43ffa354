// The checksums of a store: row hashes and the sums of its parts.
#include "history/sums.h"

namespace history {

void RowHash::Mix(uint64_t value) {
  // murmur3's finalizer: a bijection, so that any one changed value
  // changes the hash.
  uint64_t h = hash_ ^ value;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  h ^= h >> 33;
  hash_ = h + 0x9E3779B97F4A7C15ULL;
}

void RowHash::Bytes(std::string_view bytes) {
  Mix(3);
  Mix(bytes.size());
  for (size_t at = 0; at < bytes.size(); at += 8) {
    uint64_t chunk = 0;
    for (size_t i = 0; i < 8 && at + i < bytes.size(); ++i)
      chunk |= uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    Mix(chunk);
  }
}

bool RowHash::Columns(const Statement& s, int from, int count) {
  for (int c = from; c < from + count; ++c) {
    if (s.IsNull(c))
      Null();
    else if (s.IsInt(c))
      Int(s.Int(c));
    else if (s.IsText(c))
      Bytes(s.View(c));
    else
      return false;
  }
  return true;
}

namespace {

std::string KindText(char kind) { return std::string(1, kind); }

}  // namespace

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
    sum.Hash += tally.Hash;
    write.Reset();
    write.BindInt(1, part.first);
    write.BindText(2, KindText(part.second));
    write.BindInt(3, static_cast<int64_t>(sum.Rows));
    write.BindInt(4, static_cast<int64_t>(sum.Hash));
    if (!write.Run()) return false;
  }
  return true;
}

bool SumsAgree(Db& db, int64_t fromDay, int64_t toDay, std::string_view kinds,
               const Tallies& read, std::string& damaged) {
  Statement s(db,
              "SELECT day, kind, rows, hash FROM sums WHERE day BETWEEN ?1 AND ?2 AND kind IN "
              "(?3, ?4) ORDER BY day, kind");
  s.BindInt(1, fromDay);
  s.BindInt(2, toDay);
  s.BindText(3, KindText(kinds[0]));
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
    if (it == read.end() || !(it->second == stored))
      return damaged = part(key.first, key.second) + " passt nicht zur Pr\x81" "fsumme", false;
    ++parts;
  }
  if (!s.Done()) return damaged.clear(), false;
  if (parts != read.size()) {
    // A part was read that sums does not know.
    return damaged = part(read.begin()->first.first, read.begin()->first.second) +
                     " ohne Pr\x81" "fsumme",
           false;
  }
  return true;
}

}  // namespace history
