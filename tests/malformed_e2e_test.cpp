// Damaged box installations end to end: a good box is built, one file is
// damaged, and the real korval must either give its normal report or end
// through the fatal error report with the right number. No run may crash
// or take longer than a few seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/sound_box.h"
#include "tests/support/run.h"
#include "tools/boxbuilder/boxbuilder.h"

namespace {

namespace fs = std::filesystem;
using boxbuilder::Box;
using boxbuilder::Entry;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

using soundbox::GoodBox;
using soundbox::kNow;
using soundbox::MakeEntry;
using soundbox::Today;

constexpr double kRunLimitSeconds = 5.0;
constexpr size_t kEntrySize = 80;
constexpr size_t kUserRecord = 1024;

// ---- damage ----

std::string Volp(const std::string& dir, const std::string& name) { return dir + "/VOLP/" + name; }

void Truncate(const std::string& path, size_t size) {
  std::error_code ec;
  fs::resize_file(path, size, ec);
  ASSERT_FALSE(ec) << path;
}

void Patch(const std::string& path, size_t offset, const std::string& bytes) {
  std::string content = ReadFile(path);
  ASSERT_LE(offset + bytes.size(), content.size()) << path;
  content.replace(offset, bytes.size(), bytes);
  WriteFile(path, content);
}

std::string Le16(int32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string Le32(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
          static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
}

// Field offsets in an index entry.
constexpr size_t kRecNo = 1, kExchDay = 13, kDataPos = 17, kDataLen = 21;

// Deleted entries of today appended to the index up to count entries.
void GrowIndex(const std::string& dir, const char* base, size_t count) {
  const std::string path = Volp(dir, std::string(base) + ".PAR");
  std::string par = ReadFile(path);
  Entry deleted;
  deleted.state = 'X';
  deleted.exchDay = Today();
  par.reserve(count * kEntrySize);
  for (size_t n = par.size() / kEntrySize + 1; n <= count; ++n)
    par += boxbuilder::EncodeEntry(deleted, static_cast<uint16_t>(n), 0, 0);
  WriteFile(path, par);
}

void PatchEntry(const std::string& dir, const char* base, size_t index, size_t field,
                const std::string& bytes) {
  Patch(Volp(dir, std::string(base) + ".PAR"), index * kEntrySize + field, bytes);
}

// ---- running ----

struct Outcome {
  int status = 0;                // exit status; a fatal end has its error number
  std::vector<std::string> out;  // texts the standard output must contain
  std::vector<std::string> outAbsent;
  std::vector<std::string> err;  // texts fd 2 must contain
  std::vector<std::string> errAbsent;
};

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::function<void(Box&)> adjust;                // changes to the box before writing
  std::function<void(const std::string&)> damage;  // changes to the written files
  Outcome expected;
};

// The run ends through the fatal error report with this number.
Outcome Fatal(int number, std::vector<std::string> err = {}) {
  Outcome o;
  o.status = number;
  char notice[32];
  std::snprintf(notice, sizeof notice, "Runtime error %03d at ", number);
  o.out = {notice};
  const char* label = number < 88    ? "DOS-Fehler #"
                      : number < 100 ? "VOLP-Fehler #"
                                     : "Kern-Fehler #";
  o.err = {"** Grober Schnitzer - Util **", label + std::to_string(number) + " bei ",
           "Programm beendet!"};
  o.err.insert(o.err.end(), err.begin(), err.end());
  return o;
}

constexpr const char* kTitle = "KORVAL V1.3 f\x81r die letzten 7 Tage\n";

// The public report; without messages of both groups it is the title alone.
Outcome PublicReport(int net, int local, const std::string& boxName = "KORVAL") {
  Outcome o;
  o.out = {kTitle};
  if (net > 0 && local > 0) {
    o.out.push_back("Allgemeine Msgs aus dem VolpNet: " + std::to_string(net) + "\n");
    o.out.push_back("Allgemeine Msgs aus der " + boxName + ": " + std::to_string(local) + "\n");
  } else {
    o.outAbsent = {"Allgemeine Msgs"};
  }
  o.errAbsent = {"Grober Schnitzer"};
  return o;
}

// The personal report; without an evaluated message it is the title alone.
Outcome PersonalReport(int count) {
  Outcome o;
  o.out = {kTitle};
  if (count > 0)
    o.out.push_back(std::to_string(count) + " ausgewertete PMs der VOLP KORVAL ins VolpNet\n");
  else
    o.outAbsent = {"ausgewertete PMs"};
  o.errAbsent = {"Grober Schnitzer"};
  return o;
}

Outcome With(Outcome o, std::vector<std::string> err) {
  o.err.insert(o.err.end(), err.begin(), err.end());
  return o;
}

// Runs korval in dir under a hard time limit and checks the wall time.
RunResult RunBounded(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-s", "KILL", "60", KORVAL_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  const auto start = std::chrono::steady_clock::now();
  RunResult r = testsupport::RunProgram("/usr/bin/timeout", dir, all, {{"KORVAL_NOW", kNow}});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took.count(), kRunLimitSeconds) << "run took " << took.count() << " s";
  return r;
}

