// The options for scripts, cron and monitoring end to end: --help and
// --version, --config, --box, --quiet, --charset and the check's states.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/analysis_helpers.h"

namespace {

using analysistest::kNow;
using analysistest::MakeEntry;
using analysistest::Today;
using boxbuilder::Box;
using testsupport::EnvList;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace fs = std::filesystem;

const EnvList kClock = {{"KORVAL_NOW", kNow}};

RunResult Korval(const std::string& cwd, const std::vector<std::string>& args,
              EnvList env = kClock) {
  return RunProgram(KORVAL_BINARY, cwd, args, env);
}

// Two network messages under way 2 h and 4 h (mean 3 h), one local message
// of 30 minutes, and one PM that arrived 90 minutes after it was written.
Box CheckBox() {
  Box box;
  box.userStatus = {' '};
  box.publicBase.push_back(MakeEntry(101, 'N', 0, "Hans @ XY", Today(), 600, Today(), 720));
  box.publicBase.push_back(MakeEntry(102, 'N', 0, "Gabi @ AB", Today(), 480, Today(), 720));
  box.publicBase.push_back(MakeEntry(103, 'K', 1, "Erika", Today(), 845, Today(), 875));
  boxbuilder::Entry pm = MakeEntry(201, 'K', 1, "Erika", Today(), 600, Today(), 630);
  pm.arrivalState = 'A';
  pm.arrivalDay = Today();
  pm.arrivalMinute = 690;
  box.personalBase.push_back(pm);
  return box;
}

// The console without the memory line, whose figure varies.
std::string WithoutMemoryLine(std::string console) {
  const size_t start = console.find("Mem: ");
  const size_t end = console.find(" available, 0 for Overlay, 0 Probation Area\n", start);
  if (start == std::string::npos || end == std::string::npos) return "<no memory line>";
  return console.erase(start, console.find('\n', end) + 1 - start);
}

bool IsHexAddress(const std::string& s) {
  if (s.size() != 9 || s[4] != ':') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 7, 8})
    if (!std::isdigit(static_cast<unsigned char>(s[i])) && (s[i] < 'A' || s[i] > 'F')) return false;
  return true;
}

const std::string kHelpStart = "Aufruf mit KORVAL {Parameter1 .. ParameterN}\n";

// --- --help and --version

