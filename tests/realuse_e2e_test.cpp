// korval as sysops run it and as an attacker might set it up: output into a
// full disk, a closed or broken standard stream, links, FIFOs and devices in
// the place of the files it reads and writes, a mistyped or missing
// configuration, a read-only archive run by an unprivileged user. Every run
// is checked for its exit status, its console (fd 2) and standard output
// (fd 1), byte for byte after masking what differs between runs (the free
// memory figure, code addresses), and every entry of the box directory is
// compared before and after: nothing may change but the request file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/sound_box.h"
#include "tests/support/run.h"
#include "tests/support/snapshot.h"
#include "tools/boxbuilder/boxbuilder.h"

namespace {

namespace fs = std::filesystem;
using boxbuilder::Box;
using boxbuilder::Entry;
using testsupport::EnvList;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::RunSetup;
using testsupport::Sink;
using testsupport::TempDir;
using testsupport::WriteFile;

using soundbox::GoodBox;
using soundbox::kNow;
using soundbox::MakeEntry;
using soundbox::Today;

// ---- expected texts ----

const std::string kMem = "Mem: # available, 0 for Overlay, 0 Probation Area\n";
const std::string kBanner = "KORVAL V1.3 - LaufzeitKontrolle - Hilfe mit /?\n\n";
const std::string kPublicProgress = "UsrInit     3\nMsgInit     3\n";
const std::string kPublicConsole = kMem + kBanner + kPublicProgress;

const std::string kPublicReport =
    "KORVAL V1.3 f\x81r die letzten 7 Tage\n\n"
    "Allgemeine Msgs aus dem VolpNet: 1\n"
    "Mittlere Laufzeit vom Schreiben bis zur Ankunft hier: 2.5 h\n\n"
    "Allgemeine Msgs aus der KORVAL: 2\n"
    "Mittlere Verz\x94gerung vom Schreiben bis zum Tausch: 0.8 h\n\n"
    "Geschrieben   Netz  Diff   Lokal Diff     Geschrieben   Netz  Diff   Lokal Diff\n" +
    std::string(79, '-') + "\n" +
    "00:00-00:59   0.0%         0.0%           12:00-12:59   0.0%         0.0%\n"
    "01:00-01:59   0.0%         0.0%           13:00-13:59   0.0%         0.0%\n"
    "02:00-02:59   0.0%         0.0%           14:00-14:59   0.0%        50.0%  0.5h\n"
    "03:00-03:59   0.0%         0.0%           15:00-15:59   0.0%        50.0%  1.0h\n"
    "04:00-04:59   0.0%         0.0%           16:00-16:59   0.0%         0.0%\n"
    "05:00-05:59   0.0%         0.0%           17:00-17:59   0.0%         0.0%\n"
    "06:00-06:59   0.0%         0.0%           18:00-18:59   0.0%         0.0%\n"
    "07:00-07:59   0.0%         0.0%           19:00-19:59   0.0%         0.0%\n"
    "08:00-08:59   0.0%         0.0%           20:00-20:59   0.0%         0.0%\n"
    "09:00-09:59   0.0%         0.0%           21:00-21:59   0.0%         0.0%\n"
    "10:00-10:59 100.0%  2.5h   0.0%           22:00-22:59   0.0%         0.0%\n"
    "11:00-11:59   0.0%         0.0%           23:00-23:59   0.0%         0.0%\n\n";

// The fatal error report for an error line (with a DOS error's I/O error
// line, which ends the line itself, one more empty line follows).
std::string Report(const std::string& errorLine) {
  return "\n** Grober Schnitzer - Util **\n\n\n" + errorLine +
         "\n\nTraceback:\n<traceback>\n\n"
         "Programm beendet!\n\n";
}
std::string DiskFullReport() { return Report("Kern-Fehler #101 bei SSSS:OOOO - Platte voll?"); }
std::string DosReport(int number, const std::string& message, const std::string& path) {
  const std::string n = std::to_string(number);
  return Report("DOS-Fehler #" + n + " bei SSSS:OOOO" + message + " - I/O Error " + n + " [" + n +
                (number == 5 ? " 3 3 2 " : " 8 3 2 ") + path + "] File=???\n");
}
std::string Notice(int number) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at SSSS:OOOO.\n", number);
  return text;
}

