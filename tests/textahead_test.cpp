// The walk's read-ahead in process, on a box of several jobs: the headers it
// prepares are the ones the walk reads itself (and the names made with them
// those of that header), a stop from another thread
// in the middle of a walk leaves the walk whole, and an end of the run
// stops the workers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "analysis/textahead.h"
#include "framework/paths.h"
#include "msgbase/header.h"
#include "msgbase/v7disk.h"
#include "results/model.h"
#include "runtime/runtime.h"
#include "tests/support/run.h"
#include "tools/boxbuilder/boxbuilder.h"

namespace {

using korval::MsgHeader;
using korval::TextAhead;

constexpr size_t kEntries = 3000;  // about six jobs

bool Every(const v7disk::ParEntry&) { return true; }
bool EvenNumbers(const v7disk::ParEntry& e) { return e.MsgNo % 2 == 0; }

// Names as a walk would keep them: the addressee as the box, the writer,
// and as the flag whether the writer names a box.
bool NamesABox(const MsgHeader& header) { return header.Von.find('@') != std::string::npos; }

void AddresseeAndWriter(const MsgHeader& header, TextAhead::TextNames& names) {
  names.Box = header.An;
  names.Writer = header.Von;
  names.FromVolpNet = NamesABox(header);
}

bool SameHeader(const MsgHeader& a, const MsgHeader& b) {
  return a.Von == b.Von && a.An == b.An && a.Mid == b.Mid && a.Rid == b.Rid && a.Box == b.Box &&
         a.Name == b.Name && a.Wg == b.Wg && a.Gate == b.Gate && a.Mime == b.Mime &&
         a.Abs == b.Abs && a.FUp == b.FUp && a.Antw == b.Antw && a.WrittenDay == b.WrittenDay &&
         a.WrittenMinute == b.WrittenMinute;
}

class TextAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    boxbuilder::WriteBox(boxbuilder::RandomBox(11, kEntries, boxbuilder::DayNumberOf(2024, 3, 15)),
                         dir_.path());
    framework::MittAllgPath = dir_.path() + "/VOLP/";
  }
  void TearDown() override { v7disk::ClosePar(); }

  struct Counts {
    int valid = 0;
    int prepared = 0;
    int leading = 0;  // wanted texts not prepared before the first prepared one
    int gaps = 0;     // wanted texts not prepared after it
    int wrong = 0;
    int named = 0;      // prepared headers that came with names
    int wrongName = 0;  // names not those of the walk's own header
  };

  // Walks the public base, taking every valid entry's header from ahead
  // and checking it against the text as the walk reads it; stopAt > 0
  // calls stop once that many entries were walked.
  template <typename Stop>
  Counts Walk(TextAhead& ahead, TextAhead::TextWanted wanted, int stopAt, Stop stop) {
    Counts c;
    MsgHeader own;
    for (v7disk::ParEntry* e = v7disk::GetParDir('A', 'D', -1); e; e = v7disk::NextPar()) {
      if (c.valid == stopAt) stop();
      if (!v7disk::ParValid(e)) continue;
      ++c.valid;
      v7disk::CheckText(e);
      const TextAhead::TextNames* names = nullptr;
      const MsgHeader* prepared = ahead.Take(e, &names);
      if (prepared == nullptr) {
        EXPECT_EQ(names, nullptr) << e->MsgNo;
        if (wanted(*e)) ++(c.prepared == 0 ? c.leading : c.gaps);
        continue;
      }
      EXPECT_TRUE(wanted(*e)) << e->MsgNo;
      ++c.prepared;
      const v7disk::TextSpan text = v7disk::GetText(e);
      const unsigned char* pos = text.begin;
      korval::ReadHeader(pos, text.end, own);
      if (!SameHeader(*prepared, own)) ++c.wrong;
      if (names == nullptr) continue;
      ++c.named;
      if (names->Box != results::Name(own.An) || names->Writer != results::Name(own.Von) ||
          names->FromVolpNet != NamesABox(own))
        ++c.wrongName;
    }
    return c;
  }

  testsupport::TempDir dir_;
};