TEST(HelpAndVersion, AnsweredOnStdoutEvenWithABrokenConfiguration) {
  TempDir dir;
  // A malformed literal: every ordinary run ends at CloseConfig.
  WriteFile(dir / "korval.cfg", "VolpPath := /nowhere\r\n");
  const RunResult help = Korval(dir.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind(kHelpStart, 0), 0u) << help.out;
  EXPECT_NE(help.out.find("  /D:n    Statistik f\x81r die letzten n Tage (inkl. heute) [7]\n"),
            std::string::npos);
  for (const char* option : {"--help", "--version", "--config=FILE", "--box=DIR", "--quiet",
                             "--charset=SET", "--check", "--warning=H", "--critical=H"})
    EXPECT_NE(help.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  EXPECT_EQ(help.out.find("Falscher Parameter"), std::string::npos);

  const RunResult version = Korval(dir.path(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "korval V1.3\n");
  EXPECT_EQ(version.err, "");
  // Neither read the configuration: no request file.
  EXPECT_FALSE(fs::exists(dir / "korval.Req"));
  // Without the long options the same configuration fails.
  const RunResult plain = Korval(dir.path(), {"/?"});
  EXPECT_NE(plain.err.find("Fataler Fehler im .CFG-File"), std::string::npos) << plain.err;
}

TEST(HelpAndVersion, WinOverEverythingElseAndNeedNoClock) {
  TempDir dir;
  const std::vector<std::vector<std::string>> cases = {
      {"--help", "/X"}, {"/P", "--help", "--bogus"}, {"--check", "--help"},
      {"--version", "--quiet"}, {"--help", "--version"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const RunResult r = Korval(dir.path(), args, {{"KORVAL_NOW", "garbage"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const bool version = args[0] == "--version";
    EXPECT_EQ(version ? r.out : r.out.substr(0, kHelpStart.size()),
              version ? "korval V1.3\n" : kHelpStart);
  }
  EXPECT_FALSE(fs::exists(dir / "korval.Req"));
}

TEST(HelpAndVersion, HelpFollowsTheCharset) {
  TempDir dir;
  const RunResult utf8 = Korval(dir.path(), {"--help"}, {{"LANG", "C.UTF-8"}});
  EXPECT_NE(utf8.out.find("Statistik \xC3\xBC" "ber eigene PMs"), std::string::npos);
  const RunResult cp437 = Korval(dir.path(), {"--help", "--charset=cp437"}, {{"LANG", "C.UTF-8"}});
  EXPECT_NE(cp437.out.find("Statistik \x81" "ber eigene PMs"), std::string::npos);
}

// --- --box and --config

TEST(BoxOption, RunsWithoutAnyConfigurationFile) {
  TempDir box, elsewhere, reference;
  boxbuilder::WriteBox(CheckBox(), box.path());
  boxbuilder::WriteBox(CheckBox(), reference.path());
  fs::remove(box / "korval.cfg");
  const RunResult expected = Korval(reference.path(), {"/D:3"});
  ASSERT_EQ(expected.status, 0) << expected.err;

  const RunResult r = Korval(elsewhere.path(), {"--box=" + box.path() + "/VOLP", "/D:3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected.out);
  // The override is named in the request file, and the paths built from
  // VolpPath follow it.
  const std::string req = ReadFile(elsewhere / "korval.Req");
  EXPECT_NE(req.find(";*** --box: VolpPath := '" + box.path() + "/VOLP'\r\n"), std::string::npos)
      << req;
  EXPECT_NE(req.find("\r\nVolpPath := '" + box.path() + "/VOLP/'; ['\\VOLP\\']\r\n"),
            std::string::npos)
      << req;
  EXPECT_NE(req.find("\r\n; VolpNetPath := ; ['" + box.path() + "/VOLP/NET/']\r\n"),
            std::string::npos)
      << req;
}

TEST(BoxOption, OverridesTheConfiguredVolpPath) {
  TempDir box, empty;
  boxbuilder::WriteBox(CheckBox(), box.path());
  WriteFile(empty / "korval.cfg", "VolpPath := '" + empty.path() + "/VOLP/'\r\n");
  fs::create_directories(empty / "VOLP");
  const RunResult without = Korval(empty.path(), {"--check"});
  EXPECT_EQ(without.status, 3) << without.out;  // UNKNOWN: no index there
  const RunResult with = Korval(empty.path(), {"--check", "--box=" + box.path() + "/VOLP/"});
  EXPECT_EQ(with.status, 0) << with.out << with.err;
  EXPECT_EQ(with.out.rfind("KORVAL OK - 2 Msgs", 0), 0u) << with.out;
  // A configuration without VolpPath: the override joins its sorted table.
  WriteFile(empty / "korval.cfg", "Zeta := 1\r\nCheckBreak := FALSE\r\nAlpha := 2\r\n");
  const RunResult joined = Korval(empty.path(), {"--check", "--box=" + box.path() + "/VOLP"});
  EXPECT_EQ(joined.status, 0) << joined.out << joined.err;
  EXPECT_EQ(joined.out.rfind("KORVAL OK - 2 Msgs", 0), 0u) << joined.out;
}

TEST(ConfigOption, ReadsOnlyTheNamedFile) {
  TempDir box, cwd;
  boxbuilder::WriteBox(CheckBox(), box.path());
  fs::rename(box / "korval.cfg", box / "other.cfg");
  // The search would find this one first.
  WriteFile(cwd / "korval.cfg", "VolpPath := '" + cwd.path() + "/'\r\n");
  const RunResult r = Korval(cwd.path(), {"--config=" + box.path() + "/other.cfg", "--check"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("KORVAL OK - 2 Msgs", 0), 0u) << r.out;
  const std::string req = ReadFile(cwd / "korval.Req");
  EXPECT_NE(req.find(";*** File " + box.path() + "/other.cfg\r\n"), std::string::npos) << req;
  EXPECT_EQ(req.find("Include"), std::string::npos) << req;
}

// A named configuration that is not there ends the run as a failed
// configuration (exit 1), even though the search would find another.
TEST(ConfigOption, MissingNamedFileIsAFailedConfiguration) {
  TempDir cwd;
  boxbuilder::WriteBox(CheckBox(), cwd.path());
  const RunResult r = Korval(cwd.path(), {"--config=" + cwd.path() + "/typo.cfg"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(">>> v7Config: Kein Config-File gefunden (" + cwd.path() + "/typo.cfg).\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Fataler Fehler im .CFG-File aufgetreten. Programm bricht ab."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Korval(cwd.path(), {"--config=" + cwd.path() + "/typo.cfg", "--check"}).status, 3);
}

// --- --quiet

TEST(QuietOption, LeavesOnlyWarningsAndErrorsOnTheConsole) {
  TempDir dir;
  Box box = CheckBox();
  box.groups = {"ALLGEMEIN", "ALLGEMEIN"};  // the group list's warning
  boxbuilder::WriteBox(box, dir.path());
  const RunResult loud = Korval(dir.path(), {});
  const RunResult quiet = Korval(dir.path(), {"--quiet"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, loud.out);
  EXPECT_EQ(quiet.err, "Argh! Gruppenname doppelt: ALLGEMEIN\x07\n");
  EXPECT_NE(loud.err.find("UsrInit "), std::string::npos);

  // The listing and its counter belong to the standard output and stay.
  const RunResult loudList = Korval(dir.path(), {"/L"});
  const RunResult quietList = Korval(dir.path(), {"/L", "--quiet"});
  EXPECT_EQ(quietList.out, loudList.out);
  EXPECT_EQ(quietList.err, "Argh! Gruppenname doppelt: ALLGEMEIN\x07\n");
}

TEST(QuietOption, KeepsConfigurationErrorsAndTheFatalErrorReport) {
  TempDir dir;
  WriteFile(dir / "korval.cfg", "VolpPath := /nowhere\r\nMaxUser 5\r\n");
  const RunResult loud = Korval(dir.path(), {});
  const RunResult quiet = Korval(dir.path(), {"--quiet"});
  EXPECT_EQ(quiet.status, loud.status);
  for (const char* message : {"Kein Label deklariert.", "<VolpPath>: Falsches String-Format.",
                              ">>> v7Config: Fataler Fehler im .CFG-File"})
    EXPECT_NE(quiet.err.find(message), std::string::npos) << quiet.err;
  EXPECT_EQ(quiet.err, WithoutMemoryLine(loud.err));

  TempDir broken;
  boxbuilder::WriteBox(CheckBox(), broken.path());
  fs::remove(broken / "VOLP/MSG-ALLG.PAR");
  const RunResult fatal = Korval(broken.path(), {"--quiet"});
  analysistest::ExpectFatalEnd(fatal, 2);
  EXPECT_EQ(fatal.err.rfind("\n** Grober Schnitzer - Util **\n", 0), 0u) << fatal.err;
}

// --- --charset

TEST(CharsetOption, ChoosesTheOutputCharacterSet) {
  TempDir dir;
  boxbuilder::WriteBox(CheckBox(), dir.path());
  struct Case {
    std::string lang, option, title;
  };
  const std::string utf8 = "KORVAL V1.3 f\xC3\xBCr die letzten 7 Tage\n";
  const std::string cp437 = "KORVAL V1.3 f\x81r die letzten 7 Tage\n";
  const std::vector<Case> cases = {
      {"C", "", cp437},           {"C.UTF-8", "", utf8},
      {"C", "--charset=utf-8", utf8}, {"C", "--charset=UTF8", utf8},
      {"C.UTF-8", "--charset=cp437", cp437}, {"C.UTF-8", "--charset=auto", utf8},
      {"C", "--charset=auto", cp437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang + " " + c.option);
    std::vector<std::string> args;
    if (!c.option.empty()) args.push_back(c.option);
    const RunResult r = Korval(dir.path(), args, {{"KORVAL_NOW", kNow}, {"LANG", c.lang}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.title);
  }
  // Files the program writes stay code page 437 in every case.
  Korval(dir.path(), {"--charset=utf-8"});
  EXPECT_EQ(ReadFile(dir / "korval.Req").find("\xC3"), std::string::npos);
}

TEST(LongOptionValues, WrongOnesAreWrongParameters) {
  TempDir dir;
  boxbuilder::WriteBox(CheckBox(), dir.path());
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--charset=latin1"}, {"--charset="}, {"--box="}, {"--config"}, {"--quiet=yes"},
           {"--warning=6"}, {"--critical=2", "/P"}, {"--check", "--warning=-1"},
           {"--check", "--critical=abc"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult r = Korval(dir.path(), args);
    const bool check = args[0] == "--check";
    EXPECT_EQ(r.status, check ? 3 : 0);
    EXPECT_EQ(r.out, check ? "KORVAL UNKNOWN - Falscher Parameter\n" : "");
    EXPECT_NE(r.err.find("Falscher Parameter.\n\n" + kHelpStart), std::string::npos) << r.err;
  }
}

// --- --check

TEST(CheckOption, FourStates) {
  TempDir dir;
  boxbuilder::WriteBox(CheckBox(), dir.path());
  const std::string figures =
      " median=7200s;;;0 p90=14400s;;;0 max=14400s;;;0\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"--check"}, 0, "KORVAL OK - 2 Msgs, Mittel 3.0 h | count=2;;;0 mean=10800s;;;0" + figures},
      {{"--check", "--warning=3"}, 0,
       "KORVAL OK - 2 Msgs, Mittel 3.0 h | count=2;;;0 mean=10800s;10800;;0" + figures},
      {{"--check", "--warning=2", "--critical=6"}, 1,
       "KORVAL WARNING - 2 Msgs, Mittel 3.0 h (> 2 h) | count=2;;;0 mean=10800s;7200;21600;0" +
           figures},
      {{"--critical=2.5", "--check", "--warning=1"}, 2,
       "KORVAL CRITICAL - 2 Msgs, Mittel 3.0 h (> 2.5 h) | count=2;;;0 mean=10800s;3600;9000;0" +
           figures},
      {{"--check", "--critical=0.5", "/D:0"}, 3,
       "KORVAL UNKNOWN - keine Msgs im Zeitraum | count=0;;;0\n"},
      {{"--check", "/P", "--warning=1"}, 1,
       "KORVAL WARNING - 1 PMs, Mittel 1.5 h (> 1 h) | count=1;;;0 mean=5400s;3600;;0 "
       "median=5400s;;;0 p90=5400s;;;0 max=5400s;;;0\n"},
      {{"--check", "/P", "/D:0"}, 3, "KORVAL UNKNOWN - keine PMs im Zeitraum | count=0;;;0\n"},
      {{"--check", "/L"}, 3, "KORVAL UNKNOWN - Falscher Parameter\n"},
      {{"--check", "/?"}, 3, "KORVAL UNKNOWN - Hilfe statt Pruefung (/?)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult r = Korval(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // A judged run leaves the console empty: --check keeps it quiet.
  EXPECT_EQ(Korval(dir.path(), {"--check"}).err, "");
}

TEST(CheckOption, EveryOtherEndIsUnknownInOneLine) {
  TempDir broken;
  boxbuilder::WriteBox(CheckBox(), broken.path());
  fs::remove(broken / "VOLP/MSG-ALLG.PAR");
  const RunResult fatal = Korval(broken.path(), {"--check"});
  EXPECT_EQ(fatal.status, 3);
  const std::string head = "KORVAL UNKNOWN - Runtime error 002 at ";
  const std::string tail = " - File nicht gefunden: " + broken.path() + "/VOLP/MSG-ALLG.PAR\n";
  ASSERT_EQ(fatal.out.size(), head.size() + 9 + tail.size()) << fatal.out;
  EXPECT_EQ(fatal.out.substr(0, head.size()), head);
  EXPECT_TRUE(IsHexAddress(fatal.out.substr(head.size(), 9))) << fatal.out;
  EXPECT_EQ(fatal.out.substr(head.size() + 9), tail);
  // The fatal error report is never suppressed.
  EXPECT_NE(fatal.err.find("Programm beendet!"), std::string::npos) << fatal.err;

  TempDir config;
  WriteFile(config / "korval.cfg", "VolpPath := /nowhere\r\n");
  const RunResult bad = Korval(config.path(), {"--check"});
  EXPECT_EQ(bad.status, 3);
  EXPECT_EQ(bad.out, "KORVAL UNKNOWN - Fehler im .CFG-File\n");
  EXPECT_NE(bad.err.find("Falsches String-Format"), std::string::npos) << bad.err;

  const RunResult clock = Korval(config.path(), {"--check"}, {{"KORVAL_NOW", "gestern"}});
  EXPECT_EQ(clock.status, 3);
  EXPECT_EQ(clock.out, "KORVAL UNKNOWN - KORVAL_NOW ungueltig\n");
  // Without --check the clock's end keeps its status.
  EXPECT_EQ(Korval(config.path(), {}, {{"KORVAL_NOW", "gestern"}}).status, 2);
}

TEST(CheckOption, ALostLineIsUnknown) {
  TempDir dir;
  boxbuilder::WriteBox(CheckBox(), dir.path());
  const RunResult r = RunProgram("/bin/sh", dir.path(),
                                 {"-c", std::string("\"$@\" --check --warning=1 > /dev/full"), "sh",
                                  KORVAL_BINARY},
                                 kClock);
  EXPECT_EQ(r.status, 3) << r.err;
}

}  // namespace
