// --metrics=FILE end to end: the real binary writes the Prometheus text
// format beside every run and merge; Debian's promtool accepts each file
// without a lint problem, the figures are those of the JSON document in
// seconds, a store adds histograms that only grow, the file is written as
// every output is, and Debian's node exporter serves it without a scrape
// error. The example alerting rules pass promtool's own tests.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <spawn.h>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "tests/analysis_helpers.h"
#include "tests/json_helpers.h"
#include "tests/support/snapshot.h"

// Runs the built binary against small boxes written to temporary directories and checks the
// metrics files it leaves behind. The helpers below form one path: a Box is built, Installed
// writes it out and runs the program in its directory, Parse turns the resulting text into
// samples, and Value or Count look series up for comparison with the JSON document, an earlier run
// or what the node exporter serves. Each case starts from a fresh directory, so state passes
// between runs only through files such as h.db inside it. The environment declared here is handed
// on to the node exporter when it is spawned.
extern char** environ;

namespace {

using analysistest::With;
using analysistest::WithoutFreeMemory;

using testsupport::Entries;

using analysistest::Today;
using boxbuilder::Box;
using boxbuilder::Entry;
using jsontest::Json;
using testsupport::EnvList;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::TempDir;

// Times in the fixtures are single minute counts, day * 1440 + minute, split again with / and %
// where an entry is built.
constexpr int kMinutesPerDay = 1440;
constexpr const char* kPromtool = "/usr/bin/promtool";
constexpr const char* kNodeExporter = "/usr/bin/prometheus-node-exporter";

// Asks for execute permission, so a tool that is present but may not be run counts as missing and
// its test is skipped.
bool Exists(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// ---- the exposition format, read here independently of the program ----

struct Sample {
  // Includes a histogram's suffix, such as _bucket; FamilyOf takes it off.
  std::string name;
  std::map<std::string, std::string> labels;  // values unescaped
  // Kept as the text of the file and converted with std::stod where it is compared.
  std::string value;
};

// After a fault in a line's syntax it holds only what was read before that line, so tests check
// error before they trust a missing series.
struct Exposition {
  std::vector<Sample> samples;
  std::map<std::string, std::string> types, helps;  // by family name
  std::string error;                                // the first fault found
};

// The series' identity: name and labels in name order, empty values left
// out (Prometheus does not tell an empty label from a missing one).
std::string Key(const std::string& name, const std::map<std::string, std::string>& labels) {
  // The map iterates in label order, so two lines that list their labels differently get the same
  // key. Name m with box X and analysis public gives m{analysis="public",box="X",}. Values go in
  // unescaped, as the key serves only for comparison.
  std::string key = name + "{";
  for (const auto& [label, value] : labels)
    if (!value.empty()) key += label + "=\"" + value + "\",";
  return key + "}";
}
std::string Key(const Sample& s) { return Key(s.name, s.labels); }

// Reads line by line. A broken line ends the parse at once, while a repeated label or series is
// noted and reading goes on. Text without samples is no fault, so callers that need series must
// count them.
Exposition Parse(const std::string& text) {
  Exposition e;
  std::set<std::string> keys;
  size_t pos = 0;
  auto fail = [&](const std::string& what, const std::string& line) {
    // Later faults are often consequences of the first, so the first is the one kept.
    if (e.error.empty()) e.error = what + ": " + line;
  };
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    // Each line must end in a line feed, the last one too; an unfinished last line is reported and
    // not parsed.
    if (end == std::string::npos) {
      fail("no line end at the end", text.substr(pos));
      break;
    }
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // Both prefixes are seven characters long, which is why the family name starts at index 7, and
    // index 2 holds the H or T that tells them apart. "# TYPE m gauge" puts "gauge" under "m".
    if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) {
      const size_t space = line.find(' ', 7);
      auto& table = line[2] == 'H' ? e.helps : e.types;
      // Without a second space the length is huge and substr stops at the line's end, so the whole
      // rest is the name and the text is empty.
      table[line.substr(7, space - 7)] = space == std::string::npos ? "" : line.substr(space + 1);
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    Sample s;
    // The name ends at the brace or the space. With neither, i is npos, the whole line becomes the
    // name and the check after the labels reports "no value".
    size_t i = line.find_first_of("{ ");
    s.name = line.substr(0, i);
    if (i != std::string::npos && line[i] == '{') {
      ++i;
      while (i < line.size() && line[i] != '}') {
        const size_t eq = line.find("=\"", i);
        // fail returns nothing; the comma operator lets one statement note the fault and return
        // what was read so far.
        if (eq == std::string::npos) return fail("bad label", line), e;
        const std::string label = line.substr(i, eq - i);
        std::string value;
        // Runs to the first quote that is not escaped: A\"B in the file becomes A"B. If the
        // closing quote is missing, i passes the end of the line and the line fails below with "no
        // value".
        for (i = eq + 2; i < line.size() && line[i] != '"'; ++i) {
          if (line[i] != '\\') {
            value += line[i];
            continue;
          }
          // A backslash at the very end of the line yields '?', which is no known escape and so
          // ends in "bad escape".
          const char c = ++i < line.size() ? line[i] : '?';
          if (c == 'n')
            value += '\n';
          else if (c == '\\' || c == '"')
            value += c;
          else
            return fail("bad escape", line), e;
        }
        // emplace leaves the first value in place when the label is already there.
        if (!s.labels.emplace(label, value).second) fail("label twice", line);
        ++i;  // past the quote
        // The comma is optional here, so one before the closing brace is accepted as well.
        if (i < line.size() && line[i] == ',') ++i;
      }
      ++i;  // past the brace
    }
    // Exactly one space has to follow the name or the brace; everything after it is the value.
    if (i >= line.size() || line[i] != ' ') return fail("no value", line), e;
    s.value = line.substr(i + 1);
    // Compares by Key, so two lines that differ only in label order or in an empty label count as
    // the same series.
    if (!keys.insert(Key(s)).second) fail("series twice", line);
    e.samples.push_back(std::move(s));
  }
  return e;
}

// The family a sample belongs to (a histogram's suffixes taken off).
std::string FamilyOf(const Exposition& e, const std::string& name) {
  // A suffix is taken off only if the shorter name is declared a histogram.
  // korval_recorded_transit_seconds_bucket gives korval_recorded_transit_seconds, while a plain
  // metric whose name happens to end in _count keeps it.
  for (const char* suffix : {"_bucket", "_sum", "_count"}) {
    const std::string s = suffix;
    if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
      const std::string base = name.substr(0, name.size() - s.size());
      if (e.types.count(base) && e.types.at(base) == "histogram") return base;
    }
  }
  return name;
}

