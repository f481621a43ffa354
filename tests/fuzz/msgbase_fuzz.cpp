// The message base walk, the text reads and the user list on any index,
// data and user file.
//
// Input: two 16-bit little-endian window days, a flags byte, then the index
// (a 16-bit length and its bytes), the data file (the same) and the rest as
// VUSER.DAT. Both bases get the same files. Every walk must end and hand out
// only entries of the index, the first one at or after the window day; with
// record numbers matching positions, exactly the index from that entry to
// its end, the same on every repetition; every text that lies
// within the data file must come back byte for byte with the end mark
// behind it, whatever was read before; the user list must mark exactly the
// whole records without "P". Texts outside the data file end the run by
// design and are left to the end-to-end tests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "framework/paths.h"
#include "msgbase/v7disk.h"
#include "tests/fuzz/support/scratch.h"
#include "util/conout.h"

namespace {

constexpr size_t kEntry = v7disk::kParEntrySize;
constexpr size_t kMaxRecords = 65535;

std::string scratch;  // ends with "/"

// Names the failed condition before aborting (shown without -close_fd_mask).
#define Check(condition)                                                                      \
  ((condition) ? (void)0                                                                      \
               : (std::fprintf(stderr, "check failed: %s (line %d)\n", #condition, __LINE__), \
                  std::abort()))

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr);
  Check(bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  Check(std::fclose(f) == 0);
}

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t Byte() { return pos < size ? data[pos++] : 0; }
  uint16_t Word() {
    const uint16_t lo = Byte();
    return static_cast<uint16_t>(lo | (Byte() << 8));
  }
  std::string_view Bytes(size_t n) {
    n = std::min(n, size - pos);
    std::string_view s(reinterpret_cast<const char*>(data) + pos, n);
    pos += n;
    return s;
  }
  std::string_view Rest() { return Bytes(size - pos); }
};

// Reading a text limits the entry's length in memory; an entry handed out
// again from the window shows the limited length.
uint16_t Limited(uint16_t length) { return std::min<uint16_t>(length, v7disk::kTextLimit); }

bool SameEntry(const v7disk::ParEntry& a, const v7disk::ParEntry& b) {
  return Limited(a.DataLen) == Limited(b.DataLen) && a.State == b.State && a.RecNo == b.RecNo &&
         a.MsgNo == b.MsgNo && a.Origin == b.Origin && a.UserNo == b.UserNo &&
         a.ExchDay == b.ExchDay && a.ExchMinute == b.ExchMinute && a.DataPos == b.DataPos &&
         a.ArrivalState == b.ArrivalState && a.ArrivalDay == b.ArrivalDay &&
         a.ArrivalMinute == b.ArrivalMinute;
}

// Both ways of reading a text: a copy with the end mark behind it, and the
// text where it lies. An empty text is read wherever its position points.
void CheckText(v7disk::ParEntry* e, std::string_view dat) {
  const size_t length = std::min<size_t>(e->DataLen, v7disk::kTextLimit);
  if (length > 0 && (e->DataPos < 0 || static_cast<size_t>(e->DataPos) + length > dat.size()))
    return;
  const v7disk::TextSpan span = v7disk::GetText(e);
  Check(e->DataLen == length);
  Check(static_cast<size_t>(span.end - span.begin) == length);
  Check(length == 0 || std::memcmp(span.begin, dat.data() + e->DataPos, length) == 0);
  const unsigned char* text = v7disk::GetData(e);
  Check(e->DataLen == length);
  Check(length == 0 || std::memcmp(text, dat.data() + e->DataPos, length) == 0);
  Check(text[length] == v7disk::kEndMark);
}

// One walk from the window day: the entries handed out, each checked
// against the index and its text against the data file.
std::vector<v7disk::ParEntry> Walk(char base, int16_t day,
                                   const std::vector<v7disk::ParEntry>& entries,
                                   std::string_view dat, bool readTexts) {
  std::vector<v7disk::ParEntry> walked;
  v7disk::ParEntry* e = v7disk::GetParDir(base, 'D', day);
  if (day == 0) Check(e == nullptr);
  if (e != nullptr && day > 0) Check(e->ExchDay >= day);
  for (; e != nullptr; e = v7disk::NextPar()) {
    Check(std::any_of(entries.begin(), entries.end(),
                      [&](const v7disk::ParEntry& x) { return SameEntry(x, *e); }));
    Check(v7disk::ParValid(e) == (e->State != 'X'));
    if (readTexts) CheckText(e, dat);
    walked.push_back(*e);
    // Record numbers are 16 bits wide: every walk ends.
    Check(walked.size() <= kMaxRecords);
  }
  return walked;
}

