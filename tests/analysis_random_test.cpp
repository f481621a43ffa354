// Both analyses over random boxes: the report's numbers are checked against
// an independent computation from the box data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "tests/analysis_helpers.h"
#include "tests/csv_reader.h"

namespace {

using analysistest::RunOnBox;
using analysistest::Today;
using boxbuilder::Box;
using boxbuilder::Entry;

constexpr int kMinutesPerDay = 1440;
constexpr size_t kEntries = 150;
constexpr size_t kLogLines = 80;
constexpr uint32_t kSeeds[] = {1, 7, 4242};

struct Written {
  std::string von;
  int16_t day = 0;
  int minute = 0;
};

std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The builder's texts start with "VON: name (Wd, dd.mm.yy hh:mm)".
Written ParseVonLine(const std::string& text) {
  const std::string line = text.substr(0, text.find('\r'));
  const size_t open = line.rfind('(');
  EXPECT_EQ(line.compare(0, 5, "VON: "), 0) << line;
  EXPECT_NE(open, std::string::npos) << line;
  Written w;
  w.von = Trimmed(line.substr(5, open - 5));
  const std::string paren = line.substr(open);
  EXPECT_TRUE(boxbuilder::ParseDate(paren.substr(5, 8), w.day)) << line;
  EXPECT_TRUE(boxbuilder::ParseTime(paren.substr(14, 5), w.minute)) << line;
  return w;
}

int32_t Minutes(int16_t day, int minute) { return day * kMinutesPerDay + minute; }

int32_t NonNegative(int32_t d) { return d < 0 ? 0 : d; }

struct Options {
  std::vector<std::string> args;
  int days = 7;
  int blockHours = 1;
  int week = 0;  // +1 weekdays only, -1 weekend only
  bool listing = false;
};

struct Bucket {
  uint32_t count = 0;
  int64_t sumA = 0;
  int64_t sumB = 0;
};

double Mean(int64_t sum, uint32_t count) { return static_cast<double>(sum) / count / 60.0; }

// What became of the walked entries, by the coverage texts of --stats.
struct Walk {
  uint32_t walked = 0, deleted = 0, notCandidate = 0, noArrival = 0, weekFilter = 0, senderBox = 0;
};

// The CSV row an evaluated message must give, from the builder's data.
struct ExpectedRow {
  char kind = 'N';
  uint16_t msgNo = 0;
  std::string box, von;  // code page 437
  int16_t wDay = 0, eDay = 0, aDay = -1;
  int wMin = 0, eMin = 0, aMin = -1;
  int32_t we = -1, wa = -1, ea = -1;
};

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The box named behind the first "@" of a header value, trimmed.
std::string BoxBehindAt(const std::string& value) {
  const size_t at = value.find('@');
  return at == std::string::npos ? std::string() : UpperAscii(Trimmed(value.substr(at + 1)));
}

// The AN line of a builder text (its second line).
std::string AnValue(const std::string& text) {
  const size_t start = text.find('\r') + 1;
  const std::string line = text.substr(start, text.find('\r', start) - start);
  EXPECT_EQ(line.compare(0, 4, "AN: "), 0) << line;
  return line.substr(4);
}

// --- report reading -------------------------------------------------------

std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The number behind a fixed prefix, up to the unit.
std::optional<double> ValueAfter(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0) return std::stod(l.substr(prefix.size()));
  return std::nullopt;
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  return lines.size();
}

std::string Field(const std::string& line, size_t pos, size_t len) {
  return pos < line.size() ? line.substr(pos, len) : std::string();
}

void ExpectNear(double actual, double expected, const std::string& what) {
  EXPECT_LE(std::fabs(actual - expected), 0.05 + 1e-9)
      << what << ": " << actual << " vs " << expected;
}