// The value of a series; NaN where there is none.
double Value(const Exposition& e, const std::string& name,
             const std::map<std::string, std::string>& labels) {
  // NaN equals nothing, itself included, so an EXPECT_EQ on a missing series fails without a
  // separate check, and std::isnan is how tests ask for absence.
  const std::string key = Key(name, labels);
  for (const Sample& s : e.samples)
    if (Key(s) == key) return std::stod(s.value);
  return std::nan("");
}

// Matches the sample name exactly, so a histogram has to be counted by one of its suffixed names;
// _count gives one sample per label set.
size_t Count(const Exposition& e, const std::string& name) {
  size_t n = 0;
  for (const Sample& s : e.samples) n += s.name == name;
  return n;
}

// promtool check metrics on a file: its status and everything it said.
std::pair<int, std::string> Promtool(const std::string& file) {
  // promtool reads the metrics from its standard input, hence the shell and the redirection. The
  // path is passed as $1 ("sh" fills $0), so the shell does not split or expand it.
  const RunResult r = testsupport::RunProgram(
      "/bin/sh", "/", {"-c", std::string(kPromtool) + " check metrics < \"$1\"", "sh", file});
  return {r.status, r.out + r.err};
}

// ---- the boxes ----

int16_t T(int offset) { return static_cast<int16_t>(Today() + offset); }

// Names of sending boxes that the label values must escape; two of them
// differ only in a control byte, so that their labels are one.
const std::vector<std::string>& ForgedSenders() {
  // With 14 messages each in WeekBox, the two G names add up to 28 under the label G?H. The byte
  // 9A in the last name is expected back as the UTF-8 bytes C3 9C.
  static const std::vector<std::string> names = {"A\"B",   "C\\D",   "E\nF",
                                                 "G\x07H", "G\x01H", "M\x9AX"};
  return names;
}

// A week of network messages from 24 ordinary boxes (pairs with the same
// count) and the forged ones, run times in every class; local messages,
// PMs, a deleted entry and messages of a box outside the VolpNet.
Box WeekBox(int days = 7, int firstOffset = -6) {
  Box box;
  box.userStatus = {' '};
  std::vector<std::string> senders;
  for (int b = 0; b < 24; ++b) {
    char name[8];
    std::snprintf(name, sizeof name, "B%02d", b);
    // B00 and B01 send one message each, B02 and B03 two, up to B22 and B23 with twelve: 156 in
    // all. The equal pairs make the order among equal counts matter. With the forged names' totals
    // ahead, B08 and B09 with five each meet at the cut after 20 labels.
    for (int k = 0; k <= b / 2; ++k) senders.push_back(name);
  }
  for (const std::string& forged : ForgedSenders())
    for (int k = 0; k < 14; ++k) senders.push_back(forged);
  int i = 0;
  // Spreads message n over the days in turn and over the minutes of the day. With the defaults, n
  // = 8 falls five days before today at minute 1688 % 1440 = 248.
  auto exchange = [&](int n) {
    return (Today() + firstOffset + n % days) * kMinutesPerDay + (n * 211) % kMinutesPerDay;
  };
  for (const std::string& sender : senders) {
    const int exch = exchange(i);
    // The square scatters run times over 0 to 3999 minutes, and the two additions reach the long
    // classes. i = 1 gives 53 minutes, i = 23 gives 37 + 5000 = 5037, between two and seven days,
    // and i = 7 gives 2597 + 9000 = 11597, beyond seven days.
    const int minutes = (i * i * 53) % 4000 + (i % 7 == 0 ? 9000 : 0) + (i % 23 == 0 ? 5000 : 0);
    const int w = exch - minutes;
    box.publicBase.push_back(jsontest::Net(static_cast<uint16_t>(1000 + i), "Hans @ " + sender,
                                           w / 1440, w % 1440, exch / 1440, exch % 1440));
    ++i;
  }
  // i runs on from the network messages, so numbers in the public base stay distinct and the
  // exchange times continue the same pattern.
  for (int k = 0; k < 30; ++k, ++i) {
    const int exch = exchange(i), w = exch - (k * 97) % 1500;
    box.publicBase.push_back(jsontest::Local(static_cast<uint16_t>(1000 + i), 'K', "Erika",
                                             w / 1440, w % 1440, exch / 1440, exch % 1440));
    // A PM has a third time: it is written up to 1499 minutes before the exchange and arrives up
    // to 2999 minutes after it.
    const int arrival = exch + (k * 389) % 3000;
    box.personalBase.push_back(jsontest::Pm(static_cast<uint16_t>(1000 + i), 'K',
                                            k % 3 ? "XY" : "K2", w / 1440, w % 1440, exch / 1440,
                                            exch % 1440, arrival / 1440, arrival % 1440));
  }
  Entry deleted = jsontest::Net(9001, "Hans @ XY", T(-1), 100, T(-1), 200);
  // Otherwise an ordinary network message of yesterday, so that only the state sets it apart.
  deleted.state = 'X';
  box.publicBase.push_back(deleted);
  box.publicBase.push_back(jsontest::Net(9002, "Gate @ FIDO", T(-1), 10, T(-1), 20));
  // The entries were added sender by sender; sorting puts both bases in order of exchange, and
  // messages of the same minute keep the order in which they were added.
  for (auto* base : {&box.publicBase, &box.personalBase})
    std::stable_sort(base->begin(), base->end(), [](const Entry& a, const Entry& b) {
      return a.exchDay * kMinutesPerDay + a.exchMinute < b.exchDay * kMinutesPerDay + b.exchMinute;
    });
  return box;
}

