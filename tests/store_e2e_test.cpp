// korval --store end to end: runs recorded in a history store keep each
// message once, outlive the box, survive being killed and meeting each
// other; refused paths and bad stores end with one line and leave every
// file as it was; a store merges like the documents it was made from.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>

#include "tests/analysis_helpers.h"
#include "tests/json_helpers.h"
#include "tests/support/snapshot.h"

namespace {

using analysistest::With;
using analysistest::WithoutFreeMemory;

using analysistest::Today;
using boxbuilder::Box;
using boxbuilder::Entry;
using jsontest::Json;
using testsupport::RunResult;
using testsupport::TempDir;

constexpr int kMinutesPerDay = 1440;

std::string Day(int offset) { return jsontest::Iso(static_cast<int16_t>(Today() + offset)); }

// Five days (today - 4 .. today) of network, local and skipped public
// entries and of PMs, or only of the days from firstOffset on.
Box FiveDayBox(int firstOffset = -4) {
  Box box;
  box.userStatus = {' '};
  const char* senders[] = {"XY", "K2", "ABC", "HB3"};
  for (int i = 0; i < 60; ++i) {
    if (-(i % 5) < firstOffset) continue;
    const int exch = (Today() - i % 5) * kMinutesPerDay + (i * 211) % kMinutesPerDay;
    const int minutes = (i * i * 53) % 4000 + (i % 7 == 0 ? 9000 : 0);
    const int w = exch - minutes;
    const auto no = static_cast<uint16_t>(300 + i);
    const int arrival = exch + (i * 89) % 700;
    box.personalBase.push_back(jsontest::Pm(no, 'K', senders[i % 4], w / 1440, w % 1440,
                                            exch / 1440, exch % 1440, arrival / 1440,
                                            arrival % 1440));
    if (i % 5 == 2)
      box.publicBase.push_back(
          jsontest::Local(no, 'K', "Erika Beispiel", w / 1440, w % 1440, exch / 1440, exch % 1440));
    else
      box.publicBase.push_back(jsontest::Net(no, std::string("Hans M\x81ller @ ") + senders[i % 4],
                                             w / 1440, w % 1440, exch / 1440, exch % 1440));
  }
  for (int d = 0; d < 5; ++d)
    if (-d >= firstOffset)
      box.publicBase.push_back(jsontest::Net(static_cast<uint16_t>(400 + d), "Gate @ FIDO",
                                             Today() - d, 10, Today() - d, 20));
  for (auto* base : {&box.publicBase, &box.personalBase})
    std::stable_sort(base->begin(), base->end(), [](const Entry& a, const Entry& b) {
      return a.exchDay * kMinutesPerDay + a.exchMinute < b.exchDay * kMinutesPerDay + b.exchMinute;
    });
  return box;
}

// A box written into a directory of its own; the store lies beside it.
struct Installed {
  TempDir dir;
  explicit Installed(const Box& box) { boxbuilder::WriteBox(box, dir.path()); }
  RunResult Run(std::vector<std::string> args) const { return analysistest::Run(dir.path(), args); }
};

// Runs python3 on a script with the store's path as its argument.
RunResult Python(const std::string& script, const std::string& store) {
  TempDir dir;
  testsupport::WriteFile(dir / "s.py", script);
  return testsupport::RunProgram("/usr/bin/python3", dir.path(), {dir / "s.py", store});
}

// "runs messages ok" of a store, read by python's own sqlite3 (read-write,
// so that it recovers the journal of a killed writer as any opener does).
std::string StoreState(const std::string& store) {
  const RunResult r = Python(
      "import sqlite3, sys\n"
      "c = sqlite3.connect(sys.argv[1])\n"
      "made = c.execute(\"select count(*) from sqlite_schema where name = 'runs'\").fetchone()[0]\n"
      "count = lambda t: c.execute('select count(*) from ' + t).fetchone()[0] if made else 0\n"
      "print(count('runs'), count('messages'), c.execute('pragma "
      "integrity_check').fetchone()[0])\n",
      store);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// The merge of a store alone, as JSON.
Json FromStore(const std::string& dir, const std::string& store,
               std::vector<std::string> more = {}) {
  return jsontest::Parse(analysistest::Run(dir, With({"--merge", "--json", store}, more)));
}

// The parts of a document that are figures of its messages.
const char* const kFigures[] = {"report", "measures", "by_box", "by_day", "slowest", "messages"};

void ExpectSameFigures(const Json& actual, const Json& expected, const std::string& where) {
  ASSERT_TRUE(actual.is_object() && expected.is_object()) << where;
  for (const char* part : kFigures)
    EXPECT_EQ(actual.value(part, Json()), expected.value(part, Json())) << where << ": " << part;
}

class StoreBothAnalyses : public ::testing::TestWithParam<bool> {
 protected:
  std::vector<std::string> Analysis() const {
    return GetParam() ? std::vector<std::string>{"/P"} : std::vector<std::string>{};
  }
};

TEST_P(StoreBothAnalyses, ARunRecordedTwiceKeepsEachMessageOnceAndStdoutUnchanged) {
  Installed box(FiveDayBox());
  const std::string store = box.dir / "history.db";
  const RunResult plain = box.Run(With(Analysis(), {"--stats"}));
  for (int i = 0; i < 2; ++i) {
    const RunResult r = box.Run(With(Analysis(), {"--stats", "--store=" + store}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(WithoutFreeMemory(r.err), WithoutFreeMemory(plain.err));
  }
  const Json run = jsontest::Parse(box.Run(With(Analysis(), {"--json"})));
  const Json stored = FromStore(box.dir.path(), store, Analysis());
  ExpectSameFigures(stored, run, "twice");
  EXPECT_EQ(stored["coverage"], run["coverage"]);
  EXPECT_EQ(stored["analysis"], run["analysis"]);
  // The file is created as the umask allows 0644.
  struct stat st {};
  ASSERT_EQ(::stat(store.c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);
}

TEST_P(StoreBothAnalyses, TwoOverlappingWindowsEqualOneRunOverBoth) {
  Installed box(FiveDayBox());
  const std::string store = box.dir / "history.db";
  for (const auto& [from, to] : {std::pair{-4, -2}, std::pair{-2, 0}})
    ASSERT_EQ(
        box.Run(With(Analysis(), {"--from=" + Day(from), "--to=" + Day(to), "--store=" + store}))
            .status,
        0);
  const Json whole =
      jsontest::Parse(box.Run(With(Analysis(), {"--from=" + Day(-4), "--to=" + Day(0), "--json"})));
  const Json stored = FromStore(box.dir.path(), store, Analysis());
  ExpectSameFigures(stored, whole, "overlap");
  EXPECT_EQ(stored["window"], whole["window"]);
  EXPECT_EQ(stored["coverage"]["evaluated"], whole["coverage"]["evaluated"]);
  // --from/--to choose the window of the store.
  const Json part =
      FromStore(box.dir.path(), store, With(Analysis(), {"--from=" + Day(-1), "--to=" + Day(0)}));
  const Json run =
      jsontest::Parse(box.Run(With(Analysis(), {"--from=" + Day(-1), "--to=" + Day(0), "--json"})));
  ExpectSameFigures(part, run, "window");
  EXPECT_EQ(part["window"], run["window"]);
}

INSTANTIATE_TEST_SUITE_P(Store, StoreBothAnalyses, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Pms" : "Public"; });

TEST(Store, MessagesRemovedFromTheBoxStayInTheStore) {
  TempDir keep;
  const std::string store = keep / "history.db";
  {
    Installed before(FiveDayBox());
    ASSERT_EQ(before.Run({"--from=" + Day(-4), "--store=" + store}).status, 0);
  }
  Installed after(FiveDayBox(-1));  // the mailbox deleted the older days
  ASSERT_EQ(after.Run({"--from=" + Day(-4), "--store=" + store}).status, 0);
  Installed whole(FiveDayBox());
  const Json all = jsontest::Parse(whole.Run({"--from=" + Day(-4), "--json"}));
  const Json now = jsontest::Parse(after.Run({"--from=" + Day(-4), "--json"}));
  const Json stored = FromStore(keep.path(), store);
  EXPECT_LT(now["messages"]["rows"].size(), all["messages"]["rows"].size());
  ExpectSameFigures(stored, all, "kept");
}

TEST(Store, PmSwitchChoosesTheAnalysisOfTheStore) {
  Installed box(FiveDayBox());
  const std::string store = box.dir / "history.db";
  ASSERT_EQ(box.Run({"--store=" + store}).status, 0);
  ASSERT_EQ(box.Run({"/P", "--store=" + store}).status, 0);
  for (const std::vector<std::string>& pm : {std::vector<std::string>{}, {"/P"}, {"-p"}}) {
    const Json stored = FromStore(box.dir.path(), store, pm);
    const Json run = jsontest::Parse(
        box.Run(With(pm.empty() ? pm : std::vector<std::string>{"/P"}, {"--json"})));
    EXPECT_EQ(stored["analysis"], pm.empty() ? "public" : "pms");
    ExpectSameFigures(stored, run, pm.empty() ? "public" : pm[0]);
  }
  // The figures a store's database computes are those of the run's
  // document: the text and the extended tables.
  for (const bool pms : {false, true}) {
    const std::vector<std::string> analysis =
        pms ? std::vector<std::string>{"/P"} : std::vector<std::string>{};
    testsupport::WriteFile(box.dir / "doc.json", box.Run(With(analysis, {"--json"})).out);
    for (const std::vector<std::string>& form : {std::vector<std::string>{},
                                                 {"--stats"},
                                                 {"--json"},
                                                 {"--csv"},
                                                 {"--from=" + Day(-2), "--to=" + Day(-1)},
                                                 {"--json", "--from=" + Day(-2)}}) {
      const RunResult fromStore = box.Run(With(With({"--merge", store}, analysis), form));
      const RunResult fromDoc = box.Run(With({"--merge", "doc.json"}, form));
      EXPECT_EQ(fromStore.status, fromDoc.status) << fromStore.err;
      EXPECT_EQ(fromStore.out, fromDoc.out) << pms << form.size();
      EXPECT_EQ(fromStore.err, "");
    }
    // The page too, with the periods.
    const RunResult pageStore =
        box.Run(With(With({"--merge", store, "--trend=week", "--html=store.html"}, analysis), {}));
    const RunResult pageDoc = box.Run({"--merge", "doc.json", "--trend=week", "--html=doc.html"});
    EXPECT_EQ(pageStore.status, 0) << pageStore.err;
    EXPECT_EQ(pageStore.out, pageDoc.out);
    EXPECT_EQ(testsupport::ReadFile(box.dir / "store.html"),
              testsupport::ReadFile(box.dir / "doc.html"));
  }
  const RunResult text = box.Run({"--merge", "/P", store});
  EXPECT_NE(text.out.find("ausgewertete PMs"), std::string::npos);
}

TEST(Store, AStoreMergedWithDocumentsEqualsTheMergeOfTheDocuments) {
  Installed box(FiveDayBox());
  const auto doc = [&](int from, int to) {
    const RunResult r = box.Run({"--from=" + Day(from), "--to=" + Day(to), "--json"});
    EXPECT_EQ(r.status, 0);
    return r.out;
  };
  TempDir dir;
  testsupport::WriteFile(dir / "a.json", doc(-4, -3));
  testsupport::WriteFile(dir / "b.json", doc(-3, -1));
  testsupport::WriteFile(dir / "c.json", doc(-1, 0));
  // The documents imported into a store by a merge.
  const RunResult import =
      analysistest::Run(dir.path(), {"--merge", "a.json", "b.json", "--store=s.db"});
  ASSERT_EQ(import.status, 0) << import.err;
  const Json documents = jsontest::Parse(
      analysistest::Run(dir.path(), {"--merge", "--json", "a.json", "b.json", "c.json"}));
  const Json mixed =
      jsontest::Parse(analysistest::Run(dir.path(), {"--merge", "--json", "s.db", "c.json"}));
  for (const char* part : {"report", "measures", "by_box", "by_day", "slowest", "matrix", "window"})
    EXPECT_EQ(mixed.value(part, Json()), documents.value(part, Json())) << part;
  EXPECT_EQ(mixed["messages"]["rows"].size(), documents["messages"]["rows"].size());
  EXPECT_EQ(mixed["coverage"], documents["coverage"]);
  // A message without an exchange time cannot be keyed: the store leaves
  // it out and takes the rest.
  Json cut = Json::parse(testsupport::ReadFile(dir / "c.json"));
  ASSERT_GT(cut["messages"]["rows"].size(), 1u);
  cut["messages"]["rows"][0][5] = nullptr;
  testsupport::WriteFile(dir / "cut.json", cut.dump());
  ASSERT_EQ(analysistest::Run(dir.path(), {"--merge", "cut.json", "--store=cut.db"}).status, 0);
  EXPECT_EQ(StoreState(dir / "cut.db"),
            "1 " + std::to_string(cut["messages"]["rows"].size() - 1) + " ok\n");
  // Every output of a merge comes from a store too.
  for (const std::vector<std::string>& form :
       {std::vector<std::string>{"--csv"}, {"--stats"}, {}, {"--html=page.html"}}) {
    const RunResult fromStore =
        analysistest::Run(dir.path(), With({"--merge", "s.db", "c.json"}, form));
    const RunResult fromDocs =
        analysistest::Run(dir.path(), With({"--merge", "a.json", "b.json", "c.json"}, form));
    EXPECT_EQ(fromStore.status, 0) << fromStore.err;
    if (form.empty() || form[0] != "--csv") {
      EXPECT_EQ(fromStore.out, fromDocs.out);
    }
    EXPECT_EQ(fromStore.err, fromDocs.err);
  }
}

// --check on a merge judges the merged messages as a run judges its own:
// one line, the state as exit code, nothing on the console, no request
// file; an input that cannot be merged is UNKNOWN with its reason.
TEST(Store, ACheckJudgesAMergeOfAStoreOrOfDocuments) {
  Installed box(FiveDayBox());
  ASSERT_EQ(box.Run({"--store=history.db"}).status, 0);
  ASSERT_EQ(box.Run({"/P", "--store=history.db"}).status, 0);
  testsupport::WriteFile(box.dir / "public.json", box.Run({"--json"}).out);
  testsupport::WriteFile(box.dir / "pms.json", box.Run({"/P", "--json"}).out);
  testsupport::WriteFile(box.dir / "cut.db",
                         testsupport::ReadFile(box.dir / "history.db").substr(0, 6000));
  const std::string doc = testsupport::ReadFile(box.dir / "public.json");
  testsupport::WriteFile(box.dir / "cut.json", doc.substr(0, doc.size() / 2));
  std::filesystem::create_symlink(box.dir / "history.db", box.dir / "link.db");
  std::filesystem::remove(box.dir / "korval.Req");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> run;  // the run whose check gives the same line, where one does
    int status;
    std::string out;
  };
  const std::string net = " - 48 Msgs, Mittel 49.0 h";
  const std::string netData = "count=48;;;0 mean=176470s;";
  const std::string netFigures = ";0 median=94080s;;;0 p90=633120s;;;0 max=742380s;;;0\n";
  const std::string pm = " - 60 PMs, Mittel 56.2 h";
  const std::string pmData = "count=60;;;0 mean=202460s;";
  const std::string pmFigures = ";0 median=131040s;;;0 p90=643800s;;;0 max=770520s;;;0\n";
  const std::string damaged =
      "Speicher ist besch\xC3\xA4"
      "digt oder keine SQLite-Datenbank";
  const std::vector<Case> cases = {
      {{"--merge", "history.db", "--warning=50"},
       {"--warning=50"},
       0,
       "KORVAL OK" + net + " | " + netData + "180000;" + netFigures},
      {{"--merge", "public.json", "--warning=50"},
       {"--warning=50"},
       0,
       "KORVAL OK" + net + " | " + netData + "180000;" + netFigures},
      {{"--merge", "history.db", "--warning=24", "--critical=60"},
       {"--warning=24", "--critical=60"},
       1,
       "KORVAL WARNING" + net + " (> 24 h) | " + netData + "86400;216000" + netFigures},
      {{"--merge", "public.json", "--warning=24"},
       {"--warning=24"},
       1,
       "KORVAL WARNING" + net + " (> 24 h) | " + netData + "86400;" + netFigures},
      {{"--merge", "history.db", "public.json", "--critical=12"},
       {"--critical=12"},
       2,
       "KORVAL CRITICAL" + net + " (> 12 h) | " + netData + ";43200" + netFigures},
      {{"--merge", "/P", "history.db", "--critical=12"},
       {"/P", "--critical=12"},
       2,
       "KORVAL CRITICAL" + pm + " (> 12 h) | " + pmData + ";43200" + pmFigures},
      {{"--merge", "pms.json", "--warning=57"},
       {"/P", "--warning=57"},
       0,
       "KORVAL OK" + pm + " | " + pmData + "205200;" + pmFigures},
      // --from and --to choose the window of the merged messages.
      {{"--merge", "history.db", "--from=" + Day(-1), "--warning=24"},
       {"--from=" + Day(-1), "--warning=24"},
       1,
       ""},
      {{"--merge", "public.json", "--from=" + Day(-1), "--to=" + Day(-1)},
       {"--from=" + Day(-1), "--to=" + Day(-1)},
       0,
       ""},
      {{"--merge", "history.db", "--from=" + Day(1)},
       {},
       3,
       "KORVAL UNKNOWN - keine Msgs im Zeitraum | count=0;;;0\n"},
      {{"--merge", "public.json", "--from=" + Day(1), "--empty=ok"},
       {},
       0,
       "KORVAL OK - keine Msgs im Zeitraum | count=0;;;0\n"},
      // Inputs that cannot be merged.
      {{"--merge", "cut.db", "--warning=50"},
       {},
       3,
       "KORVAL UNKNOWN - Merge: cut.db: " + damaged +
           " (SQLite: database disk image is malformed)\n"},
      {{"--merge", "history.db", "cut.json"}, {}, 3, "KORVAL UNKNOWN - Merge: cut.json: @\n"},
      {{"--merge", "nowhere.json"},
       {},
       3,
       "KORVAL UNKNOWN - Merge: nowhere.json: Datei nicht gefunden\n"},
      {{"--merge", "/P", "public.json"},
       {},
       3,
       "KORVAL UNKNOWN - Merge: public.json: allgemeine Msgs, /P: PMs (/P) - jede Analyse "
       "f\xC3\xBCr "
       "sich zusammenf\xC3\xBChren\n"},
      {{"--merge", "link.db"},
       {},
       3,
       "KORVAL UNKNOWN - Merge: link.db: Speicher ist ein symbolischer Link (nicht benutzt)\n"},
      {{"--merge"}, {}, 3, "KORVAL UNKNOWN - Merge: keine Datei angegeben\n"},
      {{"--merge", "history.db", "--box=/srv"},
       {},
       3,
       "KORVAL UNKNOWN - Merge: --box gilt nicht f\xC3\xBCr --merge (es liest keine Box)\n"},
  };
  const std::string cutReason = [&] {
    const RunResult r = box.Run({"--merge", "cut.json"});
    const std::string prefix = "Merge: cut.json: ";
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    return r.err.substr(prefix.size(), r.err.size() - prefix.size() - 1);
  }();
  const std::string stored = testsupport::ReadFile(box.dir / "history.db");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult r = box.Run(With({"--check"}, c.args));
    EXPECT_EQ(r.status, c.status);
    std::string out = c.out;
    if (const size_t at = out.find('@'); at != std::string::npos) out.replace(at, 1, cutReason);
    if (!c.run.empty()) {
      const RunResult run = box.Run(With({"--check"}, c.run));
      EXPECT_EQ(r.out, run.out);
      EXPECT_EQ(run.status, c.status);
    }
    if (!out.empty()) {
      EXPECT_EQ(r.out, out);
    }
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(std::filesystem::exists(box.dir / "korval.Req"));
    EXPECT_EQ(testsupport::ReadFile(box.dir / "history.db"), stored);
  }
}

TEST(Store, ConcurrentRunsAllSucceed) {
  Installed box(FiveDayBox());
  const std::string store = box.dir / "history.db";
  std::vector<pid_t> children;
  for (int i = 0; i < 6; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const RunResult r = box.Run({i % 2 ? "/P" : "/D:7", "--quiet", "--store=" + store});
      ::_exit(r.status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const Json run = jsontest::Parse(box.Run({"--json"}));
  const Json pms = jsontest::Parse(box.Run({"/P", "--json"}));
  const size_t messages = run["messages"]["rows"].size() + pms["messages"]["rows"].size();
  EXPECT_EQ(StoreState(store), "6 " + std::to_string(messages) + " ok\n");
}

TEST(Store, ARunKilledAtAnyMomentLeavesAllOrNothing) {
  Installed box(boxbuilder::RandomBox(11, 6000, Today()));
  const std::string store = box.dir / "history.db";
  const RunResult whole = box.Run({"/D:3650", "--json"});
  const size_t messages = jsontest::Parse(whole)["messages"]["rows"].size();
  ASSERT_GT(messages, 1000u);
  // How long a whole recording run takes, to spread the kills over it.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(box.Run({"/D:3650", "--store=" + (box.dir / "timing.db")}).status, 0);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  std::mt19937 random(7);
  std::set<std::string> seen;
  for (int i = 0; i < 12; ++i) {
    std::filesystem::remove(store);
    std::filesystem::remove(store + "-wal");
    std::filesystem::remove(store + "-shm");
    testsupport::RunAndKill(box.dir.path(), {"/D:3650", "--quiet", "--store=" + store},
                            analysistest::kNow,
                            static_cast<int>(random() % static_cast<uint32_t>(span + 1)));
    if (!std::filesystem::exists(store)) {
      seen.insert("none");
      continue;
    }
    const std::string state = StoreState(store);
    EXPECT_TRUE(state == "0 0 ok\n" || state == "1 " + std::to_string(messages) + " ok\n") << state;
    seen.insert(state);
    // The store takes the next run whole.
    ASSERT_EQ(box.Run({"/D:3650", "--quiet", "--store=" + store}).status, 0);
    EXPECT_EQ(StoreState(store).substr(StoreState(store).find(' ')),
              " " + std::to_string(messages) + " ok\n");
  }
  EXPECT_GE(seen.size(), 1u);
}

// Whatever is refused leaves the tree as it was: stdout is the run's,
// the console ends with one line, the exit code is 1.
void ExpectRefused(const Installed& box, const std::string& store, const std::string& line,
                   const std::vector<std::string>& args = {}) {
  const RunResult plain = box.Run(args);
  const testsupport::TreeSnapshot before = testsupport::Snapshot(box.dir.path());
  const RunResult r = box.Run(With(args, {"--store=" + store}));
  EXPECT_EQ(r.status, 1) << store;
  EXPECT_EQ(r.out, plain.out) << store;
  EXPECT_EQ(WithoutFreeMemory(r.err),
            WithoutFreeMemory(plain.err) + "Store: " + store + ": " + line + "\n");
  testsupport::ExpectUnchanged(before, testsupport::Snapshot(box.dir.path()),
                               {box.dir / "korval.Req"});
}

TEST(Store, PathsInsideTheBoxOrThroughALinkAreRefused) {
  Installed box(FiveDayBox());
  const std::string inside =
      "liegt in einem Verzeichnis der Box: der Speicher geh\x94rt nicht hinein";
  ExpectRefused(box, box.dir / "VOLP/history.db", inside);
  ExpectRefused(box, "VOLP/MSG/../history.db", inside);
  ExpectRefused(box, box.dir / "VOLP/NET/h.db", inside);
  // A directory that is a link into the box is the box.
  std::filesystem::create_directory_symlink(box.dir / "VOLP/NET", box.dir / "elsewhere");
  ExpectRefused(box, "elsewhere/h.db", inside);
  std::filesystem::create_symlink(box.dir / "target.db", box.dir / "link.db");
  ExpectRefused(box, "link.db", "ist ein symbolischer Link (nicht benutzt)");
  ASSERT_EQ(::mkfifo((box.dir / "fifo.db").c_str(), 0644), 0);
  ExpectRefused(box, "fifo.db", "ist keine normale Datei");
  ExpectRefused(box, "missing/h.db", "Pfad nicht gefunden");
  EXPECT_FALSE(std::filesystem::exists(box.dir / "target.db"));
}

// SQLite would write a store's journal and shared memory through a link
// planted beside it: the store is refused, nothing is written through it.
TEST(Store, ALinkOrFifoInPlaceOfTheJournalIsRefused) {
  Installed box(FiveDayBox());
  ASSERT_EQ(box.Run({"--store=kept.db"}).status, 0);
  testsupport::WriteFile(box.dir / "victim", "untouched");
  const std::string link = "ist ein symbolischer Link (nicht benutzt)";
  for (const char* store : {"new.db", "kept.db"}) {
    const std::string stored = testsupport::ReadFile(box.dir / "kept.db");
    const bool kept = std::string(store) == "kept.db";
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      SCOPED_TRACE(std::string(store) + suffix);
      const std::string companion = box.dir / (store + std::string(suffix));
      const std::string line = std::string("das Begleitfile ") + suffix + " ";
      std::filesystem::create_symlink(box.dir / "victim", companion);
      ExpectRefused(box, store, line + link);
      std::filesystem::remove(companion);
      std::filesystem::create_symlink(box.dir / "made-by-sqlite", companion);  // dangling
      ExpectRefused(box, store, line + link);
      if (kept) {  // as a merge input too
        const RunResult merge = box.Run({"--merge", store});
        EXPECT_EQ(merge.status, 1);
        EXPECT_EQ(merge.out, "");
        EXPECT_EQ(merge.err, "Merge: kept.db: Speicher " + line + link + "\n");
      }
      std::filesystem::remove(companion);
      ASSERT_EQ(::mkfifo(companion.c_str(), 0644), 0);
      ExpectRefused(box, store, line + "ist keine normale Datei");
      std::filesystem::remove(companion);
      EXPECT_EQ(testsupport::ReadFile(box.dir / "victim"), "untouched");
      EXPECT_FALSE(std::filesystem::exists(box.dir / "made-by-sqlite"));
      EXPECT_FALSE(std::filesystem::exists(box.dir / "new.db"));
      EXPECT_EQ(testsupport::ReadFile(box.dir / "kept.db"), stored);
    }
  }
  // A journal that is a regular file is the store's own.
  EXPECT_EQ(box.Run({"--store=kept.db"}).status, 0);
}

TEST(Store, DamagedForeignAndNewerStoresAreLeftAlone) {
  Installed box(FiveDayBox());
  const std::string good = box.dir / "good.db";
  ASSERT_EQ(box.Run({"--store=" + good}).status, 0);
  const std::string bytes = testsupport::ReadFile(good);
  ASSERT_GT(bytes.size(), 8192u);
  struct Case {
    const char* name;
    std::string content;
    std::string script;  // run on the file before, where given
    std::string line;
  };
  std::string flipped = bytes;
  for (size_t i = 4096; i < flipped.size(); i += 7) flipped[i] = static_cast<char>(~flipped[i]);
  const std::string damaged =
      "ist besch\x84"
      "digt oder keine SQLite-Datenbank";
  const std::vector<Case> cases = {
      {"cut.db", bytes.substr(0, 6000), "",
       damaged + " (SQLite: database disk image is malformed)"},
      {"garbage.db", std::string("SQLite format 3\0", 16) + std::string(200, 'x'), "",
       damaged + " (SQLite: file is not a database)"},
      {"flipped.db", flipped, "", damaged + " (SQLite: database disk image is malformed)"},
      {"foreign.db", "",
       "import sqlite3, sys\nc = sqlite3.connect(sys.argv[1])\n"
       "c.execute('create table t(a)')\nc.commit()\n",
       "ist eine fremde Datenbank, kein KORVAL-Speicher"},
      {"newer.db", bytes,
       "import sqlite3, sys\nc = sqlite3.connect(sys.argv[1])\n"
       "c.execute('pragma user_version = 3')\nc.commit()\n",
       "hat die Schema-Version 3; dieses KORVAL kennt bis 2"},
      {"trigger.db", bytes,
       "import sqlite3, sys\nc = sqlite3.connect(sys.argv[1])\n"
       "c.execute('create trigger t after insert on runs begin delete from messages; end')\n"
       "c.commit()\n",
       "hat nicht den Aufbau eines KORVAL-Speichers der Schema-Version 2"},
  };
  for (const Case& c : cases) {
    const std::string path = box.dir / c.name;
    testsupport::WriteFile(path, c.content);
    if (!c.script.empty()) {
      ASSERT_EQ(Python(c.script, path).status, 0) << c.name;
    }
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    ExpectRefused(box, c.name, c.line);
    // As a merge input: one line, nothing on stdout.
    const std::string before = testsupport::ReadFile(path);
    const RunResult merge = box.Run({"--merge", c.name});
    EXPECT_EQ(merge.status, 1) << c.name;
    EXPECT_EQ(merge.out, "") << c.name;
    EXPECT_EQ(merge.err, "Merge: " + std::string(c.name) + ": Speicher " + c.line + "\n");
    EXPECT_EQ(testsupport::ReadFile(path), before) << c.name;
  }
}

}  // namespace

namespace {

// Sixty days of network, local messages and PMs up to today.
Box SixtyDayBox() {
  Box box;
  box.userStatus = {' '};
  const char* senders[] = {"XY", "K2", "ABC"};
  for (int i = 0; i < 240; ++i) {
    const int exch = (Today() - 59 + i / 4) * kMinutesPerDay + (i * 337) % kMinutesPerDay;
    const int minutes = (i * i * 31) % 3000 + 5;
    const int w = exch - minutes;
    const auto no = static_cast<uint16_t>(1000 + i);
    if (i % 3 == 1)
      box.publicBase.push_back(
          jsontest::Local(no, 'K', "Erika Beispiel", w / 1440, w % 1440, exch / 1440, exch % 1440));
    else
      box.publicBase.push_back(jsontest::Net(no, std::string("Sysop @ ") + senders[i % 3], w / 1440,
                                             w % 1440, exch / 1440, exch % 1440));
    const int arrival = exch + (i * 53) % 900;
    box.personalBase.push_back(jsontest::Pm(no, 'K', senders[i % 3], w / 1440, w % 1440,
                                            exch / 1440, exch % 1440, arrival / 1440,
                                            arrival % 1440));
  }
  return box;
}

std::chrono::sys_days DateOf(const std::string& iso) {
  return std::chrono::sys_days(std::chrono::year(std::stoi(iso.substr(0, 4))) /
                               std::stoi(iso.substr(5, 2)) / std::stoi(iso.substr(8, 2)));
}

// The first day of the week (Monday) or month of an ISO date.
std::string PeriodOf(const std::string& iso, bool weeks) {
  const std::chrono::sys_days day = DateOf(iso);
  std::chrono::year_month_day start{day};
  if (weeks) {
    const unsigned fromMonday = (std::chrono::weekday(day).c_encoding() + 6) % 7;
    start = std::chrono::year_month_day{day - std::chrono::days(fromMonday)};
  } else {
    start = start.year() / start.month() / 1;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(start.year()),
                static_cast<unsigned>(start.month()), static_cast<unsigned>(start.day()));
  return text;
}

// Run times on both sides of the bound below which the store's figures
// count each minute in a slot of their own, and far beyond it: a store's
// figures are those of the run's own messages, with and without a trend.
TEST(Store, LongRunTimesGiveTheFiguresOfTheMessages) {
  Box box;
  box.userStatus = {' '};
  const int minutes[] = {5, 16383, 16384, 16385, 16385, 40000, 70000, 16383, 900, 70000};
  for (int i = 0; i < 60; ++i) {
    const int exch = (Today() - 9 + i / 6) * kMinutesPerDay + (i * 97) % kMinutesPerDay;
    const int w = exch - minutes[i % 10];
    box.publicBase.push_back(jsontest::Net(static_cast<uint16_t>(2000 + i),
                                           i % 3 ? "Sysop @ XY" : "Sysop @ K2", w / 1440, w % 1440,
                                           exch / 1440, exch % 1440));
  }
  std::stable_sort(box.publicBase.begin(), box.publicBase.end(),
                   [](const Entry& a, const Entry& b) {
                     return a.exchDay * kMinutesPerDay + a.exchMinute <
                            b.exchDay * kMinutesPerDay + b.exchMinute;
                   });
  Installed installed(box);
  ASSERT_EQ(installed.Run({"/D:10", "--store=s.db"}).status, 0);
  for (const std::vector<std::string>& trend :
       {std::vector<std::string>{}, {"--trend=week"}, {"--trend=month"}}) {
    const std::string where = trend.empty() ? "no trend" : trend[0];
    const Json run = jsontest::Parse(installed.Run(With({"/D:10", "--json"}, trend)));
    ASSERT_EQ(run["measures"]["net_wa"]["max"], 70000) << where;
    const Json stored = FromStore(installed.dir.path(), "s.db", trend);
    ExpectSameFigures(stored, run, where);
    EXPECT_EQ(stored.value("trend", Json()), run.value("trend", Json())) << where;
  }
}

class Trend : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(Trend, PeriodsInOrderAddUpAndCarryTheFiguresOfTheirMessages) {
  const auto [pms, weeks] = GetParam();
  Installed box(SixtyDayBox());
  const std::vector<std::string> analysis =
      pms ? std::vector<std::string>{"/P"} : std::vector<std::string>{};
  const std::string trend = weeks ? "--trend=week" : "--trend=month";
  const RunResult r = box.Run(With(analysis, {"/D:60", "--json", trend}));
  const Json doc = jsontest::Parse(r);
  ASSERT_TRUE(doc.contains("trend"));
  EXPECT_EQ(doc["trend"]["unit"], weeks ? "week" : "month");
  const Json& periods = doc["trend"]["periods"];
  ASSERT_GE(periods.size(), weeks ? 9u : 2u);
  // The messages grouped here by the period of their exchange day.
  std::map<std::string, std::map<std::string, std::vector<int>>> expected;
  std::map<std::string, std::map<std::string, std::vector<int>>> byBox;
  const char* const keys[] = {"we", "wa", "ea"};
  for (const Json& row : doc["messages"]["rows"]) {
    const std::string period = PeriodOf(row[5].get<std::string>().substr(0, 10), weeks);
    expected[period]["count"].push_back(0);
    const std::string kind = row[0].get<std::string>();
    for (int t = 0; t < 3; ++t) {
      if (row[7 + t].is_null()) continue;
      const std::string key = (kind == "N"   ? "net_"
                               : kind == "L" ? "local_"
                                             : "pm_") +
                              std::string(keys[t]);
      expected[period][key].push_back(row[7 + t].get<int>());
      if (key == doc["main_measure"])
        byBox[period][row[2].get<std::string>()].push_back(row[7 + t].get<int>());
    }
  }
  ASSERT_EQ(periods.size(), expected.size());
  size_t total = 0;
  std::string last;
  for (const Json& p : periods) {
    const std::string from = p["from"], to = p["to"];
    EXPECT_LT(last, from);
    last = from;
    EXPECT_EQ(PeriodOf(from, weeks), from);
    EXPECT_EQ(PeriodOf(to, weeks), from);
    EXPECT_NE(PeriodOf(jsontest::Iso(static_cast<int16_t>(
                           Today() + (DateOf(to) - DateOf(jsontest::Iso(Today()))).count() + 1)),
                       weeks),
              from);
    ASSERT_TRUE(expected.count(from)) << from;
    EXPECT_EQ(p["count"].get<size_t>(), expected[from]["count"].size());
    total += p["count"].get<size_t>();
    for (const auto& [key, figures] : p["measures"].items()) {
      const std::vector<int>& v = expected[from][key];
      EXPECT_EQ(figures["count"].get<size_t>(), v.size()) << from << key;
      if (v.empty()) continue;
      EXPECT_EQ(figures["median"], jsontest::Rank(v, 50)) << from << key;
      EXPECT_EQ(figures["p90"], jsontest::Rank(v, 90)) << from << key;
    }
    for (const Json& b : p["boxes"])
      EXPECT_EQ(b["median"], jsontest::Rank(byBox[from][b["box"].get<std::string>()], 50));
    EXPECT_EQ(p["boxes"].size(), byBox[from].size());
  }
  EXPECT_EQ(total, doc["coverage"]["evaluated"].get<size_t>());
  const auto [status, output] = jsontest::Validate({r.out});
  EXPECT_EQ(status, 0) << output;

  // From a store, computed by its database: the same periods and table.
  const std::string store = box.dir / "history.db";
  ASSERT_EQ(box.Run(With(analysis, {"/D:60", "--store=" + store})).status, 0);
  testsupport::WriteFile(box.dir / "doc.json", r.out);
  const RunResult fromStore = box.Run(With(With({"--merge", store, trend}, analysis), {"--stats"}));
  const RunResult fromDoc = box.Run({"--merge", "doc.json", trend, "--stats"});
  EXPECT_EQ(fromStore.out, fromDoc.out);
  EXPECT_NE(fromStore.out.find(weeks ? "Verlauf nach Woche" : "Verlauf nach Monat"),
            std::string::npos);
  const Json merged = FromStore(box.dir.path(), store, With(analysis, {trend}));
  EXPECT_EQ(merged["trend"], doc["trend"]);
  // --trend without --stats: the report, then the table of the periods.
  const RunResult report = box.Run(With(analysis, {"/D:60"}));
  const RunResult withTrend = box.Run(With(analysis, {"/D:60", trend}));
  ASSERT_EQ(withTrend.status, 0) << withTrend.err;
  ASSERT_EQ(withTrend.out.rfind(report.out, 0), 0u) << withTrend.out;
  std::string table = fromDoc.out.substr(fromDoc.out.find("Verlauf nach"));
  table = table.substr(0, table.find("\n\n") + 2);  // without a merge's net matrix
  EXPECT_EQ(withTrend.out.substr(report.out.size()), table);
  // The page shows the chart of the periods.
  ASSERT_EQ(box.Run(With(analysis, {"/D:60", trend, "--html=page.html"})).status, 0);
  const std::string page = testsupport::ReadFile(box.dir / "page.html");
  EXPECT_NE(page.find("<section id=\"trend\">"), std::string::npos);
  EXPECT_NE(page.find("<table id=\"verlauf-tabelle\">"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Store, Trend, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Pms" : "Public") +
                                  (std::get<1>(info.param) ? "Weeks" : "Months");
                         });

}  // namespace
