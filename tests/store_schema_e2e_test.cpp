// The store's schema end to end: damage is refused or not read at all
// (a sweep of bit flips over a small store, values changed behind KORVAL's
// back), routine maintenance by other SQLite programs keeps a store
// readable, and a store that the schema-1 code wrote is read as it is and
// migrated by the first write, all or nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>

#include "tests/json_helpers.h"

namespace {

using analysistest::Today;
using boxbuilder::Box;
using testsupport::RunResult;
using testsupport::TempDir;

constexpr int kMinutesPerDay = 1440;

const std::string kFixtureV1 = std::string(KORVAL_SOURCE_DIR) + "/tests/golden/store-v1.db";

// Five days of network, local messages and PMs up to today.
Box SmallBox() {
  Box box;
  box.userStatus = {' '};
  const char* senders[] = {"XY", "K2", "ABC"};
  for (int i = 0; i < 30; ++i) {
    const int exch = (Today() - i % 5) * kMinutesPerDay + (i * 211) % kMinutesPerDay;
    const int w = exch - ((i * i * 53) % 4000 + 1);
    const auto no = static_cast<uint16_t>(300 + i);
    const int arrival = exch + (i * 89) % 700;
    box.personalBase.push_back(jsontest::Pm(no, 'K', senders[i % 3], w / 1440, w % 1440,
                                            exch / 1440, exch % 1440, arrival / 1440,
                                            arrival % 1440));
    if (i % 4 == 1)
      box.publicBase.push_back(
          jsontest::Local(no, 'K', "Erika Beispiel", w / 1440, w % 1440, exch / 1440, exch % 1440));
    else
      box.publicBase.push_back(jsontest::Net(no, std::string("Hans @ ") + senders[i % 3], w / 1440,
                                             w % 1440, exch / 1440, exch % 1440));
  }
  for (auto* base : {&box.publicBase, &box.personalBase})
    std::stable_sort(base->begin(), base->end(), [](const auto& a, const auto& b) {
      return a.exchDay * kMinutesPerDay + a.exchMinute < b.exchDay * kMinutesPerDay + b.exchMinute;
    });
  return box;
}

struct Installed {
  TempDir dir;
  explicit Installed(const Box& box) { boxbuilder::WriteBox(box, dir.path()); }
  RunResult Run(std::vector<std::string> args) const { return analysistest::Run(dir.path(), args); }
};

RunResult Python(const std::string& script, const std::string& store) {
  TempDir dir;
  testsupport::WriteFile(dir / "s.py", script);
  return testsupport::RunProgram("/usr/bin/python3", dir.path(), {dir / "s.py", store});
}

// "version messages integrity" of a store, by python's sqlite3 (which
// recovers the journal of a killed writer).
std::string StoreState(const std::string& store) {
  const RunResult r = Python(
      "import sqlite3, sys\n"
      "c = sqlite3.connect(sys.argv[1])\n"
      "print(c.execute('pragma user_version').fetchone()[0],\n"
      "      c.execute('select count(*) from messages').fetchone()[0],\n"
      "      c.execute('pragma integrity_check').fetchone()[0])\n",
      store);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

void RemoveStore(const std::string& store) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(store + suffix);
}

// What a store's reader gives: the exit code, stdout and the console.
struct Reading {
  int status;
  std::string out, err;
  bool operator==(const Reading&) const = default;
};

Reading Read(const std::string& dir, const std::vector<std::string>& args) {
  const RunResult r = analysistest::Run(dir, args);
  return {r.status, r.out, r.err};
}

// The readings of a store that the sweep compares: both analyses from the
// store alone (its figures computed by the database, the rows streamed),
// and the public messages loaded beside a document (a merge of two inputs).
std::vector<std::vector<std::string>> Readers(const std::string& store) {
  return {{"--merge", "--json", store},
          {"--merge", "/P", "--json", store},
          {"--merge", "--stats", store, "other.json"}};
}

// Every flip of one bit (a stride through the file) is refused with one
// line naming the file, or read exactly as the undamaged store; the flipped
// file stays as it was.
TEST(StoreSchema, EveryFlippedBitIsRefusedOrReadsAsBefore) {
  Installed box(SmallBox());
  const std::string good = box.dir / "good.db";
  ASSERT_EQ(box.Run({"--store=" + good}).status, 0);
  ASSERT_EQ(box.Run({"/P", "--store=" + good}).status, 0);
  testsupport::WriteFile(
      box.dir / "other.json",
      box.Run({"--from=" + jsontest::Iso(static_cast<int16_t>(Today() - 1)), "--json"}).out);
  const std::string bytes = testsupport::ReadFile(good);
  ASSERT_GT(bytes.size(), 8192u);
  std::vector<Reading> before;
  for (const auto& args : Readers("good.db")) {
    before.push_back(Read(box.dir.path(), args));
    ASSERT_EQ(before.back().status, 0) << before.back().err;
  }
  // A stride of 487 bits (a prime) meets about 400 places all over the
  // file, in every part of its pages.
  const size_t stride = 487;
  size_t refused = 0, same = 0;
  for (size_t bit = 0; bit < bytes.size() * 8; bit += stride) {
    std::string flipped = bytes;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    const std::string path = box.dir / "flip.db";
    RemoveStore(path);
    testsupport::WriteFile(path, flipped);
    const std::vector<std::vector<std::string>> readers = Readers("flip.db");
    for (size_t r = 0; r < readers.size(); ++r) {
      // The PMs for every second flip, the merge beside a document (which
      // reads the same rows in another order) for every fifth.
      if ((r == 1 && (bit / stride) % 2 != 0) || (r == 2 && (bit / stride) % 5 != 0)) continue;
      const Reading now = Read(box.dir.path(), readers[r]);
      if (now.status == 0 && now.out == before[r].out && now.err == before[r].err) {
        ++same;
        continue;
      }
      ++refused;
      EXPECT_EQ(now.status, 1) << "bit " << bit << ": " << now.err;
      EXPECT_EQ(now.out, "") << "bit " << bit;
      // A flip in the header's first bytes makes it no store at all.
      EXPECT_EQ(now.err.rfind(bit < 128 ? "Merge: flip.db: " : "Merge: flip.db: Speicher ", 0), 0u)
          << "bit " << bit << ": " << now.err;
      EXPECT_EQ(std::count(now.err.begin(), now.err.end(), '\n'), 1) << "bit " << bit;
    }
    EXPECT_EQ(testsupport::ReadFile(path), flipped) << "bit " << bit;
  }
  // Both outcomes occur: flips in unused bytes read as before.
  EXPECT_GT(refused, 50u);
  EXPECT_GT(same, 50u);
}

// Values changed behind KORVAL's back, one at a time, are refused; so is a
// text where a schema-1 store keeps a run time (that store has no STRICT
// table to keep it out).
TEST(StoreSchema, ChangedValuesAreRefused) {
  Installed box(SmallBox());
  const std::string good = box.dir / "good.db";
  ASSERT_EQ(box.Run({"--store=" + good}).status, 0);
  ASSERT_EQ(box.Run({"/P", "--store=" + good}).status, 0);
  const std::string v1 = box.dir / "v1.db";
  testsupport::WriteFile(v1, testsupport::ReadFile(kFixtureV1));
  struct Case {
    const char* name;
    std::string from;
    const char* sql;
    std::vector<std::string> analysis;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"wa.db",
       good,
       "update messages set wa = wa + 60 where kind = 'N' and no = (select min(no) "
       "from messages where kind = 'N')",
       {},
       "messages (Tag"},
      {"gone.db",
       good,
       "delete from messages where kind = 'P' and no = (select max(no) from "
       "messages where kind = 'P')",
       {"/P"},
       "messages (Tag"},
      {"added.db",
       good,
       "insert into messages select day, kind, home, box, no + 1000, written, "
       "exchanged, seq, arrived, writer, we, wa, ea, run from messages "
       "where kind = 'L' limit 1",
       {},
       "messages (Tag"},
      {"day.db",
       good,
       "update messages set day = day - 1, exchanged = exchanged - 1440 where "
       "kind = 'L' and no = (select min(no) from messages where kind = 'L')",
       {},
       "messages (Tag"},
      {"run.db", good, "update runs set skipped_deleted = 3 where id = 1", {}, "runs"},
      {"box.db", good, "update boxes set mark = 66", {"/P"}, "boxes"},
      {"sums.db",
       good,
       "update sums set rows = rows + 1 where kind = 'P' and day = (select "
       "max(day) from sums)",
       {"/P"},
       "messages (Tag"},
      {"text.db",
       v1,
       "update messages set wa = 'x' where kind = 'N' and rowid = (select "
       "min(rowid) from messages where kind = 'N')",
       {},
       "messages: Typ"},
      {"text-pm.db",
       v1,
       "update messages set ea = 'x' where kind = 'P' and rowid = (select "
       "min(rowid) from messages where kind = 'P')",
       {"/P"},
       "messages: Typ"},
  };
  for (const Case& c : cases) {
    const std::string path = box.dir / c.name;
    RemoveStore(path);
    testsupport::WriteFile(path, testsupport::ReadFile(c.from));
    const RunResult sql =
        Python(std::string("import sqlite3, sys\nc = sqlite3.connect(sys.argv[1])\n"
                           "n = c.execute(\"") +
                   c.sql + "\").rowcount\nc.commit()\nprint(n)\n",
               path);
    ASSERT_EQ(sql.status, 0) << c.name << sql.err;
    ASSERT_EQ(sql.out, "1\n") << c.name;
    std::vector<std::string> args = {"--merge"};
    args.insert(args.end(), c.analysis.begin(), c.analysis.end());
    args.push_back(c.name);
    // The figures computed by the database, and the messages loaded (a
    // merge recorded into another store).
    for (const bool load : {false, true}) {
      std::vector<std::string> more = args;
      if (load) more.push_back("--store=out.db");
      const RunResult r = box.Run(more);
      EXPECT_FALSE(std::filesystem::exists(box.dir / "out.db")) << c.name;
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_EQ(r.out, "") << c.name;
      EXPECT_EQ(r.err.rfind("Merge: " + std::string(c.name) +
                                ": Speicher ist besch\x84"
                                "digt: " +
                                c.reason,
                            0),
                0u)
          << c.name << ": " << r.err;
    }
  }
}