// A mean field "%w.1f" + "h", or blanks/nothing when the block is empty.
void ExpectMeanField(const std::string& field, const Bucket& b, int64_t sum, bool omitted,
                     const std::string& what) {
  if (b.count == 0) {
    EXPECT_EQ(Trimmed(field), "") << what;
    return;
  }
  ASSERT_FALSE(omitted);
  ASSERT_FALSE(field.empty()) << what;
  EXPECT_EQ(field.back(), 'h') << what;
  ExpectNear(std::stod(field), Mean(sum, b.count), what);
}

std::string HoursText(int start, int blockHours) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:00-%02d:59", start, start + blockHours - 1);
  return buf;
}

// --- public messages -------------------------------------------------------

struct PublicExpect {
  uint32_t netCount = 0, localCount = 0;
  int64_t netSum = 0, localSum = 0;
  Bucket net[24], local[24];
  std::vector<std::pair<uint16_t, int32_t>> listed;
  std::vector<ExpectedRow> rows;
  Walk walk;
};

bool Eligible(const Box& box, int16_t userNo) {
  return userNo > 0 && static_cast<size_t>(userNo) <= box.userStatus.size() &&
         box.userStatus[static_cast<size_t>(userNo) - 1] != 'P';
}

bool PassesWeek(int week, int16_t day) {
  if (week == 0) return true;
  const bool weekend = boxbuilder::WeekdayText(day)[0] == 'S';
  return week > 0 ? !weekend : weekend;
}

PublicExpect ComputePublic(const Box& box, const Options& o) {
  PublicExpect x;
  const int first = Today() - o.days + 1;
  for (const Entry& e : box.publicBase) {
    if (e.exchDay < first) continue;
    ++x.walk.walked;
    if (e.state == 'X') {
      ++x.walk.deleted;
      continue;
    }
    const bool local = e.origin == box.ownBoxMark;
    if (local && !Eligible(box, e.userNo)) {
      ++x.walk.notCandidate;
      continue;
    }
    const Written w = ParseVonLine(e.text);
    if (!local) {
      const size_t at = w.von.find('@');
      if (at == std::string::npos) {
        ++x.walk.senderBox;
        continue;
      }
      const std::string sender = w.von.substr(at + 1);
      const size_t begin = std::min(sender.find_first_not_of(" \t"), sender.size());
      if (sender.size() - begin > 3) {
        ++x.walk.senderBox;
        continue;
      }
    }
    if (!PassesWeek(o.week, w.day)) {
      ++x.walk.weekFilter;
      continue;
    }
    const int32_t d = NonNegative(Minutes(e.exchDay, e.exchMinute) - Minutes(w.day, w.minute));
    const int b = w.minute / (o.blockHours * 60);
    ExpectedRow row;
    row.kind = local ? 'L' : 'N';
    row.msgNo = e.msgNo;
    row.von = w.von;
    if (!local) row.box = BoxBehindAt(w.von);
    row.wDay = w.day;
    row.wMin = w.minute;
    row.eDay = e.exchDay;
    row.eMin = e.exchMinute;
    (local ? row.we : row.wa) = d;
    x.rows.push_back(row);
    if (local) {
      ++x.localCount;
      x.localSum += d;
      ++x.local[b].count;
      x.local[b].sumA += d;
      x.listed.emplace_back(e.msgNo, d);
    } else {
      ++x.netCount;
      x.netSum += d;
      ++x.net[b].count;
      x.net[b].sumA += d;
    }
  }
  return x;
}

void CheckPublicBlock(const std::string& block, int start, const Options& o, const PublicExpect& x,
                      bool left) {
  const int b = start / o.blockHours;
  const std::string what = "block " + std::to_string(start);
  EXPECT_EQ(Field(block, 0, 11), HoursText(start, o.blockHours)) << what;
  ExpectNear(std::stod(Field(block, 11, 6)), 100.0 * x.net[b].count / x.netCount, what + " net");
  EXPECT_EQ(Field(block, 17, 1), "%");
  ExpectMeanField(Field(block, 18, 6), x.net[b], x.net[b].sumA, false, what + " net mean");
  ExpectNear(std::stod(Field(block, 24, 6)), 100.0 * x.local[b].count / x.localCount,
             what + " local");
  const std::string localMean = Field(block, 31, 6);
  ExpectMeanField(localMean, x.local[b], x.local[b].sumA, false, what + " local mean");
  if (!left && x.local[b].count == 0) {
    EXPECT_EQ(localMean, "") << what;
  }
}