std::string RequestFileLine(const std::string& dir, const std::string& reason) {
  return ">>> v7Config: Request-File <" + dir + "/korval.Req> nicht geschrieben: " + reason + "\n";
}

// What differs between runs and builds: the free memory, code addresses
// and so the traceback.
std::string Masked(const std::string& text) {
  static const std::regex mem("Mem: [0-9]+ available");
  static const std::regex address("[0-9a-fA-F]{4}:[0-9a-fA-F]{4}");
  static const std::regex traceback("\n(SSSS:OOOO )*(\\* DOS \\*|\\.\\.\\.)\n");
  std::string s = std::regex_replace(text, mem, "Mem: # available");
  s = std::regex_replace(s, address, "SSSS:OOOO");
  return std::regex_replace(s, traceback, "\n<traceback>\n");
}

// ---- running ----

std::string Volp(const std::string& dir, const std::string& name) { return dir + "/VOLP/" + name; }

void AppendConfig(const std::string& dir, const std::string& line) {
  WriteFile(dir + "/korval.cfg", ReadFile(dir + "/korval.cfg") + line + "\r\n");
}

void MakeFifo(const std::string& path) {
  fs::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
}

void MakeLink(const std::string& target, const std::string& path) {
  fs::remove(path);
  fs::create_symlink(target, path);
}

// The request file holds configuration lines only, no stream's text.
void ExpectCleanRequestFile(const std::string& dir) {
  const std::string req = ReadFile(dir + "/korval.Req");
  EXPECT_EQ(req.rfind("; ConfigFile := ; ['']\r\n", 0), 0u) << req;
  for (const char* text : {"Mem:", "KORVAL V1.3", "Grober Schnitzer", "Runtime error"})
    EXPECT_EQ(req.find(text), std::string::npos) << text << " in\n" << req;
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::function<void(Box&)> adjust;                 // the box before it is written
  std::function<void(const std::string&)> prepare;  // the written box directory
  std::function<RunSetup(const std::string&)> setup;
  int status;
  std::function<std::string(const std::string&)> err;  // masked console; "" when not captured
  std::function<std::string(const std::string&)> out;  // masked standard output
  std::function<void(const std::string&)> also;        // further checks on the directory
  EnvList env = {};
};

std::function<std::string(const std::string&)> Text(const std::string& text) {
  return [text](const std::string&) { return text; };
}

RunSetup Plain(const std::string&) { return RunSetup{}; }

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string dir = tmp.path();
    Box box = GoodBox();
    if (c.adjust) c.adjust(box);
    boxbuilder::WriteBox(box, dir);
    if (c.prepare) c.prepare(dir);
    const auto before = testsupport::Snapshot(dir);
    EnvList env = {{"KORVAL_NOW", kNow}};
    env.insert(env.end(), c.env.begin(), c.env.end());
    const RunResult r = testsupport::RunProgramWith(KORVAL_BINARY, dir, c.args, env, c.setup(dir));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(Masked(r.err), c.err(dir));
    EXPECT_EQ(Masked(r.out), c.out(dir));
    testsupport::ExpectUnchanged(before, testsupport::Snapshot(dir),
                                 {dir + "/korval.Req", dir + "/report.txt"});
    if (c.also) c.also(dir);
  }
}

