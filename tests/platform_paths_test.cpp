// The path model: drive letters, the current drive, "." and "..", and the
// case-insensitive lookup of existing entries.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "tests/support/run.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

void ClearDriveMappings() {
  for (char c = 'A'; c <= 'Z'; ++c) {
    unsetenv((std::string("VOLPDRIVE_") + c).c_str());
    unsetenv((std::string("volpdrive_") + static_cast<char>(c + 32)).c_str());
  }
}

// A box tree R/c/box (the current directory, on drive C = R/c) and R/d
// (drive D), with a few entries of mixed case.
class PathModel : public ::testing::Test {
 protected:
  void SetUp() override {
    root = RealPath(tmp.path());
    std::filesystem::create_directories(root + "/c/box/sub");
    std::filesystem::create_directories(root + "/c/VOLP");
    std::filesystem::create_directories(root + "/d");
    WriteFile(root + "/c/VOLP/volpvar.dat", "x");
    saved = std::filesystem::current_path();
    ClearDriveMappings();
    setenv("VOLPDRIVE_C", (root + "/c").c_str(), 1);
    setenv("VOLPDRIVE_D", (root + "/d").c_str(), 1);
    ASSERT_EQ(chdir((root + "/c/box").c_str()), 0);
  }
  void TearDown() override {
    std::filesystem::current_path(saved);
    ClearDriveMappings();
  }
  TempDir tmp;
  std::string root;
  std::filesystem::path saved;
};

TEST_F(PathModel, ExpandsEveryFormOfPathText) {
  struct Case {
    std::string text;
    std::string expected;  // relative to root when it starts with "@"
  };
  const Case cases[] = {
      {"C:\\VOLP\\", "@/c/VOLP/"},
      {"c:/volp", "@/c/volp"},
      {"C:\\", "@/c/"},
      {"\\VOLP\\", "@/c/VOLP/"},  // root of the current drive
      {"\\", "@/c/"},
      {"C:rest\\x.dat", "@/c/box/rest/x.dat"},  // the current directory lies on C
      {"D:rest", "@/d/rest"},                   // it does not lie on D
      {"d:", "@/d/"},
      {"C:", "@/c/box"},
      {"C:\\..\\..\\x", "@/c/x"},       // never above the drive's directory
      {"..\\..\\..\\up\\", "@/c/up/"},  // nor from the current directory
      {"\\..", "@/c/"},
      {"sub\\.\\file.txt", "@/c/box/sub/file.txt"},
      {"sub//x\\\\y", "@/c/box/sub/x/y"},
      {".", "@/c/box"},
      {"./", "@/c/box/"},
      {"sub/..", "@/c/box"},
      {"/", "/"},
      {"/../../x", "/x"},  // never above the host root
      {"/srv/box/./NET/", "/srv/box/NET/"},
      {"/srv\\box/", "/srv/box/"},
      {"/srv/Box/VOLPVAR.DAT", "/srv/Box/VOLPVAR.DAT"},  // case as written
  };
  for (const Case& c : cases) {
    const std::string expected = c.expected[0] == '@' ? root + c.expected.substr(1) : c.expected;
    EXPECT_EQ(platform::ExpandPath(c.text), std::optional<std::string>(expected)) << c.text;
  }
}

TEST_F(PathModel, FullPathExpandsToItself) {
  const std::string full = root + "/c/VOLP/NET/";
  EXPECT_EQ(platform::ExpandPath(full), full);
  EXPECT_EQ(platform::ExpandPath(*platform::ExpandPath("C:\\VOLP\\") + "NET/"), full);
}

TEST_F(PathModel, UnmappedDriveOrNulByteIsNoPath) {
  for (const std::string& text :
       {std::string("E:\\x"), std::string("e:x"), std::string("Z:"), std::string("a\0b", 3)}) {
    EXPECT_EQ(platform::ExpandPath(text), std::nullopt) << text;
  }
}

TEST_F(PathModel, DriveVariableIgnoresCase) {
  unsetenv("VOLPDRIVE_D");
  setenv("volpdrive_d", (root + "/d").c_str(), 1);
  EXPECT_EQ(platform::ExpandPath("D:\\x"), root + "/d/x");
}

TEST_F(PathModel, CurrentDriveIsTheDeepestMappingHoldingTheCurrentDirectory) {
  setenv("VOLPDRIVE_E", (root + "/c/box").c_str(), 1);
  EXPECT_EQ(platform::ExpandPath("\\x"), root + "/c/box/x");
  EXPECT_EQ(platform::ExpandPath("..\\y"), root + "/c/box/y");
  unsetenv("VOLPDRIVE_E");
  // Outside every mapped directory the current drive is the host root.
  ASSERT_EQ(chdir(root.c_str()), 0);
  EXPECT_EQ(platform::ExpandPath("\\VOLP\\"), "/VOLP/");
  EXPECT_EQ(platform::ExpandPath("C:rest"), root + "/c/rest");
  EXPECT_EQ(platform::CurrentDirectory(), root + "/");
}