bool SameWalk(const std::vector<v7disk::ParEntry>& a, const std::vector<v7disk::ParEntry>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameEntry);
}

// With record numbers matching positions a walk hands out the index from
// its first entry on to the end.
void CheckNumberedWalk(const std::vector<v7disk::ParEntry>& walked,
                       const std::vector<v7disk::ParEntry>& entries, int16_t day) {
  Check(walked.size() <= entries.size());
  const auto from = entries.end() - static_cast<std::ptrdiff_t>(walked.size());
  Check(std::equal(walked.begin(), walked.end(), from, entries.end(), SameEntry));
  if (day > 0) {
    const auto first = std::find_if(entries.begin(), entries.end(),
                                    [&](const v7disk::ParEntry& x) { return x.ExchDay >= day; });
    Check(first == from);
  }
}

void CheckUsers(std::string_view users) {
  v7disk::UsrInit();
  const size_t records = users.size() / v7disk::kUserRecordSize;
  for (size_t n = 0; n <= records + 2; ++n) {
    const bool expected =
        n >= 1 && n <= records &&
        users[(n - 1) * v7disk::kUserRecordSize + v7disk::kUserStatusOffset] != 'P';
    Check(v7disk::UserEligible(static_cast<int32_t>(n)) == expected);
  }
  Check(!v7disk::UserEligible(-1));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch = fuzzsupport::MakeScratchDir("korval-msgbase-fuzz") + "/";
  framework::MittAllgPath = scratch;
  framework::MittPersPath = scratch;
  framework::UserPath = scratch;
  v7disk::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const auto day1 = static_cast<int16_t>(in.Word());
  const auto day2 = static_cast<int16_t>(in.Word());
  const uint8_t flags = in.Byte();
  const std::string_view par = in.Bytes(in.Word());
  const std::string_view dat = in.Bytes(in.Word());
  const std::string_view users = in.Rest();

  // Files are only replaced while no base is open.
  v7disk::ClosePar();
  v7disk::CloseUL();
  for (const char* stem : {"MSG-ALLG", "MSG-PERS"}) {
    WriteWholeFile(scratch + stem + ".PAR", par);
    WriteWholeFile(scratch + stem + ".DAT", dat);
  }
  WriteWholeFile(scratch + "VUSER.DAT", users);

  std::vector<v7disk::ParEntry> entries;
  for (size_t i = 0; i + kEntry <= par.size(); i += kEntry)
    entries.push_back(
        v7disk::DecodeParEntry(reinterpret_cast<const unsigned char*>(par.data()) + i));

  const char first = flags & 1 ? 'P' : 'A';
  const char other = first == 'A' ? 'P' : 'A';
  const auto walked = Walk(first, day1, entries, dat, true);
  // The same walk again (it only rewinds), then the other base, then back.
  const auto again = Walk(first, day1, entries, dat, (flags & 2) != 0);
  Walk(other, day2, entries, dat, true);
  const auto back = Walk(first, day1, entries, dat, true);

  // A damaged numbering may end a walk early or send it back to earlier
  // entries, and the window kept from an earlier walk may then serve other
  // entries; with a sound numbering every walk is the same suffix.
  bool numbered = entries.size() <= kMaxRecords;
  for (size_t k = 0; numbered && k < entries.size(); ++k) numbered = entries[k].RecNo == k + 1;
  if (numbered) {
    CheckNumberedWalk(walked, entries, day1);
    Check(SameWalk(again, walked) && SameWalk(back, walked));
  }

  // An entry by record number is always one of the index's entries.
  const uint16_t recNo = static_cast<uint16_t>(day2);
  if (v7disk::ParEntry* e = v7disk::GetParDir(first, 'N', recNo)) {
    Check(recNo != 0);
    Check(std::any_of(entries.begin(), entries.end(),
                      [&](const v7disk::ParEntry& x) { return SameEntry(x, *e); }));
  }

  CheckUsers(users);
  conout::Flush();
  return 0;
}