TEST(RealUse, StandardStreamsThatCannotBeWritten) {
  RunCases({
      {"standard output on /dev/full",
       {},
       nullptr,
       nullptr,
       [](const std::string&) { return RunSetup{.out = Sink::DevFull}; },
       101,
       Text(kPublicConsole + DiskFullReport()),
       Text(""),
       nullptr},
      // A closed fd 1 is held on /dev/null (read-only) from the start, so
      // the request file cannot take its number and every write fails.
      {"standard output closed",
       {},
       nullptr,
       nullptr,
       [](const std::string&) { return RunSetup{.out = Sink::Closed}; },
       101,
       Text(kPublicConsole + DiskFullReport()),
       Text(""),
       ExpectCleanRequestFile},
      // The disk takes 1024 bytes more: the request file (written in full
      // at the close of the configuration) and the report both fail.
      {"report file on a full disk",
       {},
       nullptr,
       nullptr,
       [](const std::string& dir) {
         return RunSetup{.out = Sink::File, .file = dir + "/report.txt", .fileSizeLimit = 1024};
       },
       101,
       [](const std::string& dir) {
         return kMem + RequestFileLine(dir, "Platte voll?") + kBanner + kPublicProgress +
                DiskFullReport();
       },
       Text(""),
       [](const std::string& dir) {
         EXPECT_EQ(ReadFile(dir + "/report.txt"), kPublicReport.substr(0, 1024));
       }},
      // A reader that went away ends the run quietly by SIGPIPE.
      {"standard output a broken pipe",
       {},
       nullptr,
       nullptr,
       [](const std::string&) { return RunSetup{.out = Sink::BrokenPipe}; },
       128 + SIGPIPE,
       Text(kPublicConsole),
       Text(""),
       nullptr},
      // The console could not fail on the screen: its errors are ignored.
      {"console on /dev/full",
       {},
       nullptr,
       nullptr,
       [](const std::string&) { return RunSetup{.err = Sink::DevFull}; },
       0,
       Text(""),
       Text(kPublicReport),
       ExpectCleanRequestFile},
      {"console closed",
       {},
       nullptr,
       nullptr,
       [](const std::string&) { return RunSetup{.err = Sink::Closed}; },
       0,
       Text(""),
       Text(kPublicReport),
       ExpectCleanRequestFile},
      {"standard input closed",
       {},
       nullptr,
       nullptr,
       [](const std::string&) { return RunSetup{.in = Sink::Closed}; },
       0,
       Text(kPublicConsole),
       Text(kPublicReport),
       ExpectCleanRequestFile},
  });
}

// A failing run with DumpCore: the memory image may not land in a file that
// a link or a FIFO of its name leads to. The dump fails with 5 before the
// report's header, as a dump that cannot be written does.
Case DumpThrough(const char* name, std::function<void(const std::string&)> plant) {
  return {name,
          {},
          [](Box& b) { b.configLines = {"DumpCore := TRUE"}; },
          [plant](const std::string& dir) {
            fs::remove(Volp(dir, "VUSER.DAT"));
            plant(Volp(dir, "Core.Dmp"));
          },
          Plain,
          5,
          Text(kMem + kBanner),
          Text(Notice(5)),
          nullptr};
}

// A request file that cannot be written is one console line; the run goes
// on and gives its report.
Case RequestFileRefused(const char* name, std::function<void(const std::string&)> plant) {
  return {name,
          {},
          nullptr,
          [plant](const std::string& dir) { plant(dir + "/korval.Req"); },
          Plain,
          0,
          [](const std::string& dir) {
            return RequestFileLine(dir, "Zugriff verweigert") + kPublicConsole;
          },
          Text(kPublicReport),
          nullptr};
}

TEST(RealUse, FilesThatAreWrittenAreNeverReachedThroughLinksFifosOrDevices) {
  RunCases({
      DumpThrough("Core.Dmp a link to the public index",
                  [](const std::string& p) { MakeLink("MSG-ALLG.PAR", p); }),
      DumpThrough("Core.Dmp a dangling link",
                  [](const std::string& p) { MakeLink("ELSEWHERE.DAT", p); }),
      DumpThrough("Core.Dmp a FIFO", MakeFifo),
      RequestFileRefused("korval.Req a link to the public index",
                         [](const std::string& p) { MakeLink("VOLP/MSG-ALLG.PAR", p); }),
      RequestFileRefused("korval.Req a directory",
                         [](const std::string& p) { fs::create_directory(p); }),
      RequestFileRefused("korval.Req a FIFO", MakeFifo),
      // The disk takes the first 1024 bytes, the close finds it full.
      {"request file on a full disk",
       {},
       nullptr,
       nullptr,
       [](const std::string&) { return RunSetup{.fileSizeLimit = 1024}; },
       0,
       [](const std::string& dir) {
         return kMem + RequestFileLine(dir, "Platte voll?") + kBanner + kPublicProgress;
       },
       Text(kPublicReport),
       [](const std::string& dir) { EXPECT_EQ(fs::file_size(dir + "/korval.Req"), 1024u); }},
  });
}