void CheckPublicRun(const Box& box, const Options& o, const PublicExpect& x) {
  auto r = RunOnBox(box, o.args);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);

  if (o.listing) {
    std::vector<std::pair<uint16_t, double>> listed;
    for (const auto& l : lines)
      if (l.size() == 59 && l[0] == 'A' && l[6] == ' ')
        listed.emplace_back(static_cast<uint16_t>(std::stoi(l.substr(1, 5))),
                            std::stod(l.substr(l.size() - 6)));
    ASSERT_EQ(listed.size(), x.listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(listed[i].first, x.listed[i].first);
      ExpectNear(listed[i].second, x.listed[i].second / 60.0, "listed diff");
    }
  }

  if (x.netCount == 0 || x.localCount == 0) {
    EXPECT_EQ(lines.back().compare(0, 7, "KORVAL "), 0) << r.out;
    return;
  }
  EXPECT_EQ(ValueAfter(lines, "Allgemeine Msgs aus dem VolpNet: "), x.netCount);
  EXPECT_EQ(ValueAfter(lines, "Allgemeine Msgs aus der KORVAL: "), x.localCount);
  ExpectNear(*ValueAfter(lines, "Mittlere Laufzeit vom Schreiben bis zur Ankunft hier: "),
             Mean(x.netSum, x.netCount), "net mean");
  ExpectNear(*ValueAfter(lines, "Mittlere Verz\x94gerung vom Schreiben bis zum Tausch: "),
             Mean(x.localSum, x.localCount), "local mean");

  const size_t rule = IndexOf(lines, std::string(79, '-'));
  const size_t rows = static_cast<size_t>(12 / o.blockHours);
  ASSERT_LE(rule + rows + 1, lines.size());
  for (size_t i = 0; i < rows; ++i) {
    const std::string& row = lines[rule + 1 + i];
    const int s = static_cast<int>(i) * o.blockHours;
    CheckPublicBlock(row.substr(0, 42), s, o, x, true);
    CheckPublicBlock(row.substr(42), s + 12, o, x, false);
  }
  EXPECT_EQ(lines.size(), rule + rows + 2) << "one empty line ends the report";
}

TEST(AnalysisRandom, PublicReportMatchesBoxData) {
  const Options options[] = {
      {{}, 7, 1, 0, false},
      {{"/D:3", "/H:2"}, 3, 2, 0, false},
      {{"/D:7", "/H:4", "/W+", "/L"}, 7, 4, 1, true},
      {{"/D:10", "/H:6", "/W-"}, 10, 6, -1, false},
      {{"/D:5", "/H:3", "/L"}, 5, 3, 0, true},
  };
  for (uint32_t seed : kSeeds) {
    const Box box = boxbuilder::RandomBox(seed, kEntries, Today(), kLogLines);
    for (const auto& o : options) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " /D:" + std::to_string(o.days) +
                   " /H:" + std::to_string(o.blockHours) + " week " + std::to_string(o.week));
      const PublicExpect x = ComputePublic(box, o);
      // The full window holds both groups, so the tables are checked.
      if (o.days >= 7 && o.week == 0) {
        EXPECT_GT(x.netCount, 0u);
        EXPECT_GT(x.localCount, 0u);
      }
      CheckPublicRun(box, o, x);
    }
  }
}

// --- personal messages -----------------------------------------------------

struct PmExpect {
  uint32_t count = 0;
  int64_t sumWE = 0, sumWA = 0, sumEA = 0;
  Bucket written[24];   // sumA: write to exchange, sumB: write to arrival
  Bucket exchange[24];  // sumA: exchange to arrival
  std::vector<std::pair<uint16_t, std::pair<int32_t, int32_t>>> listed;
  std::vector<ExpectedRow> rows;
  Walk walk;
};