// Maintenance by another SQLite program (python's sqlite3 knows nothing of
// KORVAL) keeps the store readable with the same figures, and writable.
TEST(StoreSchema, VacuumReindexAndBackupKeepTheStore) {
  Installed box(SmallBox());
  const std::string store = box.dir / "s.db";
  ASSERT_EQ(box.Run({"--store=" + store}).status, 0);
  ASSERT_EQ(box.Run({"/P", "--store=" + store}).status, 0);
  const std::vector<std::string> pub = {"--merge", "--json", "s.db"};
  const std::vector<std::string> pms = {"--merge", "/P", "--json", "s.db"};
  const Reading publicBefore = Read(box.dir.path(), pub), pmsBefore = Read(box.dir.path(), pms);
  ASSERT_EQ(publicBefore.status, 0) << publicBefore.err;
  for (const char* step :
       {"c.execute('vacuum')", "c.execute('reindex')",
        "b = sqlite3.connect(sys.argv[1] + '.bak')\nc.backup(b)\nb.close()\nc.close()\n"
        "import os\nos.replace(sys.argv[1] + '.bak', sys.argv[1])"}) {
    const RunResult r =
        Python(std::string("import sqlite3, sys\nc = sqlite3.connect(sys.argv[1])\n") + step + "\n",
               store);
    ASSERT_EQ(r.status, 0) << step << r.err;
    EXPECT_EQ(Read(box.dir.path(), pub), publicBefore) << step;
    EXPECT_EQ(Read(box.dir.path(), pms), pmsBefore) << step;
  }
  ASSERT_EQ(box.Run({"--store=" + store}).status, 0);
  EXPECT_EQ(Read(box.dir.path(), pub), publicBefore);
}