TEST(RealUse, OnlyRegularFilesAreRead) {
  RunCases({
      // A configuration or include file that is none is message 21 with 5
      // and is skipped.
      {"/dev/zero as a configuration include",
       {},
       [](Box& b) { b.configLines = {"CONFIGINCLUDE := '/dev/zero'"}; },
       nullptr,
       Plain,
       0,
       Text(">>> v7Config: I/O-Fehler Nr. 5\n" + kPublicConsole),
       Text(kPublicReport),
       [](const std::string& dir) {
         EXPECT_NE(ReadFile(dir + "/korval.Req").find(";*** Include /dev/zero nicht gefunden\r\n"),
                   std::string::npos);
       }},
      {"a FIFO as a configuration include",
       {},
       [](Box& b) { b.configLines = {"CONFIGINCLUDE := 'more.cfg'"}; },
       [](const std::string& dir) { MakeFifo(dir + "/more.cfg"); },
       Plain,
       0,
       Text(">>> v7Config: I/O-Fehler Nr. 5\n" + kPublicConsole),
       Text(kPublicReport),
       nullptr},
      {"/dev/zero as an exchange log file",
       {"/P"},
       nullptr,
       [](const std::string& dir) { MakeLink("/dev/zero", Volp(dir, "NET/VNLOG.Mo")); },
       Plain,
       5,
       [](const std::string& dir) {
         return kMem + kBanner + "NetLogInit " + DosReport(5, "", Volp(dir, "NET/VNLOG.Mo"));
       },
       Text(Notice(5)),
       nullptr},
      {"a FIFO as the exchange log",
       {"/P"},
       nullptr,
       [](const std::string& dir) { MakeFifo(Volp(dir, "NET/VOLPNET.LOG")); },
       Plain,
       5,
       [](const std::string& dir) {
         return kMem + kBanner + "NetLogInit " + DosReport(5, "", Volp(dir, "NET/VOLPNET.LOG"));
       },
       Text(Notice(5)),
       nullptr},
      {"/dev/zero as the user list",
       {},
       nullptr,
       [](const std::string& dir) { MakeLink("/dev/zero", Volp(dir, "VUSER.DAT")); },
       Plain,
       5,
       [](const std::string& dir) {
         return kMem + kBanner + DosReport(5, "", Volp(dir, "VUSER.DAT"));
       },
       Text(Notice(5)),
       nullptr},
  });
}

TEST(RealUse, PathSettingsNeverCreateDirectories) {
  RunCases({
      // The mistyped directory is not made: the first file below it is
      // missing, and the report names it.
      {"mistyped VolpPath",
       {},
       nullptr,
       [](const std::string& dir) { AppendConfig(dir, "VolpPath := '" + dir + "/VOPL/'"); },
       Plain,
       3,
       [](const std::string& dir) {
         return kMem + kBanner + DosReport(3, " - Pfad nicht gefunden", dir + "/VOPL/VUSER.DAT");
       },
       Text(Notice(3)),
       nullptr},
      // Without a configuration the defaults hold; \VOLP\ lies on drive
      // C:, which holds the current directory. NET/Conf and NET/IO, which
      // the box lacks, stay missing.
      {"no configuration, the box on drive C:",
       {},
       nullptr,
       [](const std::string& dir) { fs::remove(dir + "/korval.cfg"); },
       Plain,
       0,
       Text(">>> v7Config: Kein Config-File gefunden (korval.cfg, " +
            fs::path(KORVAL_BINARY).parent_path().string() + "/korval.cfg, V7COM.CFG).\n" +
            kPublicConsole),
       Text(kPublicReport),
       nullptr,
       {{"VOLPDRIVE_C", "."}}},
      {"no configuration, no box on drive C:",
       {},
       nullptr,
       [](const std::string& dir) {
         fs::remove(dir + "/korval.cfg");
         fs::rename(dir + "/VOLP", dir + "/ARCHIV");
       },
       Plain,
       3,
       [](const std::string& dir) {
         return ">>> v7Config: Kein Config-File gefunden (korval.cfg, " +
                fs::path(KORVAL_BINARY).parent_path().string() + "/korval.cfg, V7COM.CFG).\n" +
                kMem + kBanner + DosReport(3, " - Pfad nicht gefunden", dir + "/VOLP/VUSER.DAT");
       },
       Text(Notice(3)),
       nullptr,
       {{"VOLPDRIVE_C", "."}}},
  });
}