// The first arrival per message number of the own box, in reading order.
std::map<uint16_t, std::pair<int16_t, int>> LogArrivals(const Box& box) {
  std::map<uint16_t, std::pair<int16_t, int>> first;
  for (const auto& name : boxbuilder::LogFileNames()) {
    auto it = box.logs.find(name);
    if (it == box.logs.end()) continue;
    for (const auto& line : it->second) {
      if (line.size() < 50 || line[9] != 'S' || line[25] != 'A' || line[45] != '#') continue;
      if (Trimmed(line.substr(16, 8)) != box.ownBoxName || line[16] == ' ') continue;
      int16_t day = 0;
      int minute = 0;
      if (!boxbuilder::ParseDate(line.substr(27, 8), day) ||
          !boxbuilder::ParseTime(line.substr(36, 5), minute))
        continue;
      first.emplace(static_cast<uint16_t>(std::stoi(line.substr(10, 5))),
                    std::make_pair(day, minute));
    }
  }
  return first;
}

PmExpect ComputePms(const Box& box, const Options& o) {
  PmExpect x;
  const auto logged = LogArrivals(box);
  const int first = Today() - o.days + 1;
  const int blockMinutes = o.blockHours * 60;
  for (const Entry& e : box.personalBase) {
    if (e.exchDay < first) continue;
    ++x.walk.walked;
    if (e.state == 'X') {
      ++x.walk.deleted;
      continue;
    }
    if (e.origin != box.ownBoxMark || e.userNo <= 0) {
      ++x.walk.notCandidate;
      continue;
    }
    int16_t aDay = e.arrivalDay;
    int aMinute = e.arrivalMinute;
    if (e.arrivalState != 'A') {
      auto it = logged.find(e.msgNo);
      if (it == logged.end()) {
        ++x.walk.noArrival;
        continue;
      }
      aDay = it->second.first;
      aMinute = it->second.second;
    }
    const Written w = ParseVonLine(e.text);
    const int32_t d1 = NonNegative(Minutes(e.exchDay, e.exchMinute) - Minutes(w.day, w.minute));
    const int32_t d2 = NonNegative(Minutes(aDay, aMinute) - Minutes(e.exchDay, e.exchMinute));
    Bucket& bw = x.written[w.minute / blockMinutes];
    Bucket& be = x.exchange[e.exchMinute / blockMinutes];
    ++bw.count;
    bw.sumA += d1;
    bw.sumB += d1 + d2;
    ++be.count;
    be.sumA += d2;
    ++x.count;
    x.sumWE += d1;
    x.sumWA += d1 + d2;
    x.sumEA += d2;
    x.listed.push_back({e.msgNo, {d1, d2}});
    ExpectedRow row;
    row.kind = 'P';
    row.msgNo = e.msgNo;
    row.von = w.von;
    row.box = BoxBehindAt(AnValue(e.text));
    row.wDay = w.day;
    row.wMin = w.minute;
    row.eDay = e.exchDay;
    row.eMin = e.exchMinute;
    row.aDay = aDay;
    row.aMin = aMinute;
    row.we = d1;
    row.wa = d1 + d2;
    row.ea = d2;
    x.rows.push_back(row);
  }
  return x;
}

