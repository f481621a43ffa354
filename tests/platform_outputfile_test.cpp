// Requested output files: created or replaced as regular files, never
// through a symbolic link, never into a FIFO or device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "tests/support/run.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

TEST(OutputFile, CreatesAndReplacesWithMode0644) {
  TempDir dir;
  ASSERT_EQ(platform::WriteOutputFile(dir / "a.html", std::string(5000, 'x')), 0);
  ASSERT_EQ(platform::WriteOutputFile(dir / "a.html", "neu"), 0);
  EXPECT_EQ(ReadFile(dir / "a.html"), "neu");
  struct stat st;
  ASSERT_EQ(::stat((dir / "a.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(OutputFile, RefusesLinksFifosDevicesAndDirectories) {
  TempDir dir;
  testsupport::WriteFile(dir / "target", "bleibt");
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((dir / "dir").c_str(), 0755), 0);
  struct Case {
    std::string path;
    int error;
  };
  for (const Case& c :
       {Case{dir / "link", 5}, Case{dir / "dangling", 5}, Case{dir / "fifo", 5},
        Case{dir / "dir", 5}, Case{"/dev/null", 5}, Case{dir / "missing/a.html", 3}}) {
    EXPECT_EQ(platform::WriteOutputFile(c.path, "x"), c.error) << c.path;
    EXPECT_EQ(platform::LastFileError().code, c.error) << c.path;
  }
  EXPECT_EQ(ReadFile(dir / "target"), "bleibt");
  EXPECT_NE(::access((dir / "nowhere").c_str(), F_OK), 0);
}

}  // namespace