// The schema-1 fixture (tests/golden/store-v1.sh says how the schema-1
// code wrote it) is read as it is: the same document before and after the
// migration, the file unchanged by reading; the first write migrates it.
TEST(StoreSchema, ASchemaOneStoreIsReadAsItIsAndMigratedByTheFirstWrite) {
  Installed box(SmallBox());
  const std::string store = box.dir / "v1.db";
  const std::string fixture = testsupport::ReadFile(kFixtureV1);
  ASSERT_GT(fixture.size(), 4096u);
  testsupport::WriteFile(store, fixture);
  ASSERT_EQ(StoreState(kFixtureV1), "1 69 ok\n");
  // Of the fixture's window, which the run below does not meet.
  const std::vector<std::vector<std::string>> readers = {
      {"--merge", "--json", "--from=2024-03-05", "v1.db"},
      {"--merge", "/P", "--json", "--from=2024-03-05", "v1.db"},
      {"--merge", "--stats", "--trend=week", "--from=2024-03-05", "v1.db"},
      {"--merge", "/P", "--csv", "--from=2024-03-05", "v1.db"}};
  std::vector<Reading> before;
  for (const auto& args : readers) {
    before.push_back(Read(box.dir.path(), args));
    EXPECT_EQ(before.back().status, 0) << before.back().err;
  }
  EXPECT_EQ(testsupport::ReadFile(store), fixture);
  // A write of a window before the fixture's days migrates it.
  const RunResult write = box.Run({"--from=2024-03-01", "--to=2024-03-02", "--store=v1.db"});
  ASSERT_EQ(write.status, 0) << write.err;
  EXPECT_EQ(StoreState(store), "2 69 ok\n");
  for (size_t r = 0; r < readers.size(); ++r)
    EXPECT_EQ(Read(box.dir.path(), readers[r]), before[r]) << r;
  const RunResult schema = Python(
      "import sqlite3, sys\nc = sqlite3.connect(sys.argv[1])\n"
      "print(' '.join(r[0] for r in c.execute(\"select name from sqlite_schema where name not "
      "like 'sqlite_%' order by name\")))\n",
      store);
  EXPECT_EQ(schema.out, "boxes messages runs sums\n");
  // It takes further runs as a new store does.
  ASSERT_EQ(box.Run({"--store=v1.db"}).status, 0);
  const size_t added = jsontest::Parse(box.Run({"--json"}))["messages"]["rows"].size();
  EXPECT_EQ(StoreState(store), "2 " + std::to_string(69 + added) + " ok\n");
}