// Has the same user status as WeekBox but no messages, to show that files are complete and valid
// with nothing to count.
Box EmptyBox() {
  Box box;
  box.userStatus = {' '};
  return box;
}

// A box in a directory of its own; stores and files lie beside it.
struct Installed {
  // The constructor writes the box into this directory, which is also the working directory of
  // each run, so relative names such as h.db or m.prom land here.
  TempDir dir;
  explicit Installed(const Box& box) { boxbuilder::WriteBox(box, dir.path()); }
  // Fixes the clock and the time zone so that dates do not depend on the machine. A test's own
  // entries are appended after these defaults, and the time zone and next-day cases rely on the
  // later entry taking effect.
  RunResult Run(const std::vector<std::string>& args, const EnvList& env = {}) const {
    EnvList all = {{"KORVAL_NOW", analysistest::kNow}, {"TZ", "UTC"}};
    all.insert(all.end(), env.begin(), env.end());
    return testsupport::RunProgram(KORVAL_BINARY, dir.path(), args, all);
  }
  std::string operator/(const std::string& name) const { return dir / name; }
};

// ---- item: promtool accepts every file ----

struct FileCase {
  const char* name;
  // May be null. It is called once per fixture, before both the run without the option and the run
  // with it.
  std::function<void(const Installed&)> prepare;  // stores, documents
  std::vector<std::string> args;
  bool histogram;  // the file holds the store's histogram
  bool lastRun;    // and the run's time
};

const std::vector<FileCase>& FileCases() {
  // Static, so that the merge case further down can call it from a lambda without a capture. The
  // returned function holds its own copy of args. A failed ASSERT inside it leaves only that
  // function; the case itself still runs on.
  static const auto store = [](const std::vector<std::string>& args) {
    return [args](const Installed& box) {
      ASSERT_EQ(box.Run(With(args, {"--store=h.db"})).status, 0);
    };
  };
  // Two documents with different windows, so the merge gets inputs that are not identical.
  static const auto document = [](const Installed& box) {
    testsupport::WriteFile(box / "a.json", box.Run({"--json", "/D:3"}).out);
    testsupport::WriteFile(box / "b.json", box.Run({"--json", "--from=2024-03-10"}).out);
  };
  static const std::vector<FileCase> cases = {
      {"public run", nullptr, {"/D:7"}, false, true},
      {"PM run", nullptr, {"/P", "/D:7"}, false, true},
      {"run with stats and a window",
       nullptr,
       {"--stats", "--from=2024-03-11", "--to=2024-03-13"},
       false,
       true},
      {"run without messages", nullptr, {"/D:0"}, false, true},
      {"check", nullptr, {"--check", "--warning=6"}, false, true},
      {"JSON on stdout", nullptr, {"--json"}, false, true},
      {"public run into a store", nullptr, {"--store=h.db"}, true, true},
      {"PM run into a store", store({}), {"/P", "--store=h.db"}, true, true},
      {"merge of documents", document, {"--merge", "a.json", "b.json"}, false, true},
      {"merge of a store", store({}), {"--merge", "h.db"}, true, true},
      {"merge of a store's PMs", store({"/P"}), {"--merge", "/P", "h.db", "--stats"}, true, true},
      {"merge of a store's window",
       store({}),
       {"--merge", "h.db", "--from=2024-03-12"},
       true,
       true},
      // The store holds PMs only: no public run, no time of a run.
      {"merge of a store without the analysis", store({"/P"}), {"--merge", "h.db"}, true, false},
      {"merge of a document into a store",
       document,
       {"--merge", "a.json", "--store=n.db"},
       true,
       true},
      {"merge of a store and a document",
       [](const Installed& box) {
         store({})(box);
         testsupport::WriteFile(box / "a.json", box.Run({"--json", "/D:3"}).out);
       },
       {"--merge", "h.db", "a.json"},
       true,
       true},
  };
  return cases;
}

TEST(MetricsFile, PromtoolAcceptsEveryFileWithoutALintProblem) {
  if (!Exists(kPromtool)) GTEST_SKIP() << "no " << kPromtool << " (Debian package prometheus)";
  for (const FileCase& c : FileCases()) {
    // Both fixtures go through each case, so what is expected of the file's structure below must
    // hold for a box without messages too.
    for (const Box& fixture : {WeekBox(), EmptyBox()}) {
      Installed box(fixture);
      if (c.prepare) c.prepare(box);
      const bool empty = fixture.publicBase.empty();
      const std::string name = std::string(c.name) + (empty ? " (empty box)" : "");
      // Runs first, on the same directory. In the cases with --store it has already recorded the
      // messages, so the run with metrics meets a store that knows them and must still print the
      // same report.
      const RunResult plain = box.Run(c.args);
      const RunResult r = box.Run(With(c.args, {"--metrics=korval.prom"}));
      // stdout, the console and the exit code as without the option.
      EXPECT_EQ(r.status, plain.status) << name << r.err;
      EXPECT_EQ(r.out, plain.out) << name;
      EXPECT_EQ(WithoutFreeMemory(r.err), WithoutFreeMemory(plain.err)) << name;
      const std::string text = ReadFile(box / "korval.prom");
      const auto [status, said] = Promtool(box / "korval.prom");
      EXPECT_EQ(status, 0) << name << "\n" << said << "\n" << text;
      // Any output from promtool fails the case, whatever its exit status.
      EXPECT_EQ(said, "") << name << "\n" << text;
      const Exposition e = Parse(text);
      EXPECT_EQ(e.error, "") << name;
      for (const Sample& s : e.samples) {
        // HELP and TYPE stand under the family name, so a _bucket, _sum or _count sample has to be
        // traced back to it first.
        const std::string family = FamilyOf(e, s.name);
        EXPECT_TRUE(e.helps.count(family) && e.types.count(family)) << name << ": " << s.name;
      }
      EXPECT_GT(Count(e, "korval_messages"), 0u) << name;
      // One series for each of the seven reasons, written even where nothing was skipped, as the
      // empty box shows.
      EXPECT_EQ(Count(e, "korval_skipped"), 7u) << name;
      // Compares two truths: the histogram has to be there when a store takes part, even an empty
      // one, and has to be missing otherwise.
      EXPECT_EQ(Count(e, "korval_recorded_transit_seconds_count") > 0, c.histogram) << name;
      EXPECT_EQ(Count(e, "korval_last_run_timestamp_seconds"), c.lastRun ? 1u : 0u) << name;
      struct stat st;
      ASSERT_EQ(::stat((box / "korval.prom").c_str(), &st), 0);
      // Holds only if the umask the tests run under takes no bit from 0644; 022 does not.
      EXPECT_EQ(st.st_mode & 0777, 0644u) << name;
    }
  }
}