// On two cores and on all (0), begun before the walk or at its first
// take: on two the worker makes the slots while the walk reads its first
// texts in place itself.
TEST_F(TextAheadTest, PreparesTheHeadersTheWalkReads) {
  struct Case {
    TextAhead::TextWanted wanted;
    const char* name;
  } cases[] = {{&Every, "every entry"}, {&EvenNumbers, "even message numbers"}};
  for (const int cores : {2, 0}) {
    for (const bool begun : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (cores == 2 ? ", two cores" : ", all cores") +
                     (begun ? ", begun ahead" : ""));
        const testsupport::Cores taken(cores);
        v7disk::ResPar('A');
        TextAhead ahead(c.wanted);
        if (begun) ahead.Begin();
        const Counts n = Walk(ahead, c.wanted, 0, [] {});
        ASSERT_GT(n.valid, 2000);
        // The walk runs the jobs no worker took: on all cores every wanted
        // text is prepared. On two cores the walk reads the texts it needs in
        // place while the worker makes the slots (how many depends on when
        // the worker runs), and takes prepared ones from then on.
        const int bound = c.wanted == &Every ? n.valid - 1 : n.valid / 3;
        if (cores == 0) {
          EXPECT_GT(n.prepared, bound);
        }
        EXPECT_GT(n.prepared, 0);
        EXPECT_GT(n.prepared + n.leading + n.gaps, bound);
        EXPECT_EQ(n.wrong, 0);
        EXPECT_EQ(n.named, 0);
      }
    }
  }
}

// With a naming function every prepared header comes with the names made
// from it, on whichever thread prepared it (also the walk's, in place).
TEST_F(TextAheadTest, MakesTheNamesOfEveryPreparedHeader) {
  for (const int cores : {2, 0}) {
    SCOPED_TRACE(cores == 2 ? "two cores" : "all cores");
    const testsupport::Cores taken(cores);
    v7disk::ResPar('A');
    TextAhead ahead(&Every, &AddresseeAndWriter);
    const Counts n = Walk(ahead, &Every, 0, [] {});
    ASSERT_GT(n.prepared, 2000);
    EXPECT_EQ(n.named, n.prepared);
    EXPECT_EQ(n.wrongName, 0);
    EXPECT_EQ(n.wrong, 0);
  }
}

// A stop from another thread while the walk takes its headers: the walk
// goes on with what was prepared and reads the rest itself.
TEST_F(TextAheadTest, StopFromAnotherThreadLeavesTheWalkWhole) {
  v7disk::ResPar('A');
  TextAhead ahead(&Every);
  std::thread stopper;
  const Counts n = Walk(ahead, &Every, 700, [&] { stopper = std::thread([&] { ahead.Stop(); }); });
  stopper.join();
  ahead.Stop();
  EXPECT_GT(n.valid, 2000);
  EXPECT_GT(n.prepared, 0);
  EXPECT_EQ(n.wrong, 0);
}

size_t Threads() {
  size_t threads = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)task;
    ++threads;
  }
  return threads;
}

// The process's threads before the walk. ThreadSanitizer starts a thread
// of its own with the first other one: one is started and ended first.
size_t threadsBefore = 0;

void CountThreadsBefore() {
  std::thread([] {}).join();
  threadsBefore = Threads();
}

// After the exit chain: the threads the walk left.
void CountThreadsAtExit() {
  std::fprintf(stderr, "workers left: %zu\n", Threads() - threadsBefore);
}

// The exit chain stops the workers of the read-ahead that lives when the
// run ends in the middle of the walk.
TEST_F(TextAheadTest, EndOfTheRunStopsTheWorkers) {
  for (int stopAt : {1, 600, 1500}) {
    EXPECT_EXIT(
        {
          CountThreadsBefore();
          std::atexit(&CountThreadsAtExit);
          v7disk::ResPar('A');
          TextAhead ahead(&Every);
          Walk(ahead, &Every, stopAt, [] { diag::EndRunWithError(5); });
        },
        testing::ExitedWithCode(5), "workers left: 0\n")
        << stopAt;
  }
}

}  // namespace
