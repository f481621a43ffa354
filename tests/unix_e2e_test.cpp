// The options for scripts, cron and monitoring end to end: --help and
// --version, --config, --box, --quiet, --charset and the check's states.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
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
using testsupport::RunProgramWith;
using testsupport::RunResult;
using testsupport::RunSetup;
using testsupport::Sink;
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
  const std::vector<std::vector<std::string>> cases = {{"--help", "/X"},
                                                       {"/P", "--help", "--bogus"},
                                                       {"--version", "--quiet"},
                                                       {"--help", "--version"}};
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
  EXPECT_NE(utf8.out.find("Statistik \xC3\xBC"
                          "ber eigene PMs"),
            std::string::npos);
  const RunResult cp437 = Korval(dir.path(), {"--help", "--charset=cp437"}, {{"LANG", "C.UTF-8"}});
  EXPECT_NE(cp437.out.find("Statistik \x81"
                           "ber eigene PMs"),
            std::string::npos);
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
  // The value may follow as the next argument; a report run writes the
  // request file.
  const RunResult report = Korval(cwd.path(), {"--config", box.path() + "/other.cfg", "/D:3"});
  EXPECT_EQ(report.status, 0) << report.err;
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
  const RunResult check = Korval(cwd.path(), {"--config=" + cwd.path() + "/typo.cfg", "--check"});
  EXPECT_EQ(check.status, 3);
  EXPECT_EQ(check.out, "KORVAL UNKNOWN - Fehler im .CFG-File: Config-File <" + cwd.path() +
                           "/typo.cfg> nicht gefunden\n");
  EXPECT_EQ(check.err, "");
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
      {"C", "", cp437},
      {"C.UTF-8", "", utf8},
      {"C", "--charset=utf-8", utf8},
      {"C", "--charset=UTF8", utf8},
      {"C.UTF-8", "--charset=cp437", cp437},
      {"C.UTF-8", "--charset=auto", utf8},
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
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--charset=latin1"},
                                             {"--charset="},
                                             {"--box="},
                                             {"--config"},
                                             {"--quiet=yes"},
                                             {"--warning=6"},
                                             {"--critical=2", "/P"},
                                             {"--check", "--warning=-1"},
                                             {"--check", "--critical=abc"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult r = Korval(dir.path(), args);
    const bool check = args[0] == "--check";
    EXPECT_EQ(r.status, check ? 3 : 2);
    EXPECT_EQ(r.out, check ? "KORVAL UNKNOWN - Falscher Parameter: " + args[1] + "\n" : "");
    if (check)
      EXPECT_EQ(r.err, "");
    else
      EXPECT_NE(r.err.find("Falscher Parameter.\n\n" + kHelpStart), std::string::npos) << r.err;
  }
}

// --- --check

