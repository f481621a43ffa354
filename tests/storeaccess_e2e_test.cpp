// The history store beyond its owner, end to end: readers need read
// permission alone and leave no file behind (as another user, on a
// read-only mount, in WAL mode), permission faults are named as such, one
// busy timeout bounds a writer, the report is out before the store is
// written, filters and box names of a store's report, a bind mount of the
// box is the box, and SQLite's own maintenance keeps a store usable.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "tests/analysis_helpers.h"
#include "tests/json_helpers.h"
#include "tests/support/snapshot.h"

namespace {

using analysistest::With;
using analysistest::WithoutFreeMemory;

namespace fs = std::filesystem;
using analysistest::Today;
using boxbuilder::Box;
using boxbuilder::Entry;
using jsontest::Json;
using testsupport::RunResult;
using testsupport::TempDir;

// The tests write synthetic boxes into temporary directories, run the korval binary there as a
// child process and judge it by exit status, stdout, stderr and the files it leaves. Expected
// output mostly comes from korval itself, from a plain run or from the same read by the owner, so
// few figures are written down here. Python's sqlite3 prepares, locks and inspects the stores from
// outside. Mounts and lock holders are declared after the directories they use, so they are undone
// before those directories go.
constexpr int kMinutesPerDay = 1440;
constexpr const char* kSetpriv = "/usr/bin/setpriv";

std::string Day(int offset) { return jsontest::Iso(static_cast<int16_t>(Today() + offset)); }

// A week (today - 6 .. today, Saturday to Friday) of network and local
// messages and, where pms, PMs; only the days from fromOffset on.
Box WeekBox(const std::string& name = "KORVAL", int fromOffset = -6, bool pms = true) {
  // The content depends only on Today() and the arguments, so two calls with the same arguments
  // give the same box. Message i is exchanged i % 7 days ago, which makes six messages for each of
  // the seven days.
  Box box;
  box.ownBoxName = name;
  box.userStatus = {' '};
  const char* senders[] = {"XY", "K2", "ABC"};
  for (int i = 0; i < 42; ++i) {
    // With fromOffset -2 the values 3 to 6 of i % 7 are skipped, which leaves today and the two
    // days before it, 18 messages in all.
    if (-(i % 7) < fromOffset) continue;
    // Times are absolute minutes, so a subtraction may cross midnight; / 1440 and % 1440 split
    // them into day and minute again. For i = 1 the exchange is yesterday at minute 211, and
    // writing lies 53 + 30 = 83 minutes earlier, at minute 128.
    const int exch = (Today() - i % 7) * kMinutesPerDay + (i * 211) % kMinutesPerDay;
    // Writing precedes the exchange by 30 to 3029 minutes, so some messages wait more than two
    // days.
    const int w = exch - ((i * i * 53) % 3000 + 30);
    const auto no = static_cast<uint16_t>(100 + i);
    // Every fourth message, starting with i = 1, is local and the others are network messages: 11
    // and 31 of the full 42.
    if (i % 4 == 1)
      box.publicBase.push_back(
          jsontest::Local(no, 'K', "Erika Beispiel", w / 1440, w % 1440, exch / 1440, exch % 1440));
    else
      box.publicBase.push_back(jsontest::Net(no, std::string("Hans Muster @ ") + senders[i % 3],
                                             w / 1440, w % 1440, exch / 1440, exch % 1440));
    if (pms) {
      // A PM arrives 0 to 699 minutes after its exchange, possibly on the next day. It shares its
      // number and its written and exchange times with the public message of the same i.
      const int arrival = exch + (i * 89) % 700;
      box.personalBase.push_back(jsontest::Pm(no, 'K', senders[i % 3], w / 1440, w % 1440,
                                              exch / 1440, exch % 1440, arrival / 1440,
                                              arrival % 1440));
    }
  }
  // The loop above jumps back through the days again and again, so both bases are put in order of
  // exchange here. The stable sort keeps messages of the same minute in the order they were made.
  for (auto* base : {&box.publicBase, &box.personalBase})
    std::stable_sort(base->begin(), base->end(), [](const Entry& a, const Entry& b) {
      return a.exchDay * kMinutesPerDay + a.exchMinute < b.exchDay * kMinutesPerDay + b.exchMinute;
    });
  return box;
}

// Why korval cannot run as another user here; empty where it can.
std::string NoOtherUser() {
  // The checks stop at the first obstacle, and its text becomes the skip message of the calling
  // test.
  if (geteuid() != 0) return "switching to uid 65534 needs root (CI runs the tests as root)";
  if (access(kSetpriv, X_OK) != 0) return "no /usr/bin/setpriv (util-linux)";
  if (!testsupport::OthersCanRun(KORVAL_BINARY)) return "uid 65534 cannot reach the korval binary";
  return "";
}

// korval in dir, as root or (setpriv in the forked child) as uid 65534.
RunResult RunKorval(const std::string& dir, const std::vector<std::string>& args,
                    bool nobody = false, unsigned timeLimit = 60) {
  testsupport::RunSetup setup;
  setup.timeLimit = timeLimit;
  // Each run gets the same KORVAL_NOW, so outputs of separate runs can be compared with each
  // other.
  const testsupport::EnvList env = {{"KORVAL_NOW", analysistest::kNow}};
  if (!nobody) return testsupport::RunProgramWith(KORVAL_BINARY, dir, args, env, setup);
  // setpriv replaces itself with korval, so the status is korval's own. Clearing the supplementary
  // groups matters: otherwise the child would keep root's groups and might get access through one
  // of them.
  return testsupport::RunProgramWith(
      kSetpriv, dir,
      With({"--reuid=65534", "--regid=65534", "--clear-groups", KORVAL_BINARY}, args), env, setup);
}

RunResult Python(const std::string& script, const std::vector<std::string>& args) {
  // The directory holds the script and goes when this function returns, which is after the script
  // has ended. The args arrive as sys.argv[1] and onwards.
  TempDir dir;
  testsupport::WriteFile(dir / "s.py", script);
  return testsupport::RunProgram("/usr/bin/python3", dir.path(), With({dir / "s.py"}, args));
}

// "runs messages integrity" of a store, read by python's own sqlite3.
std::string StoreState(const std::string& store) {
  // The result looks like "2 N ok" and a newline. Callers compare the first two characters with "2
  // " or "5 ", which works for run counts of one digit only.
  const RunResult r = Python(
      "import sqlite3, sys\n"
      "c = sqlite3.connect(sys.argv[1])\n"
      "n = lambda t: c.execute('select count(*) from ' + t).fetchone()[0]\n"
      "print(n('runs'), n('messages'), c.execute('pragma integrity_check').fetchone()[0])\n",
      {store});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Runs one statement in autocommit mode, which vacuum needs because it cannot run inside a
// transaction. Closing the last connection to a WAL store also folds the log back and removes the
// -wal and -shm files, so the directory listings that follow show the database alone. A failed
// assertion leaves only this helper, not the test.
void Sql(const std::string& store, const std::string& statement) {
  const RunResult r = Python(
      "import sqlite3, sys\n"
      "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
      "print(c.execute(sys.argv[2]).fetchall())\n"
      "c.close()\n",
      {store, statement});
  ASSERT_EQ(r.status, 0) << statement << ": " << r.err;
}

// The names in a directory.
std::set<std::string> Names(const std::string& dir) {
  // Companion files such as -journal, -wal and -shm lie beside their store, so comparing this set
  // before and after a run shows anything left behind.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A read-only bind mount of a directory, undone at the end.
class ReadOnlyMount {
 public:
  ReadOnlyMount(const std::string& source, const std::string& at) : at_(at) {
    fs::create_directories(at);
    // Two calls are needed: Linux ignores the read-only flag when a bind mount is created and
    // applies it on a remount. If the first call fails, the directory at the mount point stays a
    // plain empty one.
    if (::mount(source.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
    mounted_ = true;
    readOnly_ =
        ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  ~ReadOnlyMount() {
    // This also runs when only the remount failed. The lazy detach works even if something still
    // has a file open there; with the mount left in place, removing the temporary directory would
    // reach into the mounted one.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  // Callers must ask this before relying on the mount, because the constructor reports no failure.
  bool Ready() const { return mounted_ && readOnly_; }

 private:
  std::string at_;
  bool mounted_ = false, readOnly_ = false;
};

// A process that holds an exclusive lock on a store for some seconds.
class Locker {
 public:
  Locker(const std::string& store, double seconds) {
    // The script creates the marker after it holds the lock, so its existence proves the lock.
    // Nothing is written to the store inside the transaction, so ending the process at any point
    // leaves the store's bytes as they were.
    const std::string marker = dir_ / "locked";
    testsupport::WriteFile(dir_ / "lock.py",
                           "import sqlite3, sys, time\n"
                           "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                           "c.execute('begin exclusive')\n"
                           "open(sys.argv[2], 'w').close()\n"
                           "time.sleep(float(sys.argv[3]))\n");
    pid_ = ::fork();
    if (pid_ == 0) {
      // The child leaves by exec or by _exit, never by returning, so it does not run the
      // destructors of the objects copied from the parent, which would delete the shared temporary
      // directories.
      const std::string script = dir_ / "lock.py", time = std::to_string(seconds);
      ::execl("/usr/bin/python3", "python3", script.c_str(), store.c_str(), marker.c_str(),
              time.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Waits up to about ten seconds for the marker. If python is missing or cannot get the lock,
    // the marker never appears and Locked() is false.
    for (int i = 0; i < 1000 && !fs::exists(marker); ++i) ::usleep(10000);
    locked_ = fs::exists(marker);
  }
  ~Locker() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool Locked() const { return locked_; }
  void Wait() { ::waitpid(pid_, nullptr, 0); }

 private:
  // Members are destroyed after the destructor's body, so the script and the marker exist until
  // the child has been reaped.
  TempDir dir_;
  pid_t pid_ = -1;
  bool locked_ = false;
};

// The steady clock does not jump when the system time is set, so the bounds on waiting times hold.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A box and stores beside it, in directories that every user may enter.
struct Place {
  // tmp must stay the first member, since box and stores are built from its path in declaration
  // order.
  TempDir tmp;
  std::string box, stores;
  explicit Place(const Box& b = WeekBox()) : box(tmp / "box"), stores(tmp / "stores") {
    boxbuilder::WriteBox(b, box);
    fs::create_directories(stores);
    // Mode 0755 lets another user enter and list the directories but not create files in them. The
    // permission tests depend on both halves.
    for (const std::string& dir : {tmp.path(), box, stores}) fs::permissions(dir, fs::perms(0755));
  }
  // korval runs inside the box directory, so the box needs no argument; stores are named by the
  // path that Store() gives.
  RunResult Run(const std::vector<std::string>& args, bool nobody = false) const {
    return RunKorval(box, args, nobody);
  }
  std::string Store(const std::string& name) const { return stores + "/" + name; }
};

// ---- readers ----

TEST(StoreAccess, AReaderNeedsReadPermissionAloneAndLeavesNothing) {
  // The owner's reads of the rollback store set the expectation. The same reads are then repeated
  // on both stores as another user, through a read-only mount, and with both together.
  Place s;
  const std::string rollback = s.Store("history.db"), wal = s.Store("wal.db");
  ASSERT_EQ(s.Run({"/D:7", "--quiet", "--store=" + rollback}).status, 0);
  // The second run adds the PMs, which the /P read below needs.
  ASSERT_EQ(s.Run({"/P", "/D:7", "--quiet", "--store=" + rollback}).status, 0);
  // A finished store needs no companion file.
  ASSERT_EQ(Names(s.stores), std::set<std::string>{"history.db"});
  // A copy has the same content as the first store, so one set of expected outputs serves both
  // journal modes.
  fs::copy_file(rollback, wal);
  Sql(wal, "pragma journal_mode = wal");  // as a store of an older KORVAL
  ASSERT_EQ(Names(s.stores), (std::set<std::string>{"history.db", "wal.db"}));

  // The "@" stands for the store's path and is replaced by readOf, so one list serves each store
  // and each way of reaching it.
  const std::vector<std::vector<std::string>> reads = {
      {"--merge", "@"},
      {"--merge", "@", "--stats", "--trend=week"},
      {"--merge", "/P", "@", "--json"},
      {"--merge", "@", "--csv"},
      {"--merge", "@", "--from=" + Day(-3), "--to=" + Day(-1)},
      {"--merge", "@", "/W+"},
      {"--check", "--merge", "@"},
  };
  const auto readOf = [](std::vector<std::string> args, const std::string& store) {
    for (std::string& a : args)
      if (a == "@") a = store;
    return args;
  };
  std::vector<RunResult> expected;
  for (const auto& read : reads) expected.push_back(s.Run(readOf(read, rollback)));
  // Without this, a read that prints nothing would match another one that prints nothing.
  for (const RunResult& r : expected) ASSERT_NE(r.out, "");

  // The mount shows the stores directory a second time under another path, so a file created
  // through either would appear in Names(s.stores).
  const std::string view = s.tmp / "view";
  ReadOnlyMount mount(s.stores, view);
  struct Way {
    const char* name;
    bool nobody;
    bool mounted;
    // The reason this way cannot be tried here; empty means it runs.
    std::string skip;
  };
  const std::vector<Way> ways = {
      {"another user", true, false, NoOtherUser()},
      {"a read-only mount", false, true, mount.Ready() ? "" : "no read-only bind mount here"},
      {"another user on a read-only mount", true, true,
       !mount.Ready() ? "no read-only bind mount here" : NoOtherUser()},
  };
  size_t ran = 0;
  for (const Way& way : ways) {
    if (!way.skip.empty()) {
      std::cout << "[ SKIPPED  ] reading as " << way.name << ": " << way.skip << "\n";
      continue;
    }
    ++ran;
    for (const char* name : {"history.db", "wal.db"}) {
      const std::string store = (way.mounted ? view : s.stores) + "/" + name;
      for (size_t i = 0; i < reads.size(); ++i) {
        // The expected output was read under a different path, so the reports must not depend on
        // where the store lies.
        SCOPED_TRACE(std::string(way.name) + ", " + name + ", read " + std::to_string(i));
        const RunResult r = s.Run(readOf(reads[i], store), way.nobody);
        EXPECT_EQ(r.status, expected[i].status) << r.err;
        EXPECT_EQ(r.out, expected[i].out);
        // Checked after each single read, because a later run could tidy away what an earlier one
        // left.
        EXPECT_EQ(Names(s.stores), (std::set<std::string>{"history.db", "wal.db"}));
      }
    }
  }
  // If at least one way was tried the test goes on; otherwise it ends here as skipped, and the
  // owner's later writes are not checked either.
  if (ran == 0) GTEST_SKIP() << "neither another user nor a read-only mount: " << ways[0].skip;
  // The owner writes on after the others' reads; the WAL store is switched
  // back to the rollback journal and needs no companion either.
  for (const std::string& store : {rollback, wal}) {
    EXPECT_EQ(s.Run({"/D:7", "--quiet", "--store=" + store}).status, 0) << store;
    // Bytes 18 and 19 of an SQLite header are its write and read versions: 1 means rollback
    // journal, 2 means WAL. The WAL copy therefore has to change from 2, 2 to 1, 1, while the
    // other store stays as it is.
    EXPECT_EQ(testsupport::ReadFile(store).substr(18, 2), std::string("\x01\x01", 2)) << store;
  }
  EXPECT_EQ(Names(s.stores), (std::set<std::string>{"history.db", "wal.db"}));
}

TEST(StoreAccess, AReaderOfAForeignDatabaseLeavesNothing) {
  Place s;
  const std::string other = NoOtherUser();
  for (const bool walMode : {false, true}) {
    const std::string db = s.Store(walMode ? "foreign-wal.db" : "foreign.db");
    // WAL mode is recorded in the database file, so it still holds for the separate connection
    // that creates the table next.
    Sql(db, walMode ? "pragma journal_mode = wal" : "pragma journal_mode = delete");
    Sql(db, "create table t(a)");
    // Taken anew in each round, since the second round finds the first round's database in the
    // directory too.
    const std::set<std::string> before = Names(s.stores);
    for (const bool nobody : {false, true}) {
      // The owner's case runs everywhere; only the other user's is left out where switching is
      // impossible.
      if (nobody && !other.empty()) continue;
      SCOPED_TRACE(db + (nobody ? " as another user" : " as its owner"));
      const RunResult r = s.Run({"--merge", db}, nobody);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err,
                "Merge: " + db + ": Speicher ist eine fremde Datenbank, kein KORVAL-Speicher\n");
      EXPECT_EQ(Names(s.stores), before);
    }
  }
}

// A store in WAL mode (an older KORVAL's) under readers and writers at
// once: every reader reads a whole state, the first writer switches it
// back to the rollback journal, and none of them fails.
TEST(StoreAccess, AStoreInWalModeMeetsReadersAndWritersAtOnce) {
  Place s;
  const std::string store = s.Store("history.db");
  ASSERT_EQ(s.Run({"/D:7", "--quiet", "--store=" + store}).status, 0);
  Sql(store, "pragma journal_mode = wal");
  // Taken while the store holds a single public run, and before any writer has started.
  const RunResult one = s.Run({"--merge", store, "--stats"});
  ASSERT_EQ(one.status, 0);
  std::vector<pid_t> children;
  // Odd numbers write and even ones read, so four of each compete for the store without any order
  // between them.
  for (int i = 0; i < 8; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // A failed expectation in a child would not reach the parent's test result, so the child
    // reports by exit status alone. Code 99 marks a reader that succeeded but printed something
    // else than the single read before. _exit keeps the child from deleting the directories of
    // Place.
    if (pid == 0) {
      if (i % 2) {
        const RunResult r = s.Run({"/P", "/D:7", "--quiet", "--store=" + store});
        ::_exit(r.status);
      }
      // The public messages are those of the first run, whatever the PM
      // runs add meanwhile.
      const RunResult r = s.Run({"--merge", store, "--stats"});
      ::_exit(r.status != 0 ? r.status : r.out == one.out ? 0 : 99);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(testsupport::ReadFile(store).substr(18, 2), std::string("\x01\x01", 2));
  EXPECT_EQ(Names(s.stores), std::set<std::string>{"history.db"});
  // One run from the start plus four writers make five; fewer would mean that a writer reported
  // success without storing its run.
  EXPECT_EQ(StoreState(store).substr(0, 2), "5 ");
}

// A writer killed inside its transaction leaves its journal: a reader
// that may write rolls it back (the store is as before that writer),
// one that may not says so.
TEST(StoreAccess, AnInterruptedWritersJournalIsRolledBackOrNamed) {
  Place s;
  const std::string store = s.Store("history.db");
  ASSERT_EQ(s.Run({"/D:7", "--quiet", "--store=" + store}).status, 0);
  const RunResult before = s.Run({"--merge", store, "--json"});
  // The tiny page cache makes SQLite write changed pages into the store before the commit, and
  // before that it has to put the old pages into the journal on disk. The kill thus leaves a
  // half-changed store with a journal that is needed to restore it.
  const RunResult killed = Python(
      "import os, signal, sqlite3, sys\n"
      "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
      "c.execute('pragma cache_size = 1')\n"
      "c.execute('begin immediate')\n"
      "c.execute('delete from messages')\n"
      "c.execute('delete from runs')\n"
      "os.kill(os.getpid(), signal.SIGKILL)\n",
      {store});
  // The run helper reports death by a signal as 128 plus its number, here 137. Any other status
  // means the script failed before the kill.
  ASSERT_EQ(killed.status, 128 + SIGKILL);
  ASSERT_TRUE(fs::exists(store + "-journal"));
  // The user without write permission has to come first: the owner's read below rolls the journal
  // back and removes it, and nothing would be left to complain about.
  if (NoOtherUser().empty()) {
    const RunResult r = s.Run({"--merge", store}, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 tests for a prefix, so the wording that SQLite adds after it is left
    // open.
    EXPECT_EQ(r.err.rfind("Merge: " + store +
                              ": Speicher hat das Journal eines abgebrochenen Schreibers; erst ein "
                              "Lauf mit Schreibrecht stellt ihn wieder her (SQLite: ",
                          0),
              0u)
        << r.err;
  }
  const RunResult after = s.Run({"--merge", store, "--json"});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.out, before.out);
  EXPECT_EQ(Names(s.stores), std::set<std::string>{"history.db"});
}

// ---- permissions ----

TEST(StoreAccess, APermissionProblemIsNamedAsOne) {
  Place s;
  const std::string owned = s.Store("owned.db");
  ASSERT_EQ(s.Run({"/D:7", "--quiet", "--store=" + owned}).status, 0);
  const std::string open = s.Store("open.db");
  // The file itself is writable for everyone, but its directory is not, so the only obstacle is
  // creating the journal beside it.
  fs::copy_file(owned, open);
  fs::permissions(open, fs::perms(0666));
  const std::string secret = s.Store("secret.db");
  fs::copy_file(owned, secret);
  fs::permissions(secret, fs::perms(0600));
  const std::string view = s.tmp / "view";
  ReadOnlyMount mount(s.stores, view);
  const std::string denied = "Zugriff verweigert (kein Schreibrecht ";
  // Completes the text begun in denied. FILE-journal is part of the expected message as it stands,
  // not a placeholder filled in by the test.
  const std::string directory =
      denied + "im Verzeichnis, in dem das Journal FILE-journal entsteht)";
  struct Case {
    const char* name;
    bool nobody;
    std::vector<std::string> args;
    // A store that cannot be written gives 1, a merge input that cannot be read gives 5.
    int status;
    std::string line;  // the console's last line; the report is the plain run's
    std::string skip;
  };
  const std::string other = NoOtherUser();
  const std::string noMount = mount.Ready() ? "" : "no read-only bind mount here";
  const std::vector<Case> cases = {
      {"another user's store",
       true,
       {"--store=" + owned},
       1,
       "Store: " + owned + ": " + denied + "auf die Datei)",
       other},
      {"a new store in another user's directory",
       true,
       {"--store=" + s.Store("new.db")},
       1,
       "Store: " + s.Store("new.db") + ": " + directory,
       other},
      {"a writable store in another user's directory",
       true,
       {"--store=" + open},
       1,
       "Store: " + open + ": " + directory,
       other},
      {"a store on a read-only mount",
       false,
       {"--store=" + view + "/owned.db"},
       1,
       "Store: " + view + "/owned.db: liegt auf einem schreibgesch\x81tzten Dateisystem",
       noMount},
      {"a new store on a read-only mount",
       false,
       {"--store=" + view + "/new.db"},
       1,
       "Store: " + view + "/new.db: liegt auf einem schreibgesch\x81tzten Dateisystem",
       noMount},
      {"a store another user may not read",
       true,
       {"--merge", secret},
       5,
       "Merge: " + secret + ": Zugriff verweigert (oder keine normale Datei)",
       other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.skip.empty()) {
      std::cout << "[ SKIPPED  ] " << c.name << ": " << c.skip << "\n";
      continue;
    }
    const bool merge = c.args.front() == "--merge";
    // Both runs leave out the request file, so the plain run and the run with a store differ in
    // the store option alone.
    const std::vector<std::string> plainArgs = {"/D:7", "--no-request-file"};
    // The plain run is made as the same user as the case, so differences between users do not show
    // up as differences of the store.
    const RunResult plain = s.Run(plainArgs, c.nobody);
    const std::string bytes = testsupport::ReadFile(owned);
    const RunResult r = s.Run(merge ? c.args : With(plainArgs, c.args), c.nobody);
    EXPECT_EQ(r.status, c.status);
    // A store that cannot be written costs nothing of the report: stdout equals the plain run's,
    // and stderr gains one line at its end. A failed merge prints that line alone.
    EXPECT_EQ(r.out, merge ? "" : plain.out);
    EXPECT_EQ(WithoutFreeMemory(r.err), WithoutFreeMemory(merge ? "" : plain.err) + c.line + "\n");
    EXPECT_EQ(testsupport::ReadFile(owned), bytes);
    // A failed attempt to create a store must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(s.Store("new.db")));
    EXPECT_EQ(Names(s.stores), (std::set<std::string>{"open.db", "owned.db", "secret.db"}));
  }
}

// ---- writers ----

TEST(StoreAccess, AWriterWaitsOneBusyTimeoutAndACheckItsOwn) {
  Place s;
  const std::string store = s.Store("history.db");
  ASSERT_EQ(s.Run({"/D:7", "--quiet", "--store=" + store}).status, 0);
  {
    // The writer starts under the lock and succeeds only if it waits for up to three seconds. The
    // block then ends the Locker, so nothing holds the store when StoreState reads it.
    Locker locker(store, 3);
    ASSERT_TRUE(locker.Locked());
    // A lock that ends is waited for.
    EXPECT_EQ(s.Run({"/P", "/D:7", "--quiet", "--store=" + store}).status, 0);
  }
  EXPECT_EQ(StoreState(store).substr(0, 2), "2 ");
  const std::string twoRuns = testsupport::ReadFile(store);
  // This lock has to outlast all that follows: up to 30 seconds for the check and up to 120 for
  // the writer, 150 together.
  Locker locker(store, 200);
  ASSERT_TRUE(locker.Locked());
  auto start = std::chrono::steady_clock::now();
  const RunResult check = s.Run({"--check", "--timeout=2", "--merge", store});
  EXPECT_EQ(check.status, 3);
  EXPECT_EQ(check.out.rfind("KORVAL UNKNOWN - ", 0), 0u) << check.out;
  // Far above the two seconds asked for, yet well below the 60 of a writer, so a check that
  // ignored its own timeout fails here.
  EXPECT_LT(SecondsSince(start), 30.0);
  // The documented 60 s, once.
  start = std::chrono::steady_clock::now();
  const RunResult plain = s.Run({"/D:7"});
  // Called directly for its limit of 180 seconds; the default of 60 could end the run just as its
  // busy timeout does.
  const RunResult r = RunKorval(s.box, {"/D:7", "--store=" + store}, false, 180);
  const double waited = SecondsSince(start);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, plain.out);
  const std::string line = "Store: " + store + ": ist gesperrt (SQLite: database is locked)\n";
  // Compares the end of stderr only. The min keeps the start position from going below zero when
  // stderr is shorter than the line.
  EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), line.size())), line) << r.err;
  // The plain run is inside the measured time as well. Two busy timeouts in a row would take at
  // least 120 seconds and miss the upper bound.
  EXPECT_GE(waited, 59.0);
  EXPECT_LT(waited, 120.0);
  EXPECT_EQ(testsupport::ReadFile(store), twoRuns);
}

// The report is on stdout while the run waits for the store, and stays
// there when the run is killed in the store phase.
TEST(StoreAccess, TheReportIsWrittenBeforeTheStore) {
  Place s;
  const std::string store = s.Store("history.db");
  ASSERT_EQ(s.Run({"/D:7", "--quiet", "--store=" + store}).status, 0);
  // Covers the message list, the statistics and the PM statistics.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/D:7"}, {"/D:7", "--stats"}, {"/P", "/D:7", "--stats"}}) {
    SCOPED_TRACE(args.back());
    const RunResult plain = s.Run(args);
    ASSERT_NE(plain.out, "");
    // A hundred seconds exceed the 20 of the polling below and a writer's 60, so the lock cannot
    // end while the run is being watched.
    Locker locker(store, 100);
    ASSERT_TRUE(locker.Locked());
    const std::string out = s.tmp / "out.txt";
    // The usual helpers return when the program has ended; here its output must be read while it
    // is still running, and then it is killed.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::chdir(s.box.c_str()) != 0) ::_exit(127);
      std::vector<std::string> argv = With({KORVAL_BINARY}, With(args, {"--store=" + store}));
      std::vector<char*> raw;
      // The pointers refer to the strings in argv, so they are taken only once that vector is
      // complete; growing it later would invalidate them.
      for (std::string& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      std::string now = std::string("KORVAL_NOW=") + analysistest::kNow;
      char* env[] = {now.data(), const_cast<char*>("LANG=C"), nullptr};
      const int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(file, 1);
      ::dup2(devnull, 2);
      ::execve(KORVAL_BINARY, raw.data(), env);
      ::_exit(127);
    }
    // Polls for up to about 20 seconds until the whole report is in the file. A report still held
    // in the program's own buffer would not appear there.
    for (int i = 0; i < 2000 && testsupport::ReadFile(out) != plain.out; ++i) ::usleep(10000);
    EXPECT_EQ(testsupport::ReadFile(out), plain.out);
    int status = 0;
    // With WNOHANG the result is 0 as long as the child runs. A run that had already given up or
    // finished would return its pid.
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0);  // still waiting for the store
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(testsupport::ReadFile(out), plain.out);
  }
}

// ---- filters and names ----

// The parts of a document that are figures of its messages.
const char* const kFigures[] = {"report", "measures", "by_box", "by_day", "slowest", "messages"};

void ExpectSameFigures(const Json& actual, const Json& expected, const std::string& where) {
  ASSERT_TRUE(actual.is_object() && expected.is_object()) << where;
  // A part missing on one side reads as null and differs from one that is present; missing on both
  // sides counts as equal. The options and the box are not compared here, because they may differ
  // between a live run and a merge.
  for (const char* part : kFigures)
    EXPECT_EQ(actual.value(part, Json()), expected.value(part, Json())) << where << ": " << part;
}

// Without a newline find returns npos, and the whole text is the line.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(StoreAccess, AStoreReportStatesOnlyTheFilterItsFiguresHave) {
  Place s;
  const std::string store = s.Store("history.db");
  // An unfiltered run, then a filtered one over the same window.
  ASSERT_EQ(s.Run({"/D:7", "--quiet", "--store=" + store}).status, 0);
  // Its messages are among those of the first run, so the store as a whole still has unfiltered
  // figures, although its latest run was filtered.
  ASSERT_EQ(s.Run({"/D:7", "/W+", "--quiet", "--store=" + store}).status, 0);
  const Json all = jsontest::Parse(s.Run({"/D:7", "--json"}));
  const RunResult text = s.Run({"--merge", store});
  // The title names a filter in parentheses, so an unfiltered one must have none.
  EXPECT_EQ(FirstLine(text.out).find('('), std::string::npos) << text.out;
  const Json stored = jsontest::Parse(s.Run({"--merge", store, "--json"}));
  ExpectSameFigures(stored, all, "no filter");
  EXPECT_TRUE(stored["options"]["week_filter"].is_null());
  for (const char* filter : {"/W+", "/W-"}) {
    SCOPED_TRACE(filter);
    const bool weekdays = std::string(filter) == "/W+";
    const Json live = jsontest::Parse(s.Run({"/D:7", filter, "--json"}));
    // Shows that the filter keeps some messages and drops others. If it did neither, the
    // comparisons below would pass even with the filter ignored.
    ASSERT_GT(live["report"]["net"]["count"].get<int>(), 0);
    ASSERT_LT(live["report"]["net"]["count"], all["report"]["net"]["count"]);
    // Once without a window and once with the seven days that /D:7 covers, today - 6 to today.
    // Both must give the live run's figures.
    for (const std::vector<std::string>& more :
         {std::vector<std::string>{}, {"--from=" + Day(-6), "--to=" + Day(0)}}) {
      const Json merged = jsontest::Parse(s.Run(With({"--merge", store, filter, "--json"}, more)));
      ExpectSameFigures(merged, live, filter);
      EXPECT_EQ(merged["options"]["week_filter"], weekdays ? "mo-fr" : "sa-so");
    }
    const RunResult title = s.Run({"--merge", filter, store});
    EXPECT_EQ(title.status, 0);
    const std::string line = FirstLine(title.out);
    const std::string tail = weekdays ? " (Mo-Fr)" : " (Sa-So)";
    const std::string liveLine = FirstLine(s.Run({"/D:7", filter}).out);
    // The merged and the live title may differ in front, but both must end with the filter.
    for (const std::string& l : {line, liveLine})
      EXPECT_EQ(l.substr(l.size() - std::min(l.size(), tail.size())), tail) << l;
  }
}

TEST(StoreAccess, AStoreNamesTheBoxesOfTheWindowsRuns) {
  TempDir tmp;
  const std::string store = tmp / "history.db";
  // An empty window that the runs cover.
  {
    const std::string dir = tmp / "late";
    // The box has messages of the last three days only, while its /D:7 run covers the whole week.
    // The window from today - 6 to today - 4 is thus covered but empty, and the box name can come
    // only from the run.
    boxbuilder::WriteBox(WeekBox("SPAET", -2), dir);
    ASSERT_EQ(RunKorval(dir, {"/D:7", "--quiet", "--store=" + store}).status, 0);
    const RunResult doc = RunKorval(dir, {"/D:7", "--json"});
    testsupport::WriteFile(tmp / "late.json", doc.out);
    const std::vector<std::string> window = {"--from=" + Day(-6), "--to=" + Day(-4), "--json"};
    const Json fromStore = jsontest::Parse(RunKorval(dir, With({"--merge", store}, window)));
    const Json fromDoc =
        jsontest::Parse(RunKorval(dir, With({"--merge", tmp / "late.json"}, window)));
    EXPECT_EQ(fromStore["report"]["net"]["count"], 0);
    EXPECT_EQ(fromStore["box"], fromDoc["box"]);
    EXPECT_EQ(fromStore["box"]["name"], "SPAET");
  }
  // Three boxes, PMs in one of them only.
  const std::string three = tmp / "three.db";
  std::vector<std::string> pubDocs, pmDocs;
  for (const char* name : {"NORD", "SUED", "WEST"}) {
    const std::string dir = tmp / name;
    // Only SUED has PMs, so the /P merge must take the names of the other two from runs that found
    // none.
    boxbuilder::WriteBox(WeekBox(name, -6, std::string(name) == "SUED"), dir);
    for (const bool pms : {false, true}) {
      const std::vector<std::string> analysis =
          pms ? std::vector<std::string>{"/P", "/D:7"} : std::vector<std::string>{"/D:7"};
      // Each box adds a public and a PM run to the same store, six in all. The JSON documents
      // written beside it are the reference.
      ASSERT_EQ(RunKorval(dir, With(analysis, {"--quiet", "--store=" + three})).status, 0);
      const std::string doc = tmp / (std::string(name) + (pms ? "-pm.json" : ".json"));
      testsupport::WriteFile(doc, RunKorval(dir, With(analysis, {"--json"})).out);
      (pms ? pmDocs : pubDocs).push_back(doc);
    }
  }
  for (const bool pms : {false, true}) {
    SCOPED_TRACE(pms ? "/P" : "public");
    const std::vector<std::string> p =
        pms ? std::vector<std::string>{"/P"} : std::vector<std::string>{};
    // These merges start in the parent directory, not in a box directory, so the names must come
    // from the inputs.
    const Json fromStore =
        jsontest::Parse(RunKorval(tmp.path(), With({"--merge", "--json"}, With(p, {three}))));
    const Json fromDocs =
        jsontest::Parse(RunKorval(tmp.path(), With({"--merge", "--json"}, pms ? pmDocs : pubDocs)));
    // Each list holds one document per box, so for PMs too the reference names all three.
    EXPECT_EQ(fromStore["box"], fromDocs["box"]);
    EXPECT_EQ(fromStore["box"]["name"], "NORD, SUED, WEST");
    ExpectSameFigures(fromStore, fromDocs, pms ? "/P" : "public");
    const RunResult title =
        RunKorval(tmp.path(), With({"--merge", "--html=" + (tmp / "p.html")}, With(p, {three})));
    EXPECT_EQ(title.status, 0);
    EXPECT_NE(testsupport::ReadFile(tmp / "p.html").find("NORD, SUED, WEST"), std::string::npos);
  }
}

// ---- the box ----

TEST(StoreAccess, ABindMountOfTheBoxIsTheBox) {
  Place s;
  const std::string elsewhere = s.tmp / "elsewhere";
  fs::create_directories(elsewhere);
  if (geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
  // VOLP gets a second path that shares no text with the box's own, so comparing path names alone
  // would not recognise it as part of the box.
  if (::mount((s.box + "/VOLP").c_str(), elsewhere.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "mount --bind is not allowed here";
  // Unmounts on each way out, including a failed assertion. As it is declared after s, it acts
  // before the temporary directories are removed.
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{elsewhere};
  ASSERT_TRUE(fs::exists(elsewhere + "/NET"));
  const RunResult plain = s.Run({"/D:7"});
  // Tried at the top of the mount and one level below, where a parent directory rather than the
  // mount point leads back to the box.
  for (const std::string& store : {elsewhere + "/h.db", elsewhere + "/NET/h.db"}) {
    SCOPED_TRACE(store);
    const testsupport::TreeSnapshot before = testsupport::Snapshot(s.box);
    const RunResult r = s.Run({"/D:7", "--store=" + store});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(WithoutFreeMemory(r.err),
              WithoutFreeMemory(plain.err) + "Store: " + store +
                  ": liegt in einem Verzeichnis der Box: der Speicher geh\x94rt nicht hinein\n");
    // korval.Req is exempt from the comparison; anything else that changed in the box, such as a
    // stray h.db, fails.
    testsupport::ExpectUnchanged(before, testsupport::Snapshot(s.box), {s.box + "/korval.Req"});
  }
}

// ---- maintenance and odd files ----

TEST(StoreAccess, MaintenanceKeepsAStoreReadableAndWritable) {
  Place s;
  const std::string store = s.Store("history.db");
  ASSERT_EQ(s.Run({"/D:7", "--quiet", "--store=" + store}).status, 0);
  ASSERT_EQ(s.Run({"/P", "/D:7", "--quiet", "--store=" + store}).status, 0);
  const RunResult expected = s.Run({"--merge", store, "--json"});
  const RunResult expectedPms = s.Run({"--merge", "/P", store, "--stats"});
  // Copies the store page by page through SQLite's backup interface into a second file, which then
  // takes the place of the maintained copy.
  const std::string backup =
      "import sqlite3, sys\n"
      "c = sqlite3.connect(sys.argv[1])\n"
      "d = sqlite3.connect(sys.argv[1] + '.copy')\n"
      "c.backup(d)\n"
      "d.close()\n"
      "c.close()\n";
  struct Case {
    const char* name;
    std::string sql;  // or, where empty, the backup API (the shell's .backup)
  };
  const std::vector<Case> cases = {
      {"analyze", "analyze"},
      {"vacuum", "vacuum"},
      {"reindex", "reindex"},
      {"optimize", "pragma optimize"},
      {"analyze messages", "analyze messages"},
      {"backup", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string copy = s.Store(std::string(c.name) + ".db");
    // Each case starts from a fresh copy, so none of them builds on another's maintenance.
    fs::copy_file(store, copy, fs::copy_options::overwrite_existing);
    std::string target = copy;
    if (c.sql.empty()) {
      ASSERT_EQ(Python(backup, {copy}).status, 0);
      target = copy + ".copy";
    } else {
      Sql(copy, c.sql);
    }
    // Analyze adds the table sqlite_stat1. Finding its name proves that the store now has a table
    // korval did not create, which must not make it pass for a foreign database.
    if (std::string(c.name).rfind("analyze", 0) == 0) {
      EXPECT_NE(testsupport::ReadFile(target).find("sqlite_stat1"), std::string::npos);
    }
    const RunResult r = s.Run({"--merge", target, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(s.Run({"/D:7", "--quiet", "--store=" + target}).status, 0);
    // The repeated run adds itself but no messages, because the store already has them: "2 N ok"
    // becomes "3 N ok" with the same N.
    EXPECT_EQ(StoreState(target), "3 " + StoreState(store).substr(2));
    EXPECT_EQ(s.Run({"--merge", "/P", target, "--stats"}).out, expectedPms.out);
  }
}

TEST(StoreAccess, AnEmptyFileIsEmpty) {
  Place s;
  const std::string empty = s.Store("empty.db");
  // To SQLite a file of zero bytes is a valid, empty database, so opening it would not fail and
  // the case needs its own message.
  testsupport::WriteFile(empty, "");
  const std::string line = "ist leer (0 Bytes): weder ein KORVAL-Dokument noch ein Speicher";
  const RunResult merge = s.Run({"--merge", empty});
  EXPECT_EQ(merge.status, 1);
  EXPECT_EQ(merge.out, "");
  EXPECT_EQ(merge.err, "Merge: " + empty + ": " + line + "\n");
  // The same text as a check result: it moves from stderr to stdout, and the status is 3 instead
  // of 1.
  const RunResult check = s.Run({"--check", "--merge", empty});
  EXPECT_EQ(check.status, 3);
  EXPECT_EQ(check.out, "KORVAL UNKNOWN - Merge: " + empty + ": " + line + "\n");
  // Reading must not turn the file into a database by writing a header.
  EXPECT_EQ(testsupport::ReadFile(empty), "");
}

}  // namespace
