// korval started in a current directory that no longer exists: nothing is
// taken to be the current directory (never the host root). Relative
// configuration candidates are absent, paths relative to it cannot be
// formed, and the request file is not written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/analysis_helpers.h"
#include "tests/sound_box.h"

namespace {

using testsupport::RunResult;
using testsupport::TempDir;

constexpr const char* kRequestLine =
    ">>> v7Config: Request-File <korval.Req> nicht geschrieben: Pfad nicht gefunden\n";
constexpr const char* kHostRequestFile = "/korval.Req";

// korval in a fresh directory below dir, which the child removes after
// entering it. It writes no request file at the host root.
RunResult RunRemoved(const std::string& dir, const std::vector<std::string>& args,
                     const testsupport::EnvList& env) {
  const bool hostFileBefore = std::filesystem::exists(kHostRequestFile);
  const std::string gone = dir + "/gone";
  std::filesystem::create_directory(gone);
  testsupport::EnvList all = {{"KORVAL_NOW", soundbox::kNow}};
  all.insert(all.end(), env.begin(), env.end());
  testsupport::RunSetup setup;
  setup.removeCwd = true;
  RunResult r = testsupport::RunProgramWith(KORVAL_BINARY, gone, args, all, setup);
  EXPECT_FALSE(std::filesystem::exists(gone));
  if (!hostFileBefore && std::filesystem::exists(kHostRequestFile)) {
    ADD_FAILURE() << kHostRequestFile << " written";
    std::filesystem::remove(kHostRequestFile);
  }
  return r;
}

// The console without the memory line (its figure changes from run to run).
std::string WithoutMemoryLine(const std::string& err) {
  std::string out;
  size_t from = 0;
  while (from < err.size()) {
    size_t end = err.find('\n', from);
    end = end == std::string::npos ? err.size() : end + 1;
    if (err.compare(from, 5, "Mem: ") != 0) out += err.substr(from, end - from);
    from = end;
  }
  return out;
}

// A run in the removed directory gives what a run in an empty directory
// gives, but for the request file: one console line names it as given, and
// nothing is written, at the host root neither.
TEST(RemovedCurrentDirectory, RunGoesOnWithoutRequestFile) {
  TempDir box;
  boxbuilder::WriteBox(soundbox::GoodBox(), box.path());
  const std::string volp = box.path() + "/VOLP";
  TempDir elsewhere;
  std::filesystem::copy_file(box / "korval.cfg", elsewhere / "V7COM.CFG");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    testsupport::EnvList env;
  } cases[] = {
      {"--box", {"--box=" + volp}, {}},
      {"--config", {"--config=" + box.path() + "/korval.cfg", "/P"}, {}},
      // The relative candidates are passed over; $VOLPCONFIG's is read.
      {"configuration in $VOLPCONFIG", {}, {{"VOLPCONFIG", elsewhere.path() + "/"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir cwd;
    testsupport::EnvList env = c.env;
    env.push_back({"KORVAL_NOW", soundbox::kNow});
    const RunResult expected = testsupport::RunProgram(KORVAL_BINARY, cwd.path(), c.args, env);
    ASSERT_EQ(expected.status, 0) << expected.err;
    ASSERT_TRUE(std::filesystem::exists(cwd / "korval.Req"));

    const RunResult r = RunRemoved(cwd.path(), c.args, c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected.out);
    std::string console = WithoutMemoryLine(r.err);
    const size_t line = console.find(kRequestLine);
    ASSERT_NE(line, std::string::npos) << r.err;
    console.erase(line, std::string(kRequestLine).size());
    EXPECT_EQ(console, WithoutMemoryLine(expected.err));
  }
}

// A path relative to the removed directory cannot be formed: message 5, as
// for an unmapped drive letter, and the configuration fails.
TEST(RemovedCurrentDirectory, RelativePathIsIllegal) {
  TempDir dir;
  testsupport::WriteFile(dir / "rel.cfg", "VolpPath := 'VOLP/'\r\n");
  const RunResult r = RunRemoved(dir.path(), {"--config=" + dir.path() + "/rel.cfg"}, {});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Fehler beim Lesen des Config-Files <" + dir.path() +
                       "/rel.cfg>!\n<VolpPath>: Illegaler Pfad.\nZeile: <'VOLP/'>\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(kRequestLine), std::string::npos) << r.err;
  EXPECT_NE(
      r.err.find(">>> v7Config: Fataler Fehler im .CFG-File aufgetreten. Programm bricht ab."),
      std::string::npos)
      << r.err;
}

}  // namespace