TEST(CheckOption, FourStates) {
  TempDir dir;
  boxbuilder::WriteBox(CheckBox(), dir.path());
  const std::string figures = " median=7200s;;;0 p90=14400s;;;0 max=14400s;;;0\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"--check"}, 0, "KORVAL OK - 2 Msgs, Mittel 3.0 h | count=2;;;0 mean=10800s;;;0" + figures},
      {{"--check", "--warning=3"},
       0,
       "KORVAL OK - 2 Msgs, Mittel 3.0 h | count=2;;;0 mean=10800s;10800;;0" + figures},
      {{"--check", "--warning=2", "--critical=6"},
       1,
       "KORVAL WARNING - 2 Msgs, Mittel 3.0 h (> 2 h) | count=2;;;0 mean=10800s;7200;21600;0" +
           figures},
      {{"--critical=2.5", "--check", "--warning=1"},
       2,
       "KORVAL CRITICAL - 2 Msgs, Mittel 3.0 h (> 2.5 h) | count=2;;;0 mean=10800s;3600;9000;0" +
           figures},
      {{"--check", "--critical=0.5", "/D:0"},
       3,
       "KORVAL UNKNOWN - keine Msgs im Zeitraum | count=0;;;0\n"},
      {{"--check", "/P", "--warning=1"},
       1,
       "KORVAL WARNING - 1 PMs, Mittel 1.5 h (> 1 h) | count=1;;;0 mean=5400s;3600;;0 "
       "median=5400s;;;0 p90=5400s;;;0 max=5400s;;;0\n"},
      {{"--check", "/P", "/D:0"}, 3, "KORVAL UNKNOWN - keine PMs im Zeitraum | count=0;;;0\n"},
      {{"--check", "/L"}, 3, "KORVAL UNKNOWN - Falscher Parameter: /L\n"},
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
  // The reason alone: no "Runtime error" and no address, which changes with
  // every build; the console stays silent, the fatal error report included.
  EXPECT_EQ(fatal.out,
            "KORVAL UNKNOWN - File nicht gefunden: " + broken.path() + "/VOLP/MSG-ALLG.PAR\n");
  EXPECT_EQ(fatal.err, "");
  // Without --check the same end has its report and its notice.
  const RunResult plain = Korval(broken.path(), {});
  EXPECT_NE(plain.err.find("Programm beendet!"), std::string::npos) << plain.err;
  EXPECT_TRUE(IsHexAddress(plain.out.substr(plain.out.rfind(" at ") + 4, 9))) << plain.out;

  TempDir config;
  WriteFile(config / "korval.cfg", "VolpPath := /nowhere\r\n");
  const RunResult bad = Korval(config.path(), {"--check"});
  EXPECT_EQ(bad.status, 3);
  EXPECT_EQ(
      bad.out,
      "KORVAL UNKNOWN - Fehler im .CFG-File: korval.cfg: <VolpPath>: Falsches String-Format.\n");
  EXPECT_EQ(bad.err, "");

  const RunResult clock = Korval(config.path(), {"--check"}, {{"KORVAL_NOW", "gestern"}});
  EXPECT_EQ(clock.status, 3);
  EXPECT_EQ(clock.out, "KORVAL UNKNOWN - KORVAL_NOW ungueltig\n");
  EXPECT_EQ(clock.err, "");
  // Without --check the clock's end keeps its status.
  EXPECT_EQ(Korval(config.path(), {}, {{"KORVAL_NOW", "gestern"}}).status, 2);
}

TEST(CheckOption, ALostLineIsUnknown) {
  TempDir dir;
  boxbuilder::WriteBox(CheckBox(), dir.path());
  const RunResult r = RunProgram(
      "/bin/sh", dir.path(),
      {"-c", std::string("\"$@\" --check --warning=1 > /dev/full"), "sh", KORVAL_BINARY}, kClock);
  EXPECT_EQ(r.status, 3) << r.err;
}

// --- exit codes and option forms