// ---- item: the figures of the JSON document, in seconds ----

// Seconds since the epoch of an ISO date's midnight (UTC) plus hours.
int64_t Epoch(const std::string& isoDate, int hours = 0, int minutes = 0) {
  // timegm takes the fields as UTC whatever TZ says, unlike mktime. Years count from 1900 and
  // months from 0, hence the subtractions. 1970-01-02 with one hour gives 86400 + 3600 = 90000.
  std::tm t = {};
  t.tm_year = std::stoi(isoDate.substr(0, 4)) - 1900;
  t.tm_mon = std::stoi(isoDate.substr(5, 2)) - 1;
  t.tm_mday = std::stoi(isoDate.substr(8, 2));
  t.tm_hour = hours;
  t.tm_min = minutes;
  return static_cast<int64_t>(::timegm(&t));
}

// The label value of a box of the document (UTF-8), as Parse reads it back:
// a line feed kept (escaped in the file), every other control byte '?'.
std::string LabelOf(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    // The whole condition is decided before the ?:, so a line feed passes unchanged. Bytes from
    // 0x80 up pass as well, which keeps UTF-8 sequences intact.
    out += c != '\n' && (b < 0x20 || b == 0x7F) ? '?' : c;
  }
  return out;
}

using Labels = std::map<std::string, std::string>;

// The document counts each class on its own, while a Prometheus bucket counts everything up to its
// bound. Classes 2, 3, 0 must therefore appear as buckets 2, 5, 5, and the +Inf bucket must come
// out equal to _count.
void ExpectHistogram(const Exposition& e, Labels labels, const Json& figures,
                     const std::string& where) {
  // Parallel to bounds: keys[c] and bounds[c] describe the same class, for instance up_to_2d and
  // 48 * 3600 = 172800 seconds. The order must stay ascending, or the running total is wrong.
  const char* keys[] = {"up_to_1h",  "up_to_3h", "up_to_6h", "up_to_12h",
                        "up_to_24h", "up_to_2d", "up_to_7d", "beyond_7d"};
  const char* bounds[] = {"3600", "10800", "21600", "43200", "86400", "172800", "604800", "+Inf"};
  const std::string name = "korval_recorded_transit_seconds";
  double cumulative = 0;
  for (int c = 0; c < 8; ++c) {
    cumulative += figures["classes"][keys[c]].get<double>();
    Labels bucket = labels;
    bucket["le"] = bounds[c];
    EXPECT_EQ(Value(e, name + "_bucket", bucket), cumulative) << where << " le=" << bounds[c];
  }
  // The document's times are in minutes, the file's in seconds.
  EXPECT_EQ(Value(e, name + "_sum", labels), figures["sum"].get<double>() * 60) << where;
  EXPECT_EQ(Value(e, name + "_count", labels), figures["count"].get<double>()) << where;
}

// The sending boxes' histograms: the document's by_box rows by label, the
// 20 with the most messages (then by label) and the rest as "other".
void ExpectBoxHistograms(const Exposition& e, const Json& doc) {
  // Several boxes can share a label once control bytes are replaced, so their rows are added up
  // before the ranking. Ranking them singly could put them on the wrong side of the cut.
  std::map<std::string, Json> byLabel;
  for (const Json& row : doc["by_box"]) {
    Json& sum = byLabel[LabelOf(row["box"].get<std::string>())];
    // The first access creates a null entry; it needs zeros before the additions below can read
    // numbers from it.
    if (sum.is_null()) sum = {{"count", 0}, {"sum", 0}, {"classes", Json::object()}};
    sum["count"] = sum["count"].get<long>() + row["count"].get<long>();
    sum["sum"] = sum["sum"].get<long>() + row["sum"].get<long>();
    for (auto& [k, v] : row["classes"].items())
      sum["classes"][k] = sum["classes"].value(k, 0L) + v.get<long>();
  }
  // The map hands its rows over in label order, and the stable sort by falling count keeps that
  // order among equals. That yields "most messages, then by label" without a second comparison.
  std::vector<std::pair<std::string, Json>> rows(byLabel.begin(), byLabel.end());
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.second["count"].template get<long>() > b.second["count"].template get<long>();
  });
  // With 20 labels or fewer nothing would be left over, and the check of "other" would prove
  // nothing.
  ASSERT_GT(rows.size(), 20u) << "the fixture needs more than 20 boxes";
  Json other = {{"count", 0}, {"sum", 0}, {"classes", Json::object()}};
  // The rest has to be added up before the rows are cut to 20 below.
  for (size_t i = 20; i < rows.size(); ++i) {
    other["count"] = other["count"].get<long>() + rows[i].second["count"].get<long>();
    other["sum"] = other["sum"].get<long>() + rows[i].second["sum"].get<long>();
    for (auto& [k, v] : rows[i].second["classes"].items())
      other["classes"][k] = other["classes"].value(k, 0L) + v.get<long>();
  }
  rows.resize(20);
  rows.emplace_back("other", other);
  for (const auto& [label, figures] : rows)
    ExpectHistogram(e, {{"analysis", "public"}, {"measure", "net_wa"}, {"box", label}}, figures,
                    "box " + label);
  // rows now holds the 20 labels and "other", 21 in all, and two series more are expected: 23. An
  // extra box series in the file would be caught only here.
  EXPECT_EQ(Count(e, "korval_recorded_transit_seconds_count"), 2u + rows.size());
}