void CheckPmTable(const std::vector<std::string>& lines, size_t rule, const Options& o,
                  const PmExpect& x, bool byWritten) {
  const size_t rows = static_cast<size_t>(12 / o.blockHours);
  ASSERT_LE(rule + rows + 1, lines.size());
  const size_t leftWidth = byWritten ? 36 : 28;
  for (size_t i = 0; i < rows; ++i) {
    const std::string& row = lines[rule + 1 + i];
    const int s = static_cast<int>(i) * o.blockHours;
    for (bool left : {true, false}) {
      const int start = left ? s : s + 12;
      const Bucket& b = (byWritten ? x.written : x.exchange)[start / o.blockHours];
      const std::string what = (byWritten ? "written " : "exchange ") + std::to_string(start);
      const std::string block = left ? row.substr(0, leftWidth) : row.substr(leftWidth);
      // The right block's start hour is padded: the counts of both tables
      // line up at column 51.
      const size_t h = left ? 0 : 51 - leftWidth - 11;
      EXPECT_EQ(Trimmed(Field(block, 0, h + 11)), HoursText(start, o.blockHours)) << what;
      EXPECT_EQ(std::stoul(Field(block, h + 11, 4)), b.count) << what;
      ExpectNear(std::stod(Field(block, h + 15, 5)), 100.0 * b.count / x.count, what);
      EXPECT_EQ(Field(block, h + 20, 1), "%") << what;
      ExpectMeanField(Field(block, h + 21, 7), b, b.sumA, false, what + " mean");
      if (byWritten) ExpectMeanField(Field(block, h + 28, 8), b, b.sumB, false, what + " mean 2");
      if (!left && b.count == 0) {
        EXPECT_EQ(block.size(), h + 21) << what;
      }
    }
  }
}

void CheckPmRun(const Box& box, const Options& o, const PmExpect& x) {
  auto r = RunOnBox(box, o.args);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);

  if (o.listing) {
    size_t n = 0;
    for (const auto& l : lines) {
      if (l.size() != 78 || l[0] != 'P') continue;
      ASSERT_LT(n, x.listed.size());
      EXPECT_EQ(std::stoi(l.substr(1, 5)), x.listed[n].first);
      ExpectNear(std::stod(l.substr(53, 6)), x.listed[n].second.first / 60.0, "listed d1");
      ExpectNear(std::stod(l.substr(l.size() - 6)), x.listed[n].second.second / 60.0, "listed d2");
      ++n;
    }
    EXPECT_EQ(n, x.listed.size());
  }
  if (x.count == 0) {
    EXPECT_EQ(lines.back().compare(0, 7, "KORVAL "), 0);
    return;
  }
  EXPECT_NE(r.out.find(std::to_string(x.count) + " ausgewertete PMs der VOLP KORVAL"),
            std::string::npos);
  ExpectNear(*ValueAfter(lines, "Mittl. Zeit vom Schreiben bis zum Tausch: "),
             Mean(x.sumWE, x.count), "WE");
  ExpectNear(*ValueAfter(lines, "                          bis zur Ankunft in der Ziel-VOLP: "),
             Mean(x.sumWA, x.count), "WA");
  ExpectNear(*ValueAfter(lines, "            vom Tausch bis zur Ankunft in der Ziel-VOLP: "),
             Mean(x.sumEA, x.count), "EA");
  CheckPmTable(lines, IndexOf(lines, std::string(77, '-')), o, x, true);
  CheckPmTable(lines, IndexOf(lines, std::string(69, '-')), o, x, false);
}

TEST(AnalysisRandom, PmReportMatchesBoxData) {
  const Options options[] = {
      {{"/P"}, 7, 1, 0, false},
      {{"/P", "/D:4", "/H:3", "/L"}, 4, 3, 0, true},
      {{"/P", "/D:10", "/H:6"}, 10, 6, 0, false},
      {{"/P", "/H:4", "/L", "/W+"}, 7, 4, 0, true},  // the weekday filter is for public msgs
      {{"/P", "/D:2", "/H:2"}, 2, 2, 0, false},
  };
  for (uint32_t seed : kSeeds) {
    const Box box = boxbuilder::RandomBox(seed, kEntries, Today(), kLogLines);
    for (const auto& o : options) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " /D:" + std::to_string(o.days) +
                   " /H:" + std::to_string(o.blockHours));
      const PmExpect x = ComputePms(box, o);
      if (o.days >= 7) {
        EXPECT_GT(x.count, 0u);
      }
      CheckPmRun(box, o, x);
    }
  }
}

// --- CSV rows --------------------------------------------------------------

