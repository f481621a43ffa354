// v7Config through the real binary: the request file, the verbose close,
// the report forms on the console and the end of a run with bad values.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

// A box directory mapped as drive C:, with the run's current directory
// inside it, so that the default "\VOLP\" lands in the temporary tree.
class ConfigRun : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mkdir(Cwd().c_str(), 0755), 0); }

  std::string Cwd() const { return drive_ / "run"; }
  std::string InCwd(const std::string& name) const { return Cwd() + "/" + name; }

  RunResult Run(const std::vector<std::string>& args = {}, testsupport::EnvList env = {}) {
    env.push_back({"VOLPDRIVE_C", drive_.path()});
    env.push_back({"KORVAL_NOW", "2024-03-05T12:00"});
    return testsupport::RunProgram(KORVAL_BINARY, Cwd(), args, env);
  }

  std::string Requests() const { return ReadFile(InCwd("korval.Req")); }

  TempDir drive_;
};

// Position of needle in hay, failing the test when it is missing.
size_t Pos(const std::string& hay, const std::string& needle) {
  const size_t p = hay.find(needle);
  EXPECT_NE(p, std::string::npos) << "missing: " << needle << "\nin:\n" << hay;
  return p;
}

TEST_F(ConfigRun, WithoutConfigurationTheRequestFileListsTheDefaults) {
  const RunResult r = Run({"/?"});
  EXPECT_EQ(r.status, 0);
  // The console names the candidates tried, before anything else.
  const std::string binDir =
      std::string(KORVAL_BINARY).substr(0, std::string(KORVAL_BINARY).rfind('/') + 1);
  EXPECT_EQ(r.err.rfind(">>> v7Config: Kein Config-File gefunden (korval.cfg, " + binDir +
                            "korval.cfg, V7COM.CFG).\nMem: ",
                        0),
            0u)
      << r.err;
  const std::string req = Requests();
  EXPECT_EQ(req.rfind("; ConfigFile := ; ['']\r\n"
                      ";*** File V7COM.CFG nicht gefunden\r\n"
                      "; ConfigRequestFile := ; [TRUE]\r\n"
                      "; ConfigVerbose := ; [FALSE]\r\n",
                      0),
            0u)
      << req;
  // Every line ends with CR LF.
  for (size_t p = req.find('\n'); p != std::string::npos; p = req.find('\n', p + 1)) {
    ASSERT_GT(p, 0u);
    ASSERT_EQ(req[p - 1], '\r') << "at " << p;
  }
  ASSERT_FALSE(req.empty());
  EXPECT_EQ(req.back(), '\n');
  // The default VolpPath lies on drive C:; it is not created there.
  struct stat st {};
  EXPECT_NE(stat((drive_ / "VOLP").c_str(), &st), 0);
  // Each place is named once; the search directories add their own.
  TempDir a, b;
  const RunResult withDirs =
      Run({"/?"}, {{"VOLPPATH", a.path() + "/"}, {"VOLPCONFIG", b.path() + "/"}});
  EXPECT_EQ(withDirs.err.rfind(">>> v7Config: Kein Config-File gefunden (korval.cfg, " + binDir +
                                   "korval.cfg, V7COM.CFG, " + a.path() + "/V7COM.CFG, " +
                                   b.path() + "/V7COM.CFG).\n",
                               0),
            0u)
      << withDirs.err;
}

TEST_F(ConfigRun, SwitchedOffRequestFileLeavesAnOldOneAlone) {
  WriteFile(InCwd("korval.cfg"), "ConfigRequestFile := FALSE\r\n");
  WriteFile(InCwd("korval.Req"), "old");
  Run();
  EXPECT_EQ(Requests(), "old");
}