void Expect(const RunResult& r, const Outcome& o) {
  EXPECT_EQ(r.status, o.status) << r.err;
  for (const auto& text : o.out)
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n--\n" << r.out;
  for (const auto& text : o.outAbsent) EXPECT_EQ(r.out.find(text), std::string::npos) << r.out;
  for (const auto& text : o.err)
    EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n--\n" << r.err;
  for (const auto& text : o.errAbsent) EXPECT_EQ(r.err.find(text), std::string::npos) << r.err;
}

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Box box = GoodBox();
    if (c.adjust) c.adjust(box);
    boxbuilder::WriteBox(box, dir.path());
    if (c.damage) c.damage(dir.path());
    Expect(RunBounded(dir.path(), c.args), c.expected);
  }
}

TEST(MalformedBox, GoodBoxGivesBothReports) {
  RunCases({{"public", {}, nullptr, nullptr, PublicReport(1, 2)},
            {"personal", {"/P"}, nullptr, nullptr, PersonalReport(1)}});
}

TEST(MalformedBox, DamagedIndexes) {
  RunCases({
      {"empty public index",
       {},
       nullptr,
       [](const std::string& d) { Truncate(Volp(d, "MSG-ALLG.PAR"), 0); },
       With(PublicReport(0, 0), {"MsgInit     0\n"})},
      {"empty personal index",
       {"/P"},
       nullptr,
       [](const std::string& d) { Truncate(Volp(d, "MSG-PERS.PAR"), 0); },
       PersonalReport(0)},
      // Bytes after the last whole entry are not an entry.
      {"partial last entry",
       {},
       nullptr,
       [](const std::string& d) { Truncate(Volp(d, "MSG-ALLG.PAR"), 2 * kEntrySize + 40); },
       With(PublicReport(1, 1), {"MsgInit     2\n"})},
      // The window is addressed by record number: a first entry that does
      // not carry number 1 ends the walk at once.
      {"record numbers not matching positions",
       {},
       nullptr,
       [](const std::string& d) { PatchEntry(d, "MSG-ALLG", 0, kRecNo, Le16(9)); },
       With(PublicReport(0, 0), {"MsgInit     0\n"})},
      // The walk goes from the first entry of the window to the end of the
      // index, also over an entry that lies before it.
      {"exchange day decreasing",
       {},
       nullptr,
       [](const std::string& d) { PatchEntry(d, "MSG-ALLG", 2, kExchDay, Le16(Today() - 30)); },
       With(PublicReport(1, 2), {"MsgInit     3\n"})},
      {"text position negative",
       {},
       nullptr,
       [](const std::string& d) { PatchEntry(d, "MSG-ALLG", 1, kDataPos, Le32(-5)); },
       Fatal(100)},
      {"text position beyond the data file",
       {},
       nullptr,
       [](const std::string& d) { PatchEntry(d, "MSG-ALLG", 1, kDataPos, Le32(1000000)); },
       Fatal(100)},
      // An empty text needs no byte of the data file: its message has no
      // header and is not counted, and the walk goes on.
      {"empty text beyond the data file",
       {},
       nullptr,
       [](const std::string& d) {
         PatchEntry(d, "MSG-ALLG", 1, kDataLen, Le16(0));
         PatchEntry(d, "MSG-ALLG", 1, kDataPos, Le32(1000000));
       },
       With(PublicReport(1, 1), {"MsgInit     3\n"})},
      {"empty personal text at a negative position",
       {"/P"},
       nullptr,
       [](const std::string& d) {
         PatchEntry(d, "MSG-PERS", 0, kDataLen, Le16(0));
         PatchEntry(d, "MSG-PERS", 0, kDataPos, Le32(-5));
       },
       PersonalReport(0)},
      // A 26 that opens a text is stepped over: the header after it counts.
      {"text opening with 26",
       {},
       [](Box& b) { b.publicBase[1].text.insert(0, 1, '\x1A'); },
       nullptr,
       With(PublicReport(1, 2), {"MsgInit     3\n"})},
      {"personal text opening with 26",
       {"/P"},
       [](Box& b) { b.personalBase[0].text.insert(0, 1, '\x1A'); },
       nullptr,
       PersonalReport(1)},
      {"text length beyond the data file",
       {},
       nullptr,
       [](const std::string& d) { PatchEntry(d, "MSG-ALLG", 2, kDataLen, Le16(16000)); },
       Fatal(100)},
      {"personal text length beyond the data file",
       {"/P"},
       nullptr,
       [](const std::string& d) { PatchEntry(d, "MSG-PERS", 0, kDataLen, Le16(65535)); },
       Fatal(100)},
      // Record numbers are 16 bits wide: 65,535 entries are walked to the
      // last, one more cannot be addressed.
      {"65,535 entries",
       {},
       nullptr,
       [](const std::string& d) { GrowIndex(d, "MSG-ALLG", 65535); },
       With(PublicReport(1, 2), {"MsgInit     3\n"})},
      {"65,536 entries",
       {},
       nullptr,
       [](const std::string& d) { GrowIndex(d, "MSG-ALLG", 65536); },
       Fatal(94, {"VOLP-Fehler #94 bei ", " - mehr als 64K Mitteilungen"})},
      {"65,536 personal entries",
       {"/P"},
       nullptr,
       [](const std::string& d) { GrowIndex(d, "MSG-PERS", 65536); },
       Fatal(94, {" - mehr als 64K Mitteilungen"})},
      {"index that is a directory",
       {},
       nullptr,
       [](const std::string& d) {
         fs::remove(Volp(d, "MSG-ALLG.PAR"));
         fs::create_directory(Volp(d, "MSG-ALLG.PAR"));
       },
       Fatal(5, {"MSG-ALLG.PAR"})},
  });
}