// The UTF-8 form of a random box's text: its letters beyond ASCII are
// German ones, in CP437.
std::string Utf8Of(const std::string& cp437) {
  static const std::map<unsigned char, std::string> kGerman = {
      {0x84, "\xC3\xA4"}, {0x94, "\xC3\xB6"}, {0x81, "\xC3\xBC"}, {0x8E, "\xC3\x84"},
      {0x99, "\xC3\x96"}, {0x9A, "\xC3\x9C"}, {0xE1, "\xC3\x9F"}};
  std::string out;
  for (const char c : cp437) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
      continue;
    }
    const auto it = kGerman.find(byte);
    EXPECT_NE(it, kGerman.end()) << "byte " << int{byte} << " in " << cp437;
    out += it == kGerman.end() ? "?" : it->second;
  }
  return out;
}

std::string IsoTime(int16_t day, int minute) {
  if (day < 0) return "";
  int y = 0, m = 0, d = 0;
  boxbuilder::DateOf(day, y, m, d);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d", y, m, d, minute / 60, minute % 60);
  return text;
}

std::string MinutesCell(int32_t minutes) { return minutes < 0 ? "" : std::to_string(minutes); }

csvtest::Row RowOf(const ExpectedRow& x) {
  // A network message arrived here at its exchange.
  const std::string arrived = x.kind == 'N' ? IsoTime(x.eDay, x.eMin) : IsoTime(x.aDay, x.aMin);
  return {std::string(1, x.kind),  std::to_string(x.msgNo), Utf8Of(x.box), Utf8Of(x.von),
          IsoTime(x.wDay, x.wMin), IsoTime(x.eDay, x.eMin), arrived,       MinutesCell(x.we),
          MinutesCell(x.wa),       MinutesCell(x.ea)};
}

// Count and mean of a column over the rows of one kind.
struct ColumnSum {
  uint32_t count = 0;
  int64_t sum = 0;
};
ColumnSum SumOf(const std::vector<csvtest::Row>& rows, const std::string& kind, size_t column) {
  ColumnSum s;
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i][0] != kind) continue;
    ++s.count;
    s.sum += std::stoll(rows[i][column]);
  }
  return s;
}