// A schema-1 store that SQLite's own check finds damaged is read as it is
// but not migrated: the write is refused with one line (the check's report
// spans lines) and the file stays as it was.
TEST(StoreSchema, ADamagedSchemaOneStoreIsNotMigrated) {
  Installed box(SmallBox());
  std::string fixture = testsupport::ReadFile(kFixtureV1);
  ASSERT_GT(fixture.size(), 8192u);
  fixture[4096 + 7] = static_cast<char>(fixture[4096 + 7] + 5);  // page 2's fragmented bytes
  const std::string store = box.dir / "frag.db";
  testsupport::WriteFile(store, fixture);
  const RunResult read = box.Run({"--merge", "--json", "frag.db"});
  EXPECT_EQ(read.status, 0) << read.err;
  const RunResult plain = box.Run({"--quiet"});
  const RunResult write = box.Run({"--quiet", "--store=frag.db"});
  EXPECT_EQ(write.status, 1);
  EXPECT_EQ(write.out, plain.out);
  EXPECT_EQ(write.err,
            plain.err +
                "Store: frag.db: ist besch\x84"
                "digt oder keine SQLite-Datenbank "
                "(SQLite: *** in database main *** Fragmentation of 0 bytes reported as 5 "
                "on page 2)\n");
  EXPECT_EQ(testsupport::ReadFile(store), fixture);
}

// A run that migrates the store, killed at any moment, leaves schema 1 with
// its messages or schema 2 with them and the run's.
TEST(StoreSchema, AMigrationKilledAtAnyMomentLeavesOneSchemaOrTheOther) {
  Installed box(SmallBox());
  const std::string store = box.dir / "v1.db";
  const std::string fixture = testsupport::ReadFile(kFixtureV1);
  testsupport::WriteFile(box.dir / "timing.db", fixture);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(box.Run({"--quiet", "--store=timing.db"}).status, 0);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  const std::string migrated = StoreState(box.dir / "timing.db");
  ASSERT_EQ(migrated.substr(0, 2), "2 ");
  std::mt19937 random(5);
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    RemoveStore(store);
    testsupport::WriteFile(store, fixture);
    testsupport::RunAndKill(box.dir.path(), {"--quiet", "--store=v1.db"}, analysistest::kNow,
                            static_cast<int>(random() % static_cast<uint32_t>(span + 1)));
    const std::string state = StoreState(store);
    EXPECT_TRUE(state == "1 69 ok\n" || state == migrated) << state;
    seen.insert(state);
    ASSERT_EQ(box.Run({"--quiet", "--store=v1.db"}).status, 0);
    EXPECT_EQ(StoreState(store), migrated);
  }
  EXPECT_GE(seen.size(), 1u);
}

}  // namespace