TEST(ExitCodes, AWrongParameterEndsWithTwoAndTheHelpWithZero) {
  TempDir dir;
  boxbuilder::WriteBox(CheckBox(), dir.path());
  struct Case {
    std::vector<std::string> args;
    int status;
    bool wrong;  // "Falscher Parameter." before the help
    // A wrong long option (or an argument a merge cannot use): the line
    // after the help that names it; a wrong /X option ends with the help.
    std::string line;
  };
  const std::string more = " - alle Optionen: korval --help";
  const std::vector<Case> cases = {
      {{"--statistik"}, 2, true, "--statistik: unbekannte Option" + more},
      {{"--h"}, 2, true, "--h: mehrdeutig (--help, --html)" + more},
      {{"/H:5"}, 2, true, ""},
      {{"--stats", "/X"}, 2, true, ""},
      {{"/X", "--statistik"}, 2, true, ""},
      {{"--from=2024-02-30"},
       2,
       true,
       "--from=2024-02-30: ung\x81ltiger Wert f\x81r --from" + more},
      {{"--from", "2024-02-30"},
       2,
       true,
       "--from 2024-02-30: ung\x81ltiger Wert f\x81r --from" + more},
      {{"/D:3", "--box"}, 2, true, "--box: --box braucht einen Wert" + more},  // without its value
      {{"--warning", "6"}, 2, true, "--warning 6: --warning gilt nur mit --check" + more},
      {{"--timeout=10"}, 2, true, "--timeout=10: --timeout gilt nur mit --check" + more},
      {{"--empty=ok"}, 2, true, "--empty=ok: --empty gilt nur mit --check" + more},
      {{"--no-request-file=1"},
       2,
       true,
       "--no-request-file=1: --no-request-file nimmt keinen Wert" + more},
      {{"--json", "--csv"},
       2,
       true,
       "--csv: --csv und --json: nur eine Form der Standardausgabe" + more},
      {{"--trend=year"}, 2, true, "--trend=year: ung\x81ltiger Wert f\x81r --trend" + more},
      // A merge takes its days, blocks and listing from its inputs; of the
      // weekday filters only "/W+" and "/W-" are its own.
      {{"--merge", "a.json", "/H:4"},
       2,
       true,
       "/H:4: gilt nicht f\x81r --merge (Tage, Bl\x94"
       "cke und Liste kommen aus den Eingaben)" +
           more},
      {{"--merge", "/L", "a.json"},
       2,
       true,
       "/L: gilt nicht f\x81r --merge (Tage, Bl\x94"
       "cke und Liste kommen aus den Eingaben)" +
           more},
      {{"--merge", "a.json", "/W"},
       2,
       true,
       "/W: gilt nicht f\x81r --merge (Tage, Bl\x94"
       "cke und Liste kommen aus den Eingaben)" +
           more},
      {{"--merge", "-d:7", "a.json"},
       2,
       true,
       "-d:7: gilt nicht f\x81r --merge (Tage, Bl\x94"
       "cke und Liste kommen aus den Eingaben)" +
           more},
      {{"/?"}, 0, false, ""},
      {{"/P", "/?"}, 0, false, ""},
  };
  const std::string helpEnd = "jeweils 4 Stunden zusammengefa\xE1t\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    fs::remove(dir / "korval.Req");
    const RunResult r = Korval(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find((c.wrong ? "Falscher Parameter.\n\n" : "") + kHelpStart),
              std::string::npos)
        << r.err;
    const std::string end = c.line.empty() ? helpEnd : helpEnd + "\n" + c.line + "\n";
    ASSERT_GE(r.err.size(), end.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - end.size()), end);
    EXPECT_EQ(r.err.find("MsgInit"), std::string::npos) << r.err;
  }
  // A unique beginning is its option.
  const RunResult help = Korval(dir.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind(kHelpStart, 0), 0u);
  for (const char* prefix : {"--he", "--hel"}) {
    const RunResult r = Korval(dir.path(), {prefix});
    EXPECT_EQ(r.status, 0) << prefix;
    EXPECT_EQ(r.out, help.out) << prefix;
  }
  const RunResult version = Korval(dir.path(), {"--ver"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("korval ", 0), 0u) << version.out;
}

// Every value option takes its value as the next argument as well, with
// the same result as "--name=value".
TEST(OptionForms, TheValueMayBeTheNextArgument) {
  TempDir box, cwd;
  boxbuilder::WriteBox(CheckBox(), box.path());
  fs::rename(box / "korval.cfg", box / "other.cfg");
  struct Case {
    std::vector<std::string> joined, separate;
  };
  const std::string volp = box.path() + "/VOLP";
  const std::string cfg = box.path() + "/other.cfg";
  const std::vector<Case> cases = {
      {{"--box=" + volp}, {"--box", volp}},
      {{"--config=" + cfg}, {"--config", cfg}},
      {{"--box=" + volp, "--from=2024-03-14", "--to=2024-03-15"},
       {"--box", volp, "--from", "2024-03-14", "--to", "2024-03-15"}},
      {{"--box=" + volp, "--charset=utf-8", "/P"}, {"--box", volp, "--charset", "utf-8", "/P"}},
      {{"--box=" + volp, "--check", "--warning=1", "--critical=2.5"},
       {"--box", volp, "--check", "--warning", "1", "--critical", "2.5"}},
      {{"--box=" + volp, "--check", "--empty=ok", "/D:0"},
       {"--check", "--empty", "ok", "--box", volp, "/D:0"}},
      {{"--box=" + volp, "--check", "--timeout=60"}, {"--check", "--timeout", "60", "--box", volp}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.separate.front() + " " + c.separate[1]);
    const RunResult joined = Korval(cwd.path(), c.joined);
    const RunResult separate = Korval(cwd.path(), c.separate);
    EXPECT_LE(joined.status, 2) << joined.err;
    EXPECT_NE(joined.out, "");
    EXPECT_EQ(separate.status, joined.status);
    EXPECT_EQ(separate.out, joined.out);
  }
  // --html takes the next argument as its file, as getopt_long does.
  const RunResult page = Korval(cwd.path(), {"--box", volp, "--html", "page.html", "/D:3"});
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_TRUE(fs::exists(cwd / "page.html"));
  EXPECT_EQ(page.out, Korval(cwd.path(), {"--box", volp, "/D:3"}).out);
}