// Takes the measures and the skip reasons from the document, so each one named there must have its
// series. The two offsets are separate because the clock can change within the window.
void ExpectFiguresOfTheDocument(const Exposition& e, const Json& doc, bool histogram,
                                int utcOffsetFirst, int utcOffsetLast, const std::string& where) {
  ASSERT_EQ(e.error, "") << where;
  const std::string analysis = doc["analysis"];
  for (auto& [measure, figures] : doc["measures"].items()) {
    const Labels labels = {{"analysis", analysis}, {"measure", measure}};
    const std::string at = where + " " + measure;
    EXPECT_EQ(Value(e, "korval_messages", labels), figures["count"].get<double>()) << at;
    const bool has = figures["count"].get<long>() > 0;
    // Without messages the count is still written, as 0, but mean, median, p90 and maximum must be
    // missing; a 0 would read as an instant transit.
    if (!has) {
      for (const char* name : {"korval_transit_mean_seconds", "korval_transit_median_seconds",
                               "korval_transit_p90_seconds", "korval_transit_max_seconds"})
        EXPECT_TRUE(std::isnan(Value(e, name, labels))) << at << ": " << name;
    } else {
      // The mean is a quotient, so its last digits may differ after the conversion. A mean of 1500
      // minutes has to match 90000 seconds within 0.0000015; the other figures are compared
      // exactly.
      EXPECT_NEAR(Value(e, "korval_transit_mean_seconds", labels),
                  figures["mean"].get<double>() * 60, 1e-9 * figures["mean"].get<double>())
          << at;
      EXPECT_EQ(Value(e, "korval_transit_median_seconds", labels),
                figures["median"].get<double>() * 60)
          << at;
      EXPECT_EQ(Value(e, "korval_transit_p90_seconds", labels), figures["p90"].get<double>() * 60)
          << at;
      EXPECT_EQ(Value(e, "korval_transit_max_seconds", labels), figures["max"].get<double>() * 60)
          << at;
    }
    if (histogram) ExpectHistogram(e, labels, figures, at);
  }
  for (auto& [reason, count] : doc["coverage"]["skipped"].items())
    EXPECT_EQ(Value(e, "korval_skipped", {{"analysis", analysis}, {"reason", reason}}),
              count.get<double>())
        << where << " " << reason;
  const Labels labels = {{"analysis", analysis}};
  // A window without a last day runs up to the day of the run.
  const std::string now = doc["now"];
  // A null last day means the window is open at the end. The date is the first ten characters of
  // the run's time, which is laid out like 2024-03-16T12:00.
  const std::string last = doc["window"]["last"].is_null()
                               ? now.substr(0, 10)
                               : doc["window"]["last"].get<std::string>();
  const Json& first = doc["window"]["first"];
  // A window without a first day has no start to report, so the series must be absent and not 0.
  if (first.is_null())
    EXPECT_TRUE(std::isnan(Value(e, "korval_window_first_day_timestamp_seconds", labels))) << where;
  else
    EXPECT_EQ(Value(e, "korval_window_first_day_timestamp_seconds", labels),
              Epoch(first.get<std::string>()) - utcOffsetFirst * 3600)
        << where;
  // Local midnight in UTC is the UTC midnight minus the offset: at -4 hours the day begins at
  // 04:00 UTC, at +1 hour at 23:00 UTC of the day before.
  EXPECT_EQ(Value(e, "korval_window_last_day_timestamp_seconds", labels),
            Epoch(last) - utcOffsetLast * 3600)
      << where;
  // Uses the last day's offset for the run's own time, so a case must not have a clock change
  // between the window's last day and the run.
  EXPECT_EQ(Value(e, "korval_last_run_timestamp_seconds", labels),
            Epoch(now.substr(0, 10), std::stoi(now.substr(11, 2)), std::stoi(now.substr(14, 2))) -
                utcOffsetLast * 3600)
      << where;
  // The box series exist for the public analysis; the per-measure histograms were compared above
  // for both.
  if (histogram && analysis == "public") ExpectBoxHistograms(e, doc);
}

TEST(MetricsFile, FiguresAreThoseOfTheJsonDocumentInSeconds) {
  struct Case {
    const char* name;
    std::vector<std::string> prepare;  // a run into h.db first, where given
    std::vector<std::string> args;
    const char* tz;
    int offsetFirst, offsetLast;  // hours east of UTC of the first and last day
    // True only where the store holds exactly the document's messages. The histogram covers the
    // whole store and the document its window, so a store with older messages would not match.
    bool histogram;
  };
  const std::vector<Case> cases = {
      {"public run", {}, {"/D:7"}, "UTC", 0, 0, false},
      {"PM run", {}, {"/P", "/D:7"}, "UTC", 0, 0, false},
      // Daylight saving time begins on 10 March 2024 in New York.
      {"run across a change of the clock", {}, {"/D:7"}, "America/New_York", -5, -4, false},
      {"run with a window",
       {},
       {"--from=2024-03-10", "--to=2024-03-13"},
       "Europe/Berlin",
       1,
       1,
       false},
      {"first run into a store", {}, {"/D:7", "--store=h.db"}, "UTC", 0, 0, true},
      {"first PM run into a store", {}, {"/P", "/D:7", "--store=h.db"}, "UTC", 0, 0, true},
      {"merge of a store", {"/D:7"}, {"--merge", "h.db"}, "Europe/Berlin", 1, 1, true},
      {"merge of a store's PMs", {"/P", "/D:7"}, {"--merge", "/P", "h.db"}, "UTC", 0, 0, true},
  };
  for (const Case& c : cases) {
    // A fresh box for each case keeps a store filled by one case out of the next.
    Installed box(WeekBox());
    const EnvList env = {{"TZ", c.tz}};
    if (!c.prepare.empty()) {
      ASSERT_EQ(box.Run(With(c.prepare, {"--store=h.db"}), env).status, 0);
    }
    // One run writes both the document and the metrics, so the two describe the same moment and
    // the same messages.
    const RunResult r = box.Run(With(c.args, {"--json", "--metrics=m.prom"}), env);
    ASSERT_EQ(r.status, 0) << c.name << r.err;
    const Json doc = jsontest::Parse(r);
    ExpectFiguresOfTheDocument(Parse(ReadFile(box / "m.prom")), doc, c.histogram, c.offsetFirst,
                               c.offsetLast, c.name);
  }
}