TEST(MalformedBox, DamagedUserGroupAndVariableFiles) {
  RunCases({
      // Users 1 and 2 are whole; user 3's record is cut, so user 3 does
      // not exist and Paul's local message is not evaluated.
      {"user list with a partial record",
       {},
       nullptr,
       [](const std::string& d) { Truncate(Volp(d, "VUSER.DAT"), 2 * kUserRecord + 500); },
       With(PublicReport(1, 1), {"UsrInit     2\n"})},
      {"user list missing",
       {},
       nullptr,
       [](const std::string& d) { fs::remove(Volp(d, "VUSER.DAT")); },
       Fatal(2, {" - File nicht gefunden", "VUSER.DAT"})},
      // The name may not reach beyond the 100-byte record: 36 characters.
      {"box name length byte 200",
       {},
       nullptr,
       [](const std::string& d) {
         std::string name(1, '\xC8');
         name.append(36, 'N');
         Patch(Volp(d, "VOLPVAR.DAT"), 63, name);
       },
       PublicReport(1, 2, std::string(36, 'N'))},
      {"600 group records",
       {},
       [](Box& b) {
         for (int i = 0; i < 600; ++i) b.groups.push_back("Gruppe " + std::to_string(i));
       },
       nullptr,
       [] {
         Outcome o = PublicReport(1, 2);  // the first 511 are read, none collide
         o.errAbsent.push_back("Argh!");
         return o;
       }()},
      // A file that is a directory cannot be opened: VOLPVAR.DAT and the
      // group file may be missing, the user list and an index may not.
      {"VOLPVAR.DAT that is a directory",
       {},
       nullptr,
       [](const std::string& d) {
         fs::remove(Volp(d, "VOLPVAR.DAT"));
         fs::create_directory(Volp(d, "VOLPVAR.DAT"));
       },
       PublicReport(1, 0)},
      {"group file that is a directory",
       {},
       nullptr,
       [](const std::string& d) { fs::create_directory(Volp(d, "VGRUPPEN.DAT")); },
       PublicReport(1, 2)},
      {"user list that is a directory",
       {},
       nullptr,
       [](const std::string& d) {
         fs::remove(Volp(d, "VUSER.DAT"));
         fs::create_directory(Volp(d, "VUSER.DAT"));
       },
       Fatal(5, {"VUSER.DAT"})},
      // An empty group file fails the read of its first record.
      {"empty group file",
       {},
       nullptr,
       [](const std::string& d) { WriteFile(Volp(d, "VGRUPPEN.DAT"), ""); },
       Fatal(100)},
  });
}

