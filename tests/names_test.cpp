// Names made on many threads at once: equal texts get one handle, whichever
// thread made it first and while the table grows; different texts get
// different handles, each reading as its text.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "results/model.h"

namespace {

using results::Name;

// Texts of one family, many more than the table's first size holds.
std::vector<std::string> Texts(const std::string& family, size_t count) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < count; ++i)
    texts.push_back(family + " " + std::to_string(i) + " @ B" + std::to_string(i % 7));
  return texts;
}

TEST(ResultNames, ManyThreadsGetOneHandlePerText) {
  constexpr size_t kThreads = 6;
  const std::vector<std::string> texts = Texts("Schreiber", 6000);
  // Each thread makes every name, starting at a different place, twice.
  std::vector<std::vector<const void*>> handles(kThreads, std::vector<const void*>(texts.size()));
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2; ++round)
        for (size_t k = 0; k < texts.size(); ++k) {
          const size_t i = (k + t * texts.size() / kThreads) % texts.size();
          const Name name(texts[i]);
          if (round == 1) {
            EXPECT_EQ(name.Handle(), handles[t][i]) << texts[i];
          }
          handles[t][i] = name.Handle();
        }
    });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < texts.size(); ++i) {
    const Name here(texts[i]);
    EXPECT_EQ(here.str(), texts[i]);
    for (size_t t = 0; t < kThreads; ++t) ASSERT_EQ(handles[t][i], here.Handle()) << texts[i];
  }
  // Different texts, different handles (the texts differ in their number).
  for (size_t i = 1; i < texts.size(); ++i) EXPECT_NE(handles[0][i], handles[0][i - 1]);
}

TEST(ResultNames, EmptyAndEqualTexts) {
  EXPECT_EQ(Name().Handle(), Name("").Handle());
  EXPECT_TRUE(Name(std::string()).empty());
  const std::string a = "Anna Berg @ HB3";
  EXPECT_EQ(Name(a).Handle(), Name(std::string_view(a)).Handle());
  EXPECT_NE(Name(a).Handle(), Name("Anna Berg @ HB4").Handle());
  EXPECT_EQ(Name(a).str(), a);
}

}  // namespace
