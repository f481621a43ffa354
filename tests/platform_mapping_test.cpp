// Read-only file views through the moving window of mapped pages.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/mapping.h"
#include "tests/support/run.h"

namespace {

constexpr int64_t kMiB = 1024 * 1024;

// Bytes that differ from place to place, so that a view of the wrong place
// shows.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  std::mt19937 rng(3);
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

class MappedFileTest : public ::testing::Test {
 protected:
  // A file larger than two windows, so that views move the window forwards,
  // backwards and across window starts.
  void SetUp() override {
    bytes_ = Pattern(static_cast<size_t>(9 * kMiB + 123));
    path_ = dir_ / "MSG-ALLG.DAT";
    testsupport::WriteFile(path_, bytes_);
  }

  std::string Viewed(int64_t pos, size_t length) {
    const unsigned char* p = file_.View(pos, length);
    if (!p) return "<none>";
    return std::string(reinterpret_cast<const char*>(p), length);
  }

  testsupport::TempDir dir_;
  std::string path_;
  std::string bytes_;
  platform::MappedFile file_;
};

TEST_F(MappedFileTest, ViewsShowTheFileBytesWhereverTheyLie) {
  ASSERT_TRUE(file_.Open(path_, static_cast<int64_t>(bytes_.size())));
  const int64_t size = static_cast<int64_t>(bytes_.size());
  const struct {
    int64_t pos;
    size_t length;
  } views[] = {
      {0, 1},
      {100, 16383},
      {2 * kMiB - 10, 100},         // across a window start
      {4 * kMiB - 5000, 16383},     // across the end of the first window
      {8 * kMiB + 7, 4000},         // far ahead
      {3, 50},                      // back to the start
      {size - 16383, 16383},        // ends with the file
      {size - 1, 1},
      {6 * kMiB - 1, 2},
  };
  for (const auto& v : views) {
    ASSERT_EQ(Viewed(v.pos, v.length), bytes_.substr(static_cast<size_t>(v.pos), v.length))
        << "pos " << v.pos << " length " << v.length;
  }
  // Every text of a walk in file order, back to back.
  for (int64_t pos = 0; pos + 3000 <= size; pos += 2999)
    ASSERT_EQ(Viewed(pos, 3000), bytes_.substr(static_cast<size_t>(pos), 3000)) << pos;
}

TEST_F(MappedFileTest, ViewsOutsideTheFileGiveNothing) {
  ASSERT_TRUE(file_.Open(path_, static_cast<int64_t>(bytes_.size())));
  const int64_t size = static_cast<int64_t>(bytes_.size());
  const struct {
    int64_t pos;
    size_t length;
  } views[] = {{-1, 2}, {size - 1, 2}, {size, 1}, {size + 5000, 10}, {0, 0}, {5, SIZE_MAX}};
  for (const auto& v : views)
    EXPECT_EQ(file_.View(v.pos, v.length), nullptr) << "pos " << v.pos << " length " << v.length;
  // A refused view leaves later views intact.
  EXPECT_EQ(Viewed(10, 20), bytes_.substr(10, 20));
}

TEST_F(MappedFileTest, FilesThatCannotBeMappedAsExpectedAreRefused) {
  EXPECT_FALSE(file_.Open(path_, static_cast<int64_t>(bytes_.size()) - 1))
      << "a size other than the one the caller took means the file changed";
  EXPECT_FALSE(file_.Usable());
  EXPECT_EQ(file_.View(0, 1), nullptr);
  EXPECT_FALSE(file_.Open(dir_ / "MISSING.DAT", 0));
  EXPECT_FALSE(file_.Open(dir_.path(), 4096)) << "a directory";
  EXPECT_EQ(file_.View(0, 1), nullptr);

  ASSERT_TRUE(file_.Open(path_, static_cast<int64_t>(bytes_.size())));
  EXPECT_EQ(Viewed(1, 3), bytes_.substr(1, 3));
  file_.Close();
  EXPECT_EQ(file_.View(1, 3), nullptr);
}

TEST_F(MappedFileTest, PrefetchIsOnlyAHint) {
  ASSERT_TRUE(file_.Open(path_, static_cast<int64_t>(bytes_.size())));
  file_.Prefetch(0);  // nothing mapped yet
  ASSERT_EQ(Viewed(0, 10), bytes_.substr(0, 10));
  for (int64_t pos : {int64_t{-1}, int64_t{5}, 4 * kMiB - 1, 4 * kMiB, 9 * kMiB + 122, 20 * kMiB})
    file_.Prefetch(pos);
  EXPECT_EQ(Viewed(5, 10), bytes_.substr(5, 10));
}

}  // namespace