TEST_F(ConfigRun, VerboseCloseNamesUnrequestedVariablesAndPauses) {
  WriteFile(InCwd("KORVAL.CFG"), "ConfigVerbose := TRUE\nFoo := 1\n");
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = Run({"/?"});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const size_t unrequested = Pos(r.err, ">>> v7Config: Variable FOO nicht angefordert.\n");
  const size_t closeOk = Pos(r.err, ">>> v7Config: Close OK.\n");
  EXPECT_LT(unrequested, closeOk);
  EXPECT_EQ(r.status, 0);
  EXPECT_GE(elapsed, std::chrono::milliseconds(2900));

  const std::string req = Requests();
  EXPECT_EQ(req.rfind("; ConfigFile := ; ['']\r\n"
                      ";*** File " +
                          InCwd("korval.cfg") +
                          "\r\n"
                          "; ConfigRequestFile := ; [TRUE]\r\n"
                          "ConfigVerbose := TRUE; [FALSE]\r\n"
                          "; -------------------------------------\r\n"
                          "; ModulDebug := ; [FALSE]\r\n",
                      0),
            0u)
      << req;
  const std::string tail =
      ";***>>> v7Config: Variable FOO nicht angefordert.\r\n"
      ";***>>> v7Config: Close OK.\r\n";
  ASSERT_GE(req.size(), tail.size());
  EXPECT_EQ(req.substr(req.size() - tail.size()), tail);
}

TEST_F(ConfigRun, QuietCloseWritesNothingAboutUnrequestedVariables) {
  WriteFile(InCwd("korval.cfg"), "Foo := 1\n");
  const RunResult r = Run({"/?"});
  EXPECT_EQ(r.err.find("v7Config"), std::string::npos) << r.err;
  EXPECT_EQ(Requests().find("FOO"), std::string::npos);
}

TEST_F(ConfigRun, BadValuesAreAllReportedThenTheRunEnds) {
  WriteFile(InCwd("korval.cfg"), "ModulDebug := 1\nGeizhalsNach := x\n");
  const RunResult r = Run();
  const size_t boolean = Pos(r.err, ">>> v7Config: <ModulDebug>: Typ BOOLEAN angefordert.\n");
  const size_t word = Pos(r.err, ">>> v7Config: <GeizhalsNach>: Typ WORD angefordert.\n");
  const size_t fatal =
      Pos(r.err, ">>> v7Config: Fataler Fehler im .CFG-File aufgetreten. Programm bricht ab.\n");
  EXPECT_LT(boolean, word);
  EXPECT_LT(word, fatal);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("KORVAL V1.3"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");

  const std::string req = Requests();
  Pos(req,
      "ModulDebug := ;***>>> v7Config: <ModulDebug>: Typ BOOLEAN angefordert.\r\n; [FALSE]\r\n");
  const std::string last =
      ";***>>> v7Config: Fataler Fehler im .CFG-File aufgetreten. Programm bricht ab.\r\n";
  ASSERT_GE(req.size(), last.size());
  EXPECT_EQ(req.substr(req.size() - last.size()), last);
}

TEST_F(ConfigRun, LabelErrorShowsTheBellAndTheLineNumber) {
  std::string cfg;
  for (int i = 1; i <= 11; ++i) cfg += (i % 2 ? "; Kommentar\n" : "\n");
  cfg += ":= 5\nMaxUser 5\n";
  WriteFile(InCwd("korval.cfg"), cfg);
  const RunResult r = Run({"/?"});
  Pos(r.err,
      "\x07"
      "Fehler beim Lesen des Config-Files <korval.cfg>!\n"
      "Zeile Nr. 12 - Kein Label deklariert.\n"
      "Zeile: <:= 5>\n"
      "\x07"
      "Fehler beim Lesen des Config-Files <korval.cfg>!\n"
      "Zeile Nr. 13 - Kein Label deklariert.\n"
      "Zeile: <MaxUser 5>\n");
  // Warnings only: the run goes on to the help text.
  Pos(r.err, "Aufruf mit KORVAL");
  EXPECT_EQ(r.status, 0);
}

TEST_F(ConfigRun, BinaryConfigurationDoesNotCrash) {
  std::string cfg = std::string(100000, 'A') + "\n";
  cfg += "X := '" + std::string(100000, '\0') + "\n";
  cfg += "VolpPath := '\\VOLP\\'\n";
  // All byte values; 26 ends the text.
  for (int i = 0; i < 256; ++i) cfg.push_back(static_cast<char>(i));
  WriteFile(InCwd("korval.cfg"), cfg);
  const RunResult r = Run({"/?"});
  EXPECT_EQ(r.status, 0) << r.err;
  Pos(r.err, "Aufruf mit KORVAL");
}

}  // namespace