TEST(RealUse, AFailedConfigurationEndsWithExitCode1) {
  RunCases({
      {"a value that is no boolean",
       {},
       [](Box& b) { b.configLines = {"ModulDebug := 1"}; },
       nullptr,
       Plain,
       1,
       Text(">>> v7Config: <ModulDebug>: Typ BOOLEAN angefordert.\n" + kMem +
            ">>> v7Config: Fataler Fehler im .CFG-File aufgetreten. Programm bricht ab.\n"),
       Text(""),
       nullptr},
      {"a drive that is not mapped",
       {},
       [](Box& b) { b.configLines = {"LogPath := 'Q:\\LOG\\'"}; },
       nullptr,
       Plain,
       1,
       Text("\x07"
            "Fehler beim Lesen des Config-Files <korval.cfg>!\n<LogPath>: Illegaler Pfad.\n"
            "Zeile: <'Q:\\LOG\\'>\n" +
            kMem + ">>> v7Config: Fataler Fehler im .CFG-File aufgetreten. Programm bricht ab.\n"),
       Text(""),
       nullptr},
  });
}

// ---- a read-only archive, run by an unprivileged user ----

constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kNobody = "65534";

void MakeReadOnly(const std::string& root) {
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const bool isDir = e.is_directory();
    fs::permissions(e.path(), isDir ? fs::perms(0555) : fs::perms(0444));
  }
  fs::permissions(root, fs::perms(0555));
}

RunResult RunAsNobody(const std::string& cwd, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--reuid=" + std::string(kNobody),
                                  "--regid=" + std::string(kNobody), "--clear-groups",
                                  KORVAL_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  return testsupport::RunProgram(kSetpriv, cwd, all, {{"KORVAL_NOW", kNow}});
}

// The archive lacks NET/Conf and NET/IO, which the network path settings
// name, and its current directory takes no request file: the run says so
// in one line and gives the full report.
TEST(RealUse, ReadOnlyArchiveRunByAnUnprivilegedUser) {
  if (geteuid() != 0)
    GTEST_SKIP() << "switching to uid 65534 needs root (CI runs the tests as root)";
  if (access(kSetpriv, X_OK) != 0) GTEST_SKIP() << "no " << kSetpriv << " (util-linux)";
  if (!testsupport::OthersCanRun(KORVAL_BINARY))
    GTEST_SKIP() << "uid 65534 cannot reach " << KORVAL_BINARY
                 << " (a directory on the way lacks o+x)";
  TempDir tmp;
  fs::permissions(tmp.path(), fs::perms(0755));
  const std::string dir = tmp / "box";
  const std::string reference = tmp / "copy";
  boxbuilder::WriteBox(GoodBox(), dir);
  boxbuilder::WriteBox(GoodBox(), reference);
  ASSERT_FALSE(fs::exists(dir + "/VOLP/NET/Conf"));
  ASSERT_FALSE(fs::exists(dir + "/VOLP/NET/IO"));
  MakeReadOnly(dir);
  const auto before = testsupport::Snapshot(tmp.path());

  const RunResult pub = RunAsNobody(dir, {});
  EXPECT_EQ(pub.status, 0) << pub.err;
  EXPECT_EQ(Masked(pub.err), RequestFileLine(dir, "Zugriff verweigert") + kPublicConsole);
  EXPECT_EQ(pub.out, kPublicReport);

  // The personal report as a run in a writable copy of the box gives it.
  const RunResult expected = testsupport::RunKorval(reference, {"/P"}, {{"KORVAL_NOW", kNow}});
  ASSERT_EQ(expected.status, 0);
  ASSERT_NE(expected.out.find("1 ausgewertete PMs der VOLP KORVAL ins VolpNet\n"),
            std::string::npos)
      << expected.out;
  const RunResult pms = RunAsNobody(dir, {"/P"});
  EXPECT_EQ(pms.status, 0) << pms.err;
  EXPECT_EQ(Masked(pms.err), RequestFileLine(dir, "Zugriff verweigert") + Masked(expected.err));
  EXPECT_EQ(pms.out, expected.out);

  auto after = testsupport::Snapshot(tmp.path());
  std::erase_if(after, [&](const auto& e) { return e.first.rfind(reference, 0) == 0; });
  auto kept = before;
  std::erase_if(kept, [&](const auto& e) { return e.first.rfind(reference, 0) == 0; });
  testsupport::ExpectUnchanged(kept, after);
}

}  // namespace