// A current directory removed under the run is nothing, never the host
// root: paths relative to it cannot be formed, and it lies on no drive.
TEST_F(PathModel, RemovedCurrentDirectoryIsNoDirectory) {
  std::filesystem::create_directories(root + "/c/gone");
  ASSERT_EQ(chdir((root + "/c/gone").c_str()), 0);
  ASSERT_EQ(rmdir((root + "/c/gone").c_str()), 0);
  setenv("VOLPDRIVE_E", "relative/drive", 1);
  EXPECT_EQ(platform::CurrentDirectory(), std::nullopt);
  for (const char* relative : {"korval.cfg", "", ".", "..\\x", "sub/", "E:\\x", "E:x"})
    EXPECT_EQ(platform::ExpandPath(relative), std::nullopt) << relative;
  EXPECT_FALSE(platform::PathExists("korval.cfg"));
  EXPECT_EQ(platform::ExpandPath("/srv/box/"), "/srv/box/");
  EXPECT_EQ(platform::ExpandPath("\\VOLP\\"), "/VOLP/");
  EXPECT_EQ(platform::ExpandPath("C:rest"), root + "/c/rest");
  EXPECT_EQ(platform::ExpandPath("C:\\VOLP"), root + "/c/VOLP");
  unsetenv("VOLPDRIVE_E");
}

TEST_F(PathModel, ResolvesEachLevelIgnoringCase) {
  std::filesystem::create_directories(root + "/c/VOLP/DATA");
  std::filesystem::create_directories(root + "/c/VOLP/Data");
  std::filesystem::create_directories(root + "/c/VOLP/data");
  struct Case {
    std::string asked, found;
  };
  const Case cases[] = {
      {"/c/volp/VOLPVAR.DAT", "/c/VOLP/volpvar.dat"},
      {"/C/Volp/", "/c/VOLP/"},
      {"/c/VOLP/data", "/c/VOLP/data"},                  // an exact name wins
      {"/c/VOLP/dATA", "/c/VOLP/DATA"},                  // else the first in byte order
      {"/c/volp/Neu/File.TXT", "/c/VOLP/Neu/File.TXT"},  // missing levels as written
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::ResolvePath(root + c.asked), root + c.found) << c.asked;
  }
  EXPECT_EQ(platform::ResolvePath("/"), "/");
}

TEST_F(PathModel, PathExistsResolvesCase) {
  EXPECT_TRUE(platform::PathExists("C:\\VOLP\\VOLPVAR.DAT"));
  EXPECT_TRUE(platform::PathExists("\\volp"));
  EXPECT_TRUE(platform::PathExists("sub"));
  EXPECT_FALSE(platform::PathExists("C:\\VOLP\\VUSER.DAT"));
  EXPECT_FALSE(platform::PathExists("C:\\VOLP\\volpvar.dat\\x"));
  EXPECT_FALSE(platform::PathExists("E:\\VOLP"));
}

}  // namespace

namespace {

// Every path to a directory (a link to it, one through "..") gives its
// identity; the chain of a directory holds each directory above it, up to
// the root, and no other.
TEST(FileIdentity, OneDirectoryWhateverThePathAndTheChainAboveIt) {
  TempDir dir;
  const std::string deep = dir / "a/b/c";
  std::filesystem::create_directories(deep);
  std::filesystem::create_directory_symlink(dir / "a/b", dir / "link");
  const auto b = platform::IdentityOf(dir / "a/b");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(platform::IdentityOf(dir / "link"), b);
  EXPECT_EQ(platform::IdentityOf(dir / "a/b/c/.."), b);
  EXPECT_NE(platform::IdentityOf(dir / "a"), b);
  EXPECT_FALSE(platform::IdentityOf(dir / "missing").has_value());
  const std::vector<platform::FileIdentity> chain = platform::DirectoryChain(deep);
  const std::vector<std::string> above = {deep, dir / "a/b", dir / "a", dir.path(), "/"};
  for (const std::string& path : above)
    EXPECT_NE(std::find(chain.begin(), chain.end(), *platform::IdentityOf(path)), chain.end())
        << path;
  EXPECT_EQ(chain.front(), *platform::IdentityOf(deep));
  EXPECT_EQ(chain.back(), *platform::IdentityOf("/"));
  // Through the link the chain climbs from where the link leads.
  const std::vector<platform::FileIdentity> linked = platform::DirectoryChain(dir / "link/c");
  EXPECT_EQ(linked, std::vector<platform::FileIdentity>(chain.begin(), chain.end()));
  EXPECT_TRUE(platform::DirectoryChain(dir / "missing").empty());
}

TEST(FileIdentity, WriteAccessOfFilesAndDirectories) {
  TempDir dir;
  WriteFile(dir / "f", "x");
  EXPECT_EQ(platform::WriteAccessOf(dir / "f"), platform::WriteAccess::Allowed);
  EXPECT_EQ(platform::WriteAccessOf(dir.path()), platform::WriteAccess::Allowed);
  EXPECT_EQ(platform::WriteAccessOf(dir / "missing"), platform::WriteAccess::Missing);
  EXPECT_EQ(platform::WriteAccessOf(dir / "f/below"), platform::WriteAccess::Missing);
  chmod((dir / "f").c_str(), 0444);
  // Root may write whatever the mode; anyone else may not.
  EXPECT_EQ(platform::WriteAccessOf(dir / "f"),
            geteuid() == 0 ? platform::WriteAccess::Allowed : platform::WriteAccess::Denied);
}

}  // namespace