TEST(MalformedBox, DamagedExchangeLog) {
  RunCases({
      // Lines are cut at 255 characters: the arrival line is still found.
      {"log lines of 10000 bytes without line end",
       {"/P"},
       nullptr,
       [](const std::string& d) {
         const std::string line = boxbuilder::ArrivalLogLine(4001, "KORVAL", Today(), 720);
         WriteFile(Volp(d, "NET/VOLPNET.LOG"), line + std::string(10000 - line.size(), 'x'));
         WriteFile(Volp(d, "NET/VNLOG.So"), std::string(10000, 'y'));
       },
       With(PersonalReport(1), {"NetLogInit     2\n"})},
      {"log file that is a directory",
       {"/P"},
       nullptr,
       [](const std::string& d) {
         fs::remove(Volp(d, "NET/VNLOG.Mo"));
         fs::create_directory(Volp(d, "NET/VNLOG.Mo"));
       },
       Fatal(5, {"VNLOG.Mo"})},
      {"log file missing",
       {"/P"},
       nullptr,
       [](const std::string& d) { fs::remove(Volp(d, "NET/VNLOG.Sa")); },
       Fatal(2, {" - File nicht gefunden", "VNLOG.Sa"})},
  });
}

TEST(MalformedBox, DamagedConfiguration) {
  RunCases({
      // A line is cut at 255 characters; the rest of it is dropped and does
      // not become a line of its own.
      {"configuration lines of 100000 bytes",
       {},
       [](Box& b) {
         b.configLines = {std::string(100000, 'x'), "Titel := '" + std::string(100000, 'y') + "'",
                          "ModulDebug := FALSE" + std::string(100000, ' ') + "TRUE"};
       },
       nullptr,
       With(PublicReport(1, 2), {"Kein Label deklariert.", "Zeile Nr. 2 - "})},
      {"configuration including itself",
       {},
       [](Box& b) { b.configLines = {"CONFIGINCLUDE := 'korval.cfg'"}; },
       nullptr,
       PublicReport(1, 2)},
  });
}

// The include list holds 20 entries: a file that includes itself is read
// 21 times and then the start goes on.
TEST(MalformedBox, SelfIncludeStopsAtTwentyEntries) {
  TempDir dir;
  Box box = GoodBox();
  box.configLines = {"CONFIGINCLUDE := 'korval.cfg'", "ConfigRequestFile := TRUE"};
  boxbuilder::WriteBox(box, dir.path());
  const RunResult r = RunBounded(dir.path(), {});
  Expect(r, PublicReport(1, 2));
  const std::string requests = ReadFile(dir / "korval.Req");
  size_t includes = 0;
  for (size_t p = requests.find(";*** Include "); p != std::string::npos;
       p = requests.find(";*** Include ", p + 1))
    ++includes;
  EXPECT_EQ(includes, 20u) << requests;
}

}  // namespace
