// korval never changes the box it reads. Every analysis, the help, a wrong
// option and a fatal end run on a box whose files and directories have all
// write bits removed; the current directory (where the request file goes)
// is a separate writable directory. Tests may run as root, whom write bits
// do not stop, so every entry of the box tree is compared before and after
// each run: type, size, mode, modification and change times, and content.
// (realuse_e2e_test.cpp runs an archive box as an unprivileged user.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/snapshot.h"
#include "tools/boxbuilder/boxbuilder.h"

namespace {

namespace fs = std::filesystem;
using boxbuilder::Box;
using boxbuilder::Entry;
using testsupport::ExpectUnchanged;
using testsupport::RunResult;
using testsupport::Snapshot;
using testsupport::TempDir;

constexpr const char* kNow = "2024-03-15T12:00";

int16_t Today() { return boxbuilder::DayNumberOf(2024, 3, 15); }

Entry MakeEntry(uint16_t msgNo, char origin, int16_t userNo, const std::string& von,
                int writtenMinute, int exchMinute, char arrivalState = ' ') {
  Entry e;
  e.msgNo = msgNo;
  e.origin = origin;
  e.userNo = userNo;
  e.exchDay = Today();
  e.exchMinute = static_cast<int16_t>(exchMinute);
  e.text = boxbuilder::MessageText(von, Today(), writtenMinute);
  e.arrivalState = arrivalState;
  e.arrivalDay = Today();
  e.arrivalMinute = static_cast<int16_t>(exchMinute + 30);
  return e;
}

Box FullBox() {
  Box box;
  box.userStatus = {' ', 'P', ' '};
  box.groups = {"Alpha", "Boerse", "B\x94rse"};
  box.publicBase = {MakeEntry(3001, 'N', 0, "Hans Muster @ XY", 620, 770),
                    MakeEntry(3002, 'K', 1, "Erika Beispiel", 845, 875),
                    MakeEntry(3003, 'K', 3, "Paul Probe", 900, 960)};
  box.personalBase = {MakeEntry(4001, 'K', 1, "Erika Beispiel", 600, 660),
                      MakeEntry(4002, 'K', 3, "Paul Probe", 700, 710, 'A')};
  box.logs["VOLPNET.LOG"] = {boxbuilder::ArrivalLogLine(4001, box.ownBoxName, Today(), 720)};
  box.logs["VNLOG.Mi"] = {"irgendeine Zeile", boxbuilder::ArrivalLogLine(9, "ANDERE", Today(), 1)};
  box.configLines = {"ConfigRequestFile := TRUE", "ModulDebug := TRUE"};
  return box;
}

void SetWriteBits(const std::string& root, bool on) {
  const auto bits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  const auto opts = on ? fs::perm_options::add : fs::perm_options::remove;
  fs::permissions(root, bits, opts);
  for (const auto& e : fs::recursive_directory_iterator(root))
    fs::permissions(e.path(), bits, opts);
}

// The box below dir/box, the configuration in the writable dir/work.
class ReadOnlyBox {
 public:
  explicit ReadOnlyBox(const Box& box) {
    boxbuilder::WriteBox(box, box_);
    fs::create_directories(work_);
    fs::rename(box_ + "/korval.cfg", work_ + "/korval.cfg");
    // The box has no NET/Conf and NET/IO, which the network path settings
    // name: they are not created.
    SetWriteBits(box_, false);
  }
  ~ReadOnlyBox() { SetWriteBits(box_, true); }
  ReadOnlyBox(const ReadOnlyBox&) = delete;
  ReadOnlyBox& operator=(const ReadOnlyBox&) = delete;

  const std::string& box() const { return box_; }
  const std::string& work() const { return work_; }

 private:
  TempDir dir_;
  std::string box_ = dir_ / "box";
  std::string work_ = dir_ / "work";
};

RunResult Run(const std::string& cwd, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-s", "KILL", "60", KORVAL_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  return testsupport::RunProgram("/usr/bin/timeout", cwd, all, {{"KORVAL_NOW", kNow}});
}

struct RunCase {
  std::vector<std::string> args;
  int status;
  const char* outText;  // a text the standard output must hold ("" = none)
};

void RunAll(const ReadOnlyBox& ro, const std::vector<RunCase>& cases) {
  for (const RunCase& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    SCOPED_TRACE("korval " + name);
    const auto before = Snapshot(ro.box());
    fs::remove(ro.work() + "/korval.Req");
    const RunResult r = Run(ro.work(), c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find(c.outText), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(ro.work() + "/korval.Req"))
        << "request file not in the current directory";
    ExpectUnchanged(before, Snapshot(ro.box()));
  }
}

TEST(ReadOnlyBox, EveryAnalysisLeavesTheBoxUnchanged) {
  ReadOnlyBox ro(FullBox());
  RunAll(ro, {
                 {{}, 0, "Allgemeine Msgs aus dem VolpNet: 1\n"},
                 {{"/L"}, 0, "A 3002  Erika Beispiel"},
                 {{"/H:4", "/D:30"}, 0, "Allgemeine Msgs aus der KORVAL: 2\n"},
                 {{"/W+", "/L"}, 0, "Allgemeine Msgs"},
                 {{"/P"}, 0, "2 ausgewertete PMs der VOLP KORVAL ins VolpNet\n"},
                 {{"/P", "/L"}, 0, "P 4001"},
                 {{"/P", "/H:4"}, 0, "ausgewertete PMs"},
                 {{"/P", "/H:6", "/W-", "/D:400"}, 0, "KORVAL V1.3"},
                 {{"/?"}, 0, ""},
                 {{"/X"}, 2, ""},
             });
}

// A fatal end runs the exit chain and the error report: still nothing in
// the box may change.
TEST(ReadOnlyBox, FatalEndLeavesTheBoxUnchanged) {
  Box box = FullBox();
  box.publicBase[1].dataPos = 1 << 20;
  box.personalBase[0].dataLen = 60000;
  ReadOnlyBox ro(box);
  RunAll(ro, {{{}, 100, "Runtime error 100 at "}, {{"/P", "/L"}, 100, "Runtime error 100 at "}});
}

}  // namespace
