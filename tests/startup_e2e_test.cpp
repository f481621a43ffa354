// The module starts of the real program, seen from outside: memory line,
// request file, module log, configuration failure, fatal error report,
// memory image and group collisions. "/?" ends each run before analysis.
#include <sys/stat.h>

#include <regex.h>

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run.h"

namespace {

using testsupport::RunKorval;
using testsupport::RunResult;

const testsupport::EnvList kEnv = {{"KORVAL_NOW", "2024-05-06T10:00"}};
const char kBanner[] = "KORVAL V1.3 - LaufzeitKontrolle - Hilfe mit /?\n";
const char kBannerPattern[] = "KORVAL V1\\.3 - LaufzeitKontrolle - Hilfe mit /\\?\n";

// An extended regular expression searched in text; groups receives the
// subexpressions of the match.
bool Search(const std::string& text, const std::string& pattern,
            std::vector<std::string>* groups = nullptr) {
  regex_t re;
  if (regcomp(&re, pattern.c_str(), REG_EXTENDED) != 0) return false;
  regmatch_t m[8];
  const bool found = regexec(&re, text.c_str(), 8, m, 0) == 0;
  if (found && groups != nullptr) {
    groups->clear();
    for (const regmatch_t& g : m) {
      groups->push_back(g.rm_so < 0 ? "" : text.substr(g.rm_so, g.rm_eo - g.rm_so));
    }
  }
  regfree(&re);
  return found;
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

std::string GroupRecord(const std::string& name) {
  std::string r(512, '\0');
  r[464] = static_cast<char>(name.size());
  r.replace(465, name.size(), name);
  return r;
}

class Startup : public testing::Test {
 protected:
  void SetUp() override { WriteConfig(""); }

  void WriteConfig(const std::string& extra) {
    testsupport::WriteFile(dir_ / "korval.cfg",
                           "VolpPath := '" + dir_.path() + "/VOLP/'\r\n" + extra);
  }
  void WriteBoxFile(const std::string& name, const std::string& bytes) {
    testsupport::WriteFile(dir_ / ("VOLP/" + name), bytes);
  }
  RunResult Run() { return RunKorval(dir_.path(), {"/?"}, kEnv); }

  testsupport::TempDir dir_;
};

TEST_F(Startup, MemoryLineThenBanner) {
  const RunResult r = Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Search(
      r.err,
      std::string("^Mem: [0-9]+ available, 0 for Overlay, 0 Probation Area\n") + kBannerPattern))
      << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(Startup, RequestFileListsEveryRequestInOrder) {
  ASSERT_EQ(Run().status, 0);
  const std::string golden =
      testsupport::ReadFile(std::string(KORVAL_SOURCE_DIR) + "/tests/golden/startup.Req");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(testsupport::ReadFile(dir_ / "korval.Req"), ReplaceAll(golden, "@TMP@", dir_.path()));
  // The path settings name directories that do not exist: none is created.
  struct stat st {};
  EXPECT_NE(stat((dir_ / "VOLP").c_str(), &st), 0);
}

TEST_F(Startup, ModuleLogShowsSixModulesInStartOrder) {
  WriteConfig("ModulDebug := TRUE\r\n");
  const RunResult r = Run();
  EXPECT_EQ(r.status, 0);
  // 10:00 is 36000 s after midnight, about 655434 ticks; the clock stands
  // still under KORVAL_NOW, so every later start shows 0.
  const std::string log(
      "^Init module v7time at 6554[0-9]{2}\n"
      "Init module v7video at 0\n"
      "Init module v7disk at 0\n"
      "Init module vnDef at 0\n"
      "Mem: [0-9]+ available, 0 for Overlay, 0 Probation Area\n"
      "Init module v7utilg at 0\n"
      "Init module v7grplo at 0\n" +
      std::string(kBannerPattern));
  EXPECT_TRUE(Search(r.err, log)) << r.err;
}

TEST_F(Startup, BadModulDebugEndsTheRunAtTheClose) {
  WriteConfig("ModulDebug := 1\r\n");
  const RunResult r = Run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(">>> v7Config: <ModulDebug>: Typ BOOLEAN angefordert.\n"), std::string::npos)
      << r.err;
  EXPECT_NE(
      r.err.find(">>> v7Config: Fataler Fehler im .CFG-File aufgetreten. Programm bricht ab."),
      std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("KORVAL V1.3"), std::string::npos);
  EXPECT_EQ(r.err.find("Init module"), std::string::npos);
  EXPECT_NE(testsupport::ReadFile(dir_ / "korval.Req")
                .find("ModulDebug := ;***>>> v7Config: <ModulDebug>: Typ BOOLEAN angefordert.\r\n"
                      "; [FALSE]\r\n"),
            std::string::npos);
}

TEST_F(Startup, PartialGroupFileGivesTheFatalErrorReport) {
  for (bool dump : {false, true}) {
    WriteConfig(dump ? "DumpCore := TRUE\r\n" : "");
    WriteBoxFile("VGRUPPEN.DAT", std::string(100, 'x'));
    const RunResult r = Run();
    EXPECT_EQ(r.status, 100);
    const std::string report(
        "\n\n\\*\\* Grober Schnitzer - Util \\*\\*\n\n\n"
        "Kern-Fehler #100 bei ([0-9a-f]{4}):([0-9a-f]{4})\n\n"
        "Traceback:\n([0-9a-f]{4}:[0-9a-f]{4} )+\\* DOS \\*\n\n"
        "Programm beendet!\n\n$");
    std::vector<std::string> m;
    ASSERT_TRUE(Search(r.err, report, &m)) << r.err;
    EXPECT_EQ(r.err.find("KORVAL V1.3"), std::string::npos);
    // The final notice carries the same address in upper case.
    std::string address = m[1] + ":" + m[2];
    for (char& c : address) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(r.out, "Runtime error 100 at " + address + ".\n");

    struct stat st {};
    const bool dumped = stat((dir_ / "VOLP/Core.Dmp").c_str(), &st) == 0;
    EXPECT_EQ(dumped, dump);
    if (dumped) {
      EXPECT_EQ(st.st_size, 1048576);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
  }
}

TEST_F(Startup, DuplicateGroupNameIsReportedAndTheRunGoesOn) {
  WriteBoxFile("VGRUPPEN.DAT", GroupRecord("B\x94rse") + GroupRecord("boerse"));
  const RunResult r = Run();
  EXPECT_EQ(r.status, 0);
  const std::string line = "Argh! Gruppenname doppelt: boerse\x07\n";
  const size_t at = r.err.find(line);
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Argh!", at + 1), std::string::npos);
  EXPECT_NE(r.err.find(kBanner, at), std::string::npos);
}

}  // namespace