void CheckCsv(const Box& box, const std::vector<std::string>& args,
              const std::vector<ExpectedRow>& expected) {
  std::vector<std::string> csvArgs = args;
  csvArgs.push_back("--csv");
  const auto r = RunOnBox(box, csvArgs);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = csvtest::ParseCsv(r.out);
  ASSERT_EQ(rows.size(), expected.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(rows[i + 1], RowOf(expected[i])) << "row " << i + 1;
}

// The coverage block of --stats against the walk computed from the box.
void CheckCoverage(const Box& box, std::vector<std::string> args, const Walk& w, size_t evaluated) {
  args.push_back("--stats");
  const auto lines = Lines(RunOnBox(box, args).out);
  const auto count = [&](const std::string& label) {
    return ValueAfter(lines, label + std::string(40 - label.size(), ' '));
  };
  EXPECT_EQ(count("Indexeintr\x84ge im Fenster"), w.walked);
  EXPECT_EQ(count("ausgewertet"), evaluated);
  EXPECT_EQ(count("nicht ausgewertet"), w.walked - evaluated);
  EXPECT_EQ(count("  gel\x94scht oder ung\x81ltig"), w.deleted);
  EXPECT_EQ(count("  kein Kandidat (Herkunft, Benutzer)"), w.notCandidate);
  EXPECT_EQ(count("  keine brauchbare Schreibzeit"), 0);
  // A reason that the analysis never gives is not listed.
  const bool pms = std::find(args.begin(), args.end(), "/P") != args.end();
  const auto reason = [&](const std::string& label, bool occurs, size_t n) {
    if (occurs)
      EXPECT_EQ(count(label), n) << label;
    else
      EXPECT_EQ(count(label), std::nullopt) << label;
  };
  reason("  Ankunft unbekannt", pms, w.noArrival);
  reason("  Wochentagsfilter /W", !pms, w.weekFilter);
  reason("  Absender-Box nicht aus dem VolpNet", !pms, w.senderBox);
}

TEST(AnalysisRandom, CsvRowsAreThePublicReportsMessages) {
  const Options options[] = {
      {{}, 7, 1, 0, false},
      {{"/D:10", "/W+"}, 10, 1, 1, false},
      {{"/D:4", "/W-", "/H:3"}, 4, 3, -1, false},
  };
  for (uint32_t seed : kSeeds) {
    const Box box = boxbuilder::RandomBox(seed, kEntries, Today(), kLogLines);
    for (const auto& o : options) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " /D:" + std::to_string(o.days));
      const PublicExpect x = ComputePublic(box, o);
      if (o.days >= 7) {
        EXPECT_GT(x.rows.size(), 20u);
      }
      CheckCsv(box, o.args, x.rows);
      CheckCoverage(box, o.args, x.walk, x.rows.size());
      // The rows give the report's counts and means.
      std::vector<std::string> csvArgs = o.args;
      csvArgs.push_back("--csv");
      const auto rows = csvtest::ParseCsv(RunOnBox(box, csvArgs).out);
      const ColumnSum net = SumOf(rows, "N", 8), local = SumOf(rows, "L", 7);
      const auto report = Lines(RunOnBox(box, o.args).out);
      if (net.count == 0 || local.count == 0) continue;
      EXPECT_EQ(ValueAfter(report, "Allgemeine Msgs aus dem VolpNet: "), net.count);
      EXPECT_EQ(ValueAfter(report, "Allgemeine Msgs aus der KORVAL: "), local.count);
      ExpectNear(*ValueAfter(report, "Mittlere Laufzeit vom Schreiben bis zur Ankunft hier: "),
                 Mean(net.sum, net.count), "net mean from rows");
      ExpectNear(*ValueAfter(report, "Mittlere Verz\x94gerung vom Schreiben bis zum Tausch: "),
                 Mean(local.sum, local.count), "local mean from rows");
    }
  }
}

TEST(AnalysisRandom, CsvRowsAreThePmReportsMessages) {
  const Options options[] = {
      {{"/P"}, 7, 1, 0, false},
      {{"/P", "/D:3"}, 3, 1, 0, false},
  };
  for (uint32_t seed : kSeeds) {
    const Box box = boxbuilder::RandomBox(seed, kEntries, Today(), kLogLines);
    for (const auto& o : options) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " /D:" + std::to_string(o.days));
      const PmExpect x = ComputePms(box, o);
      if (o.days >= 7) {
        EXPECT_GT(x.rows.size(), 10u);
      }
      CheckCsv(box, o.args, x.rows);
      CheckCoverage(box, o.args, x.walk, x.rows.size());
      std::vector<std::string> csvArgs = o.args;
      csvArgs.push_back("--csv");
      const auto rows = csvtest::ParseCsv(RunOnBox(box, csvArgs).out);
      const ColumnSum we = SumOf(rows, "P", 7), wa = SumOf(rows, "P", 8), ea = SumOf(rows, "P", 9);
      const auto report = Lines(RunOnBox(box, o.args).out);
      if (we.count == 0) continue;
      EXPECT_NE(RunOnBox(box, o.args).out.find(std::to_string(we.count) + " ausgewertete PMs"),
                std::string::npos);
      ExpectNear(*ValueAfter(report, "Mittl. Zeit vom Schreiben bis zum Tausch: "),
                 Mean(we.sum, we.count), "WE from rows");
      ExpectNear(
          *ValueAfter(report, "                          bis zur Ankunft in der Ziel-VOLP: "),
          Mean(wa.sum, wa.count), "WA from rows");
      ExpectNear(*ValueAfter(report, "            vom Tausch bis zur Ankunft in der Ziel-VOLP: "),
                 Mean(ea.sum, ea.count), "EA from rows");
    }
  }
}

}  // namespace