// ---- item: label values escaped as the format asks ----

TEST(MetricsFile, BoxNamesAreEscapedAndControlBytesShownAsQuestionMarks) {
  Installed box(WeekBox());
  ASSERT_EQ(box.Run({"/D:7", "--store=h.db", "--metrics=m.prom"}).status, 0);
  // Searched as raw text, not through Parse, so that a mistake in the reader cannot hide one in
  // the escaping. The pattern also fixes the order of the labels: measure, box, le.
  const std::string text = ReadFile(box / "m.prom");
  // G<BEL>H and G<SOH>H share one label and one series.
  for (const char* label :
       {"box=\"A\\\"B\"", "box=\"C\\\\D\"", "box=\"E\\nF\"", "box=\"G?H\"", "box=\"M\xC3\x9CX\""})
    EXPECT_NE(text.find("measure=\"net_wa\"," + std::string(label) + ",le=\"+Inf\"} "),
              std::string::npos)
        << label << "\n"
        << text;
  const Exposition e = Parse(text);
  EXPECT_EQ(Value(e, "korval_recorded_transit_seconds_count",
                  {{"analysis", "public"}, {"measure", "net_wa"}, {"box", "G?H"}}),
            28);
  // Line feeds may occur as line ends only; one inside a name is written as a backslash and an n,
  // which the E F label above checks.
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_FALSE((b < 0x20 && c != '\n') || b == 0x7F) << int(b);
  }
}

// ---- item: counters that only grow ----