// --- no noise, no litter

// What a run leaves: its console and whether korval.Req is in the working
// directory.
TEST(NoLitter, ConsoleAndRequestFileByOption) {
  TempDir box, cwd;
  boxbuilder::WriteBox(CheckBox(), box.path());
  const std::string volp = "--box=" + box.path() + "/VOLP";
  // A stored result to merge.
  const RunResult stored = Korval(box.path(), {"--json"});
  ASSERT_EQ(stored.status, 0) << stored.err;
  WriteFile(cwd / "pub.json", stored.out);
  struct Case {
    std::vector<std::string> args;
    int status;
    bool console;  // the console shows something
    bool request;  // korval.Req is written
  };
  const std::vector<Case> cases = {
      // --box asks for no configuration file: no "Kein Config-File" line.
      {{volp, "--quiet"}, 0, false, true},
      {{volp, "--quiet", "--no-request-file"}, 0, false, false},
      {{volp, "--no-request-file"}, 0, true, false},
      {{volp, "--check"}, 0, false, false},
      {{volp, "--check", "--no-request-file"}, 0, false, false},
      {{"--merge", "pub.json"}, 0, false, false},
      {{"--merge", "--json", "pub.json"}, 0, false, false},
      // A configuration file named but missing is still reported.
      {{volp, "--config=nope.cfg", "--quiet"}, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    fs::remove(cwd / "korval.Req");
    const RunResult r = Korval(cwd.path(), c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(!r.err.empty(), c.console) << r.err;
    EXPECT_EQ(r.err.find("Kein Config-File gefunden") != std::string::npos, c.status == 1) << r.err;
    // Nothing else appears in the working directory.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(cwd.path()))
      left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    const std::vector<std::string> expected =
        c.request ? std::vector<std::string>{"korval.Req", "pub.json"}
                  : std::vector<std::string>{"pub.json"};
    EXPECT_EQ(left, expected);
  }
  // The request file of a run without --no-request-file is the usual one.
  fs::remove(cwd / "korval.Req");
  Korval(cwd.path(), {volp, "--quiet"});
  EXPECT_NE(ReadFile(cwd / "korval.Req").find(";*** --box: VolpPath := "), std::string::npos);
}

// --- the check's one line on every end

// 121 network messages: 120 under way 6 h, one 6 h 1 min. The mean,
// 21,600.496 s, lies above a 6 h warning by less than half a second.
Box JustAboveSixHours() {
  Box box;
  box.userStatus = {' '};
  for (uint16_t i = 0; i < 121; ++i)
    box.publicBase.push_back(MakeEntry(static_cast<uint16_t>(100 + i), 'N', 0, "Hans @ XY", Today(),
                                       i == 0 ? 239 : 240, Today(), 600));
  return box;
}

TEST(CheckOption, PerformanceDataShowWhatWasJudged) {
  TempDir dir;
  boxbuilder::WriteBox(JustAboveSixHours(), dir.path());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const std::string figures = " median=21600s;;;0 p90=21600s;;;0 max=21660s;;;0\n";
  const std::vector<Case> cases = {
      {{"--check", "--warning=6"},
       1,
       "KORVAL WARNING - 121 Msgs, Mittel 6.0001 h (> 6 h) | count=121;;;0 "
       "mean=21600.496s;21600;;0" +
           figures},
      {{"--check", "--warning=6.0002"},
       0,
       "KORVAL OK - 121 Msgs, Mittel 6.0 h | count=121;;;0 mean=21600.496s;21600.72;;0" + figures},
      {{"--check", "--critical=6.00013"},
       2,
       "KORVAL CRITICAL - 121 Msgs, Mittel 6.00014 h (> 6.00013 h) | count=121;;;0 "
       "mean=21600.496s;;21600.468;0" +
           figures},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult r = Korval(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
  }
}

// Every end of a check: one line on stdout, nothing on the console, no
// request file, and a state 0-3.
TEST(CheckOption, EveryEndIsOneLineAndAState) {
  struct Case {
    std::string name;
    std::function<void(const std::string& dir)> prepare;
    std::vector<std::string> args;
    EnvList env;
    int status;
    std::string out;  // "@" stands for the box directory
  };
  const auto config = [](const std::string& text) {
    return [text](const std::string& dir) { WriteFile(dir + "/korval.cfg", text); };
  };
  const auto nothing = [](const std::string&) {};
  const std::vector<Case> cases = {
      {"judged",
       nothing,
       {"--check", "--warning=2"},
       kClock,
       1,
       "KORVAL WARNING - 2 Msgs, Mittel 3.0 h (> 2 h) | count=2;;;0 mean=10800s;7200;;0 "
       "median=7200s;;;0 p90=14400s;;;0 max=14400s;;;0\n"},
      {"empty window",
       nothing,
       {"--check", "/D:0"},
       kClock,
       3,
       "KORVAL UNKNOWN - keine Msgs im Zeitraum | count=0;;;0\n"},
      {"empty window ok",
       nothing,
       {"--check", "/D:0", "--empty=ok"},
       kClock,
       0,
       "KORVAL OK - keine Msgs im Zeitraum | count=0;;;0\n"},
      {"empty window warning",
       nothing,
       {"--check", "/P", "/D:0", "--empty=Warning"},
       kClock,
       1,
       "KORVAL WARNING - keine PMs im Zeitraum | count=0;;;0\n"},
      {"empty window critical",
       nothing,
       {"--check", "/D:0", "--empty", "critical"},
       kClock,
       2,
       "KORVAL CRITICAL - keine Msgs im Zeitraum | count=0;;;0\n"},
      {"empty window unknown",
       nothing,
       {"--check", "/D:0", "--empty=unknown"},
       kClock,
       3,
       "KORVAL UNKNOWN - keine Msgs im Zeitraum | count=0;;;0\n"},
      {"fatal error",
       [](const std::string& dir) { fs::remove(dir + "/VOLP/MSG-ALLG.PAR"); },
       {"--check"},
       kClock,
       3,
       "KORVAL UNKNOWN - File nicht gefunden: @/VOLP/MSG-ALLG.PAR\n"},
      {"missing box",
       nothing,
       {"--check", "--box=@/nope/VOLP"},
       kClock,
       3,
       "KORVAL UNKNOWN - Pfad nicht gefunden: @/nope/VOLP/VUSER.DAT\n"},
      {"line feed and bar in a path",
       nothing,
       {"--check", "--box=@/x\nKORVAL OK|y=1"},
       kClock,
       3,
       "KORVAL UNKNOWN - Pfad nicht gefunden: @/x?KORVAL OK?y=1/VUSER.DAT\n"},
      {"configuration error",
       config("VolpPath := /nowhere\r\n"),
       {"--check"},
       kClock,
       3,
       "KORVAL UNKNOWN - Fehler im .CFG-File: korval.cfg: <VolpPath>: Falsches String-Format.\n"},
      {"wrong option",
       nothing,
       {"--check", "--bogus"},
       kClock,
       3,
       "KORVAL UNKNOWN - Falscher Parameter: --bogus\n"},
      {"wrong value",
       nothing,
       {"--check", "--warning", "6h"},
       kClock,
       3,
       "KORVAL UNKNOWN - Falscher Parameter: --warning 6h\n"},
      {"wrong /X",
       nothing,
       {"--check", "/H:5"},
       kClock,
       3,
       "KORVAL UNKNOWN - Falscher Parameter: /H:5\n"},
      {"value missing",
       nothing,
       {"--check", "--timeout"},
       kClock,
       3,
       "KORVAL UNKNOWN - Falscher Parameter: --timeout\n"},
      {"critical below warning",
       nothing,
       {"--check", "--warning=6", "--critical=2"},
       kClock,
       3,
       "KORVAL UNKNOWN - Falscher Parameter: --critical=2\n"},
      {"critical below warning, either order",
       nothing,
       {"--check", "--critical", "2", "--warning", "6"},
       kClock,
       3,
       "KORVAL UNKNOWN - Falscher Parameter: --warning 6\n"},
      {"timeout of 0",
       nothing,
       {"--check", "--timeout=0"},
       kClock,
       3,
       "KORVAL UNKNOWN - Falscher Parameter: --timeout=0\n"},
      {"empty state unknown",
       nothing,
       {"--check", "--empty=maybe"},
       kClock,
       3,
       "KORVAL UNKNOWN - Falscher Parameter: --empty=maybe\n"},
      {"a merge input missing",
       nothing,
       {"--check", "--merge", "x.json"},
       kClock,
       3,
       "KORVAL UNKNOWN - Merge: x.json: Datei nicht gefunden\n"},
      {"a very long argument",
       nothing,
       {"--check", "--" + std::string(5000, 'x')},
       kClock,
       3,
       "KORVAL UNKNOWN - Falscher Parameter: --" + std::string(978, 'x') + "...\n"},
      {"/?", nothing, {"--check", "/?"}, kClock, 3, "KORVAL UNKNOWN - Hilfe statt Pruefung (/?)\n"},
      {"--help",
       nothing,
       {"--check", "--help"},
       kClock,
       3,
       "KORVAL UNKNOWN - Hilfe statt Pruefung (--help)\n"},
      {"--version", nothing, {"--version", "--check"}, kClock, 3, "KORVAL UNKNOWN - korval V1.3\n"},
      {"KORVAL_NOW",
       nothing,
       {"--check"},
       {{"KORVAL_NOW", "gestern"}},
       3,
       "KORVAL UNKNOWN - KORVAL_NOW ungueltig\n"},
      {"timeout not reached",
       nothing,
       {"--check", "--timeout=60"},
       kClock,
       0,
       "KORVAL OK - 2 Msgs, Mittel 3.0 h | count=2;;;0 mean=10800s;;;0 median=7200s;;;0 "
       "p90=14400s;;;0 max=14400s;;;0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    boxbuilder::WriteBox(CheckBox(), dir.path());
    c.prepare(dir.path());
    std::vector<std::string> args;
    for (std::string a : c.args) {
      if (const size_t at = a.find('@'); at != std::string::npos) a.replace(at, 1, dir.path());
      args.push_back(a);
    }
    std::string out = c.out;
    if (const size_t at = out.find('@'); at != std::string::npos) out.replace(at, 1, dir.path());
    const RunResult r = Korval(dir.path(), args, c.env);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(dir / "korval.Req"));
  }
}

TEST(CheckOption, ALostStdoutIsUnknownNeverASignal) {
  TempDir dir;
  boxbuilder::WriteBox(CheckBox(), dir.path());
  for (const Sink sink : {Sink::DevFull, Sink::Closed, Sink::BrokenPipe}) {
    SCOPED_TRACE(static_cast<int>(sink));
    RunSetup setup;
    setup.out = sink;
    const RunResult r = RunProgramWith(KORVAL_BINARY, dir.path(), {"--check"}, kClock, setup);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "");
  }
}

// A korval process started by hand: stdout and stderr on the given
// descriptors; when asked, a SIGINT is already pending, held back by the
// signal mask, as it starts (raised before the exec, so that no run can end
// before it is sent).
pid_t Spawn(const std::string& dir, const std::vector<std::string>& args, int out, int err,
            bool interrupted) {
  const testsupport::ExecVectors exec(KORVAL_BINARY, args, {{"KORVAL_NOW", kNow}});
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::dup2(out, 1) != 1 || ::dup2(err, 2) != 2 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t mask;
    sigemptyset(&mask);
    if (interrupted) sigaddset(&mask, SIGINT);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (interrupted) ::kill(::getpid(), SIGINT);
    ::execve(exec.path(), exec.argv(), exec.envp());
    ::_exit(127);
  }
  EXPECT_GT(pid, 0);
  return pid;
}

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

int Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Ctrl-Break: SIGINT is pending from the start but held back by the signal
// mask until korval sets its break handler, so it arrives at that point in
// every run.
TEST(CheckOption, CtrlBreakIsOneUnknownLine) {
  struct Case {
    bool checkBreak;
    std::vector<std::string> args;
    int status;
    std::string out;  // the start of stdout
  };
  const std::vector<Case> cases = {
      {true, {"--check"}, 3, "KORVAL UNKNOWN - Abbruch mit Ctrl-Break\n"},
      {true, {"--check", "--timeout=60"}, 3, "KORVAL UNKNOWN - Abbruch mit Ctrl-Break\n"},
      {true, {}, 255, ""},
      // Without CheckBreak the break is ignored.
      {false, {"--check"}, 0, "KORVAL OK - 2 Msgs"},
      {false, {"/D:3"}, 0, "KORVAL V1.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.checkBreak) + " " + (c.args.empty() ? "" : c.args[0]));
    TempDir dir;
    Box box = CheckBox();
    box.configLines = {c.checkBreak ? "CheckBreak := TRUE" : "CheckBreak := FALSE"};
    boxbuilder::WriteBox(box, dir.path());
    int out[2], err[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const pid_t pid = Spawn(dir.path(), c.args, out[1], err[1], true);
    ::close(out[1]);
    ::close(err[1]);
    const std::string stdoutBytes = ReadAll(out[0]);
    const std::string console = ReadAll(err[0]);
    EXPECT_EQ(Reap(pid), c.status) << console;
    if (c.args.empty() || c.args[0] != "--check") continue;
    EXPECT_EQ(stdoutBytes.substr(0, c.out.size()), c.out);
    EXPECT_EQ(std::count(stdoutBytes.begin(), stdoutBytes.end(), '\n'), 1) << stdoutBytes;
    EXPECT_EQ(console, "");
  }
}

double BootSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_BOOTTIME, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A check whose stdout is a full pipe cannot write its line, and does not
// wait for the reader past the deadline: it ends with 3 then, the line
// untried (the pipe takes none of it) and the pipe as it was.
TEST(CheckOption, TimeoutEndsTheCheckOnAFullStdout) {
  TempDir dir;
  boxbuilder::WriteBox(CheckBox(), dir.path());
  int out[2], err[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  // Fill the pipe.
  const int flags = ::fcntl(out[1], F_GETFL);
  ::fcntl(out[1], F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, 'x');
  size_t filled = 0;
  for (ssize_t n; (n = ::write(out[1], block.data(), block.size())) > 0;) filled += n;
  for (ssize_t n; (n = ::write(out[1], "x", 1)) > 0;) filled += n;
  ::fcntl(out[1], F_SETFL, flags);
  const pid_t pid = Spawn(dir.path(), {"--check", "--timeout=1"}, out[1], err[1], false);
  const double started = BootSeconds();
  ::close(out[1]);
  ::close(err[1]);
  // The run ends while nobody reads its stdout.
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0 && BootSeconds() < started + 10) ::usleep(20000);
  EXPECT_LT(BootSeconds(), started + 10);
  if (BootSeconds() >= started + 10) {
    ::kill(pid, SIGKILL);
    Reap(pid);
  }
  const std::string bytes = ReadAll(out[0]);
  const std::string console = ReadAll(err[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  EXPECT_EQ(bytes.size(), filled);
  EXPECT_EQ(console, "");
}

}  // namespace
