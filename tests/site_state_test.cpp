// The site's state file as input: a state that a build wrote reads back
// to the same bytes; one cut short, with a byte changed, or with a changed
// byte behind a checksum made to fit, is refused or reads to a state that
// writes and reads again, never a crash.
#include <gtest/gtest.h>

#include <string>

#include "report/site_state.h"
#include "tests/support/run.h"

namespace {

std::string Seed() {
  return testsupport::ReadFile(std::string(KORVAL_SOURCE_DIR) +
                               "/tests/fuzz/corpus/site_state/small-site.state");
}

uint64_t Fnv(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

// The bytes with the checksum at their end made to fit them.
std::string Refitted(std::string bytes) {
  bytes.resize(bytes.size() - 8);
  const uint64_t sum = Fnv(bytes);
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(sum >> (8 * i)));
  return bytes;
}

TEST(SiteState, AWrittenStateReadsToTheSameBytes) {
  const std::string seed = Seed();
  site::SiteState state;
  ASSERT_TRUE(site::ReadState(seed, state));
  EXPECT_TRUE(state.Of[0].Present && state.Of[1].Present);
  EXPECT_FALSE(state.Of[0].Days.empty());
  EXPECT_FALSE(state.Of[0].Months.empty());
  EXPECT_EQ(site::WriteState(state), seed);
}

TEST(SiteState, ADamagedStateIsRefusedOrReadsAgain) {
  const std::string seed = Seed();
  const struct {
    const char* name;
    size_t step;
    std::string (*spoil)(const std::string& bytes, size_t at);
    bool refused;  // always, else refused or read to a state that reads again
  } cases[] = {
      {"cut short", 3, [](const std::string& b, size_t at) { return b.substr(0, at); }, true},
      {"a byte changed", 7,
       [](const std::string& b, size_t at) {
         std::string out = b;
         out[at] = static_cast<char>(out[at] ^ 0x41);
         return out;
       },
       true},
      {"a byte changed, the checksum refitted", 3,
       [](const std::string& b, size_t at) {
         std::string out = b;
         out[at] = static_cast<char>(out[at] ^ (1 << (at % 8)));
         return at + 8 < b.size() ? Refitted(out) : out;
       },
       false},
      {"cut short, the checksum refitted", 5,
       [](const std::string& b, size_t at) {
         return at >= 8 ? Refitted(b.substr(0, at)) : b.substr(0, at);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t refused = 0, tried = 0;
    for (size_t at = 0; at < seed.size(); at += c.step) {
      const std::string bytes = c.spoil(seed, at);
      site::SiteState state;
      ++tried;
      if (!site::ReadState(bytes, state)) {
        ++refused;
        continue;
      }
      EXPECT_FALSE(c.refused) << "at " << at;
      const std::string again = site::WriteState(state);
      site::SiteState reread;
      ASSERT_TRUE(site::ReadState(again, reread)) << "at " << at;
      EXPECT_EQ(site::WriteState(reread), again) << "at " << at;
    }
    // Most changes behind a refitted checksum are found by the checks of
    // counts, days and values too.
    EXPECT_GT(refused * 2, tried);
  }
}

}  // namespace