TEST(MetricsFile, TheStoresCountersGrowWithNewMessagesOnly) {
  Installed box(WeekBox());
  const Labels net = {{"analysis", "public"}, {"measure", "net_wa"}};
  // Runs against the one store of this test and returns the recorded series alone, keyed by
  // identity. The calls below build on each other, so their order matters.
  auto counters = [&](const std::vector<std::string>& args, const EnvList& env) {
    EXPECT_EQ(box.Run(With(args, {"--store=h.db", "--metrics=m.prom"}), env).status, 0);
    std::map<std::string, double> values;
    for (const Sample& s : Parse(ReadFile(box / "m.prom")).samples)
      if (s.name.rfind("korval_recorded_", 0) == 0) values[Key(s)] = std::stod(s.value);
    return values;
  };
  const auto first = counters({"/D:3"}, {});
  // The same days again add nothing; a wider window adds the older days.
  EXPECT_EQ(counters({"/D:3"}, {}), first);
  const auto wider = counters({"/D:7"}, {});
  EXPECT_GT(wider.at(Key("korval_recorded_transit_seconds_count", net)),
            first.at(Key("korval_recorded_transit_seconds_count", net)));
  // Series with a box label are left out: more messages can change the ranking, and a box that
  // drops out of the first 20 moves into "other", so its own series may vanish.
  for (const auto& [key, value] : first)
    if (key.find("box=") == std::string::npos) {
      ASSERT_TRUE(wider.count(key)) << key;
      EXPECT_GE(wider.at(key), value) << key;
    }
  // A run of the next day records none of them again.
  const auto later = counters({"/D:1"}, {{"KORVAL_NOW", "2024-03-16T12:00"}});
  EXPECT_EQ(later.at(Key("korval_recorded_transit_seconds_count", net)),
            wider.at(Key("korval_recorded_transit_seconds_count", net)));
  // The same store named twice counts once.
  const RunResult r = box.Run({"--merge", "h.db", "./h.db", "--metrics=m.prom"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Value(Parse(ReadFile(box / "m.prom")), "korval_recorded_transit_seconds_count", net),
            wider.at(Key("korval_recorded_transit_seconds_count", net)));
}

// A stored run time that no load accepts: the run's report is complete, the
// console names the store, the exit code is 1 and no metrics file appears.
TEST(MetricsFile, AStoreWithABadRunTimeEndsLikeARefusedStore) {
  Installed box(WeekBox());
  ASSERT_EQ(box.Run({"/D:7", "--store=h.db"}).status, 0);
  // In a directory of its own, so the script is not among the box's files.
  TempDir script;
  // Gives the network message with the lowest number a negative wa, which the next run then meets
  // when it loads the store. The commit is needed, as Python's sqlite3 drops an open transaction
  // at the end.
  testsupport::WriteFile(script / "s.py",
                         "import sqlite3, sys\n"
                         "c = sqlite3.connect(sys.argv[1])\n"
                         "c.execute(\"update messages set wa = -5 where kind = 'N' and seq = \"\n"
                         "          \"(select min(seq) from messages where kind = 'N')\")\n"
                         "c.commit()\n");
  ASSERT_EQ(
      testsupport::RunProgram("/usr/bin/python3", script.path(), {script / "s.py", box / "h.db"})
          .status,
      0);
  // Run without the store, this gives the report that the failing run must still print in full.
  const RunResult plain = box.Run({"/D:7"});
  const RunResult r = box.Run({"/D:7", "--store=h.db", "--metrics=m.prom"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, plain.out);
  // The string is split after \x84 because the d that follows is a hexadecimal digit and would be
  // read as part of the escape.
  EXPECT_NE(r.err.find("Store: h.db: ist besch\x84"
                       "digt: messages\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(::access((box / "m.prom").c_str(), F_OK), 0);
}

// ---- item: written as every output is ----

TEST(MetricsFile, ReplacedWholeWithTheModeTheUmaskAllows) {
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
    Installed box(WeekBox());
    // The old file has recognisable content and the mode 0600, so the checks below can tell
    // whether either survived the run.
    testsupport::WriteFile(box / "korval.prom", std::string(5000, 'x'));
    ASSERT_EQ(::chmod((box / "korval.prom").c_str(), 0600), 0);
    const std::set<std::string> before = Entries(box.dir.path());
    // The child inherits the umask of this process. It is set back directly after the run, before
    // an ASSERT can leave the test with the changed mask.
    const mode_t old = ::umask(mask);
    const RunResult r = box.Run({"--metrics=korval.prom"});
    ::umask(old);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = ReadFile(box / "korval.prom");
    EXPECT_EQ(text.rfind("# HELP korval_messages ", 0), 0u) << text;
    EXPECT_EQ(text.find('x' + std::string(10, 'x')), std::string::npos);
    std::set<std::string> after = Entries(box.dir.path());
    // The run itself writes korval.Req, which was not there before, so it must not count as a
    // leftover.
    after.erase("korval.Req");
    EXPECT_EQ(after, before) << "a temporary file was left behind";
    struct stat st;
    ASSERT_EQ(::stat((box / "korval.prom").c_str(), &st), 0);
    // 022 leaves 0644, 027 gives 0640 and 077 gives 0600; the replaced file's mode plays no part.
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask) << std::oct << mask;
  }
}

TEST(MetricsFile, AFileThatCannotBeWrittenIsAFatalDosErrorAndNothingIsCreated) {
  Installed box(WeekBox());
  testsupport::WriteFile(box / "ziel.txt", "bleibt");
  ASSERT_EQ(::symlink((box / "ziel.txt").c_str(), (box / "link.prom").c_str()), 0);
  ASSERT_EQ(::symlink((box / "nirgends").c_str(), (box / "dangling.prom").c_str()), 0);
  ASSERT_EQ(::mkdir((box / "ordner.prom").c_str(), 0755), 0);
  // Opening a FIFO for writing blocks until a reader comes, so a program that simply opened this
  // one would hang here instead of ending with an error.
  ASSERT_EQ(::mkfifo((box / "fifo.prom").c_str(), 0644), 0);
  const RunResult plain = box.Run({});
  struct Failure {
    std::string file;
    // Serves as the exit code and, padded to three digits, as the number in the notice: 3 is
    // expected as "Runtime error 003 at ".
    int number;
  };
  // The missing directory is expected to give 3; links, directory, FIFO and device exist under
  // their names and give 5.
  for (const Failure& f :
       {Failure{"fehlt/korval.prom", 3}, Failure{"link.prom", 5}, Failure{"dangling.prom", 5},
        Failure{"ordner.prom", 5}, Failure{"fifo.prom", 5}, Failure{"/dev/null", 5}}) {
    std::set<std::string> before = Entries(box.dir.path());
    before.erase("korval.Req");
    const RunResult r = box.Run({"--metrics=" + f.file});
    EXPECT_EQ(r.status, f.number) << f.file;
    char notice[32];
    std::snprintf(notice, sizeof notice, "Runtime error %03d at ", f.number);
    // The report has to come out whole before the error. The search for the notice starts behind
    // it, so a match within the report does not count.
    EXPECT_EQ(r.out.rfind(plain.out, 0), 0u) << f.file;
    EXPECT_NE(r.out.find(notice, plain.out.size()), std::string::npos) << f.file << r.out;
    std::set<std::string> after = Entries(box.dir.path());
    after.erase("korval.Req");
    EXPECT_EQ(after, before) << f.file;
  }
  // Neither link may be followed: the target that exists keeps its content, and the missing one
  // must not be created.
  EXPECT_EQ(ReadFile(box / "ziel.txt"), "bleibt");
  EXPECT_NE(::access((box / "nirgends").c_str(), F_OK), 0);
}

// ---- item: the node exporter serves the files ----

// A port of 127.0.0.1 that was free a moment ago.
int FreePort() {
  // Binds to port 0, left so by the zeroed address, which makes the kernel choose; getsockname
  // then tells which port it was. The socket is closed again, so another process can take the port
  // first and the caller must be ready to retry. Returns -1 on failure.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  ::close(fd);
  return ntohs(a.sin_port);
}

// GET path from 127.0.0.1:port over HTTP/1.0; the body, "" on failure.
std::string HttpGet(int port, const std::string& path, int& code) {
  // Stays 0 until a status line has been read, so a caller can tell a failed request from an
  // answer with an empty body.
  code = 0;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    return "";
  }
  // Under HTTP/1.0 the server closes the connection after its answer, so the loop below can read
  // to the end without looking at a length.
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return "";
  }
  std::string response;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) response.append(buffer, n);
  ::close(fd);
  const size_t body = response.find("\r\n\r\n");
  if (response.rfind("HTTP/1.", 0) != 0 || body == std::string::npos) return "";
  // In "HTTP/1.0 200 OK" the three digits start at index 9.
  code = std::stoi(response.substr(9, 3));
  return response.substr(body + 4);
}

// The node exporter with the textfile collector alone, on a free port;
// stopped and reaped at the end of the scope.
class NodeExporter {
 public:
  // Tries up to five ports, since a free port can be lost before the exporter binds it. If none
  // works, Port() stays -1, which the user of the object has to check.
  explicit NodeExporter(const std::string& directory, const std::string& log) {
    for (int attempt = 0; attempt < 5 && port_ < 0; ++attempt) {
      const int port = FreePort();
      if (port < 0 || !Start(port, directory, log)) continue;
      if (WaitUntilServing(port))
        port_ = port;
      else
        Stop();
    }
  }
  ~NodeExporter() { Stop(); }
  // A copy would own the same process, and both destructors would try to stop and reap it.
  NodeExporter(const NodeExporter&) = delete;
  NodeExporter& operator=(const NodeExporter&) = delete;
  int Port() const { return port_; }

 private:
  bool Start(int port, const std::string& directory, const std::string& log) {
    const std::vector<std::string> args = {kNodeExporter,
                                           "--web.listen-address=127.0.0.1:" + std::to_string(port),
                                           "--collector.disable-defaults", "--collector.textfile",
                                           "--collector.textfile.directory=" + directory};
    // Points into the strings of args, which must therefore outlive the spawn. The closing null
    // pointer marks the end of the list.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Opened for appending, so the messages of failed attempts stay in the log that the test
    // prints. It must come before the dup below, which sends standard error to the same place.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int status = ::posix_spawn(&pid_, kNodeExporter, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error instead of setting errno, and pid_ may hold anything after a
    // failure, so it is reset to keep Stop from signalling a foreign process.
    if (status != 0) pid_ = -1;
    return pid_ > 0;
  }

  // Up to 20 s for the first answer; false when the exporter ended (the
  // port was taken meanwhile) or never answered.
  bool WaitUntilServing(int port) {
    for (int i = 0; i < 200; ++i) {
      int code = 0;
      HttpGet(port, "/", code);
      if (code == 200) return true;
      int status = 0;
      // This call has already reaped the process. Clearing pid_ keeps Stop from sending a signal
      // to a number the system may have given to another process.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // waitpid returns 0 while the child still runs, so this waits up to 100 * 50 ms = 5 s and ends
    // early once the child is reaped.
    for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // If the loop already reaped the child, this call returns -1 and the kill is skipped; 0 means
    // that it ignored SIGTERM for the whole wait.
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    // Makes a second call do nothing, as when the constructor has stopped a failed attempt and the
    // destructor runs later.
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int port_ = -1;
};

TEST(NodeExporter, ServesKorvalsFilesWithoutAScrapeError) {
  if (!Exists(kNodeExporter))
    GTEST_SKIP() << "no " << kNodeExporter << " (Debian package prometheus-node-exporter)";
  Installed box(WeekBox());
  // Separate from the box's directory, so the exporter finds only the two metrics files in it.
  TempDir collector;
  // One file per analysis, both from the same store, as the cron lines do.
  ASSERT_EQ(
      box.Run({"/D:7", "--store=h.db", "--metrics=" + (collector / "korval-public.prom")}).status,
      0);
  ASSERT_EQ(box.Run({"/P", "/D:7", "--store=h.db", "--metrics=" + (collector / "korval-pms.prom")})
                .status,
            0);
  TempDir logs;
  // Declared after both directories, so it is destroyed first and the process has ended before its
  // files are removed.
  const NodeExporter exporter(collector.path(), logs / "exporter.log");
  ASSERT_GT(exporter.Port(), 0) << ReadFile(logs / "exporter.log");
  int code = 0;
  const std::string served = HttpGet(exporter.Port(), "/metrics", code);
  ASSERT_EQ(code, 200) << ReadFile(logs / "exporter.log");
  const Exposition e = Parse(served);
  ASSERT_EQ(e.error, "");
  // A missing series gives NaN and fails too, so this also proves that the textfile collector ran.
  EXPECT_EQ(Value(e, "node_textfile_scrape_error", {}), 0) << ReadFile(logs / "exporter.log");
  // Guards the loops below, which would pass without comparing anything if the files were empty.
  size_t compared = 0;
  for (const char* file : {"korval-public.prom", "korval-pms.prom"}) {
    const Exposition written = Parse(ReadFile(collector / file));
    for (const Sample& s : written.samples) {
      EXPECT_EQ(Value(e, s.name, s.labels), std::stod(s.value)) << file << ": " << Key(s);
      ++compared;
    }
    // at throws where the exporter does not serve a family that was written, so that ends the test
    // as a failure as well.
    for (const auto& [family, type] : written.types) EXPECT_EQ(e.types.at(family), type) << family;
  }
  EXPECT_GT(compared, 250u);
  // The escaped box names arrive as written.
  EXPECT_EQ(Value(e, "korval_recorded_transit_seconds_count",
                  {{"analysis", "public"}, {"measure", "net_wa"}, {"box", "E\nF"}}),
            14);
}

// ---- item: the example alerting rules ----

TEST(MetricsRules, PromtoolChecksAndTestsTheExampleRules) {
  if (!Exists(kPromtool)) GTEST_SKIP() << "no " << kPromtool << " (Debian package prometheus)";
  const std::string docs = std::string(KORVAL_SOURCE_DIR) + "/docs";
  // Runs inside docs, so the relative names on the command line are found there.
  const RunResult check =
      testsupport::RunProgram(kPromtool, docs, {"check", "rules", "korval.rules.yml"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  // The number is part of the text, so adding or removing a rule means changing it here.
  EXPECT_NE((check.out + check.err).find("SUCCESS: 4 rules found"), std::string::npos)
      << check.out << check.err;
  const RunResult test =
      testsupport::RunProgram(kPromtool, docs, {"test", "rules", "korval.rules.test.yml"});
  EXPECT_EQ(test.status, 0) << test.out << test.err;
  EXPECT_NE(test.out.find("SUCCESS"), std::string::npos) << test.out << test.err;

  // Every metric the rules and their tests name is one KORVAL writes.
  Installed box(WeekBox());
  // With a store, so that the histogram's names are among those written.
  ASSERT_EQ(box.Run({"--store=h.db", "--metrics=m.prom"}).status, 0);
  const Exposition written = Parse(ReadFile(box / "m.prom"));
  std::set<std::string> names;
  // These are full sample names. A rule that named the histogram without _bucket, _sum or _count
  // would therefore be reported as unknown.
  for (const Sample& s : written.samples) names.insert(s.name);
  const std::regex metric("korval_[a-z0-9_]+");
  for (const char* file : {"korval.rules.yml", "korval.rules.test.yml"}) {
    const std::string text = ReadFile(docs + "/" + file);
    // The iterator refers to text and does not copy it, so text must live as long as the loop.
    // Every match in the file counts, those in its comments included.
    for (auto m = std::sregex_iterator(text.begin(), text.end(), metric);
         m != std::sregex_iterator(); ++m)
      EXPECT_TRUE(names.count(m->str())) << file << ": " << m->str();
  }
}

}  // namespace
