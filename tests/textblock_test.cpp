// Message texts through the data file's read-ahead block: every text comes
// back byte for byte whatever the order of the calls, across block ends and
// across a change of base.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "framework/paths.h"
#include "msgbase/v7disk.h"
#include "tests/support/run.h"
#include "tools/boxbuilder/boxbuilder.h"

namespace {

struct Placed {
  int32_t pos;
  uint16_t len;
};

class TextBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework::MittAllgPath = dir_.path() + "/";
    framework::MittPersPath = dir_.path() + "/";
  }
  void TearDown() override { v7disk::ClosePar(); }

  // Writes base letter's .PAR and .DAT: one entry per text, texts back to
  // back from offset 0, each filled with bytes derived from its number and
  // the seed, so that texts of different files or positions differ.
  std::vector<std::string> WriteBase(char base, const std::vector<uint16_t>& lengths,
                                     unsigned seed) {
    std::string par, dat;
    std::vector<std::string> texts;
    for (size_t i = 0; i < lengths.size(); ++i) {
      std::string text(lengths[i], '\0');
      for (size_t k = 0; k < text.size(); ++k)
        text[k] = static_cast<char>('A' + (seed * 7 + i * 13 + k) % 26);
      boxbuilder::Entry e;
      e.msgNo = static_cast<uint16_t>(i + 1);
      par += boxbuilder::EncodeEntry(e, static_cast<uint16_t>(i + 1),
                                     static_cast<int32_t>(dat.size()), lengths[i]);
      dat += text;
      texts.push_back(text);
    }
    const std::string stem = dir_ / (base == 'A' ? "MSG-ALLG" : "MSG-PERS");
    testsupport::WriteFile(stem + ".PAR", par);
    testsupport::WriteFile(stem + ".DAT", dat);
    return texts;
  }

  // The entries of the open base in index order.
  static std::vector<v7disk::ParEntry> Entries(char base) {
    std::vector<v7disk::ParEntry> all;
    for (auto* e = v7disk::GetParDir(base, 'R', 1); e; e = v7disk::NextPar()) all.push_back(*e);
    return all;
  }

  static std::string TextOf(v7disk::ParEntry entry) {
    const unsigned char* t = v7disk::GetData(&entry);
    EXPECT_EQ(t[entry.DataLen], v7disk::kEndMark);
    return std::string(reinterpret_cast<const char*>(t), entry.DataLen);
  }

  testsupport::TempDir dir_;
};

// Lengths that make texts end exactly at, straddle and start after the
// ends of 128 KiB blocks, with empty and maximal texts among them.
std::vector<uint16_t> MixedLengths() {
  std::vector<uint16_t> lengths;
  std::mt19937 rng(7);
  for (int i = 0; i < 400; ++i) lengths.push_back(static_cast<uint16_t>(200 + rng() % 2800));
  lengths[5] = 0;
  lengths[17] = 16383;
  lengths[18] = 16383;
  lengths.push_back(1);
  return lengths;
}

TEST_F(TextBlockTest, EveryOrderOfCallsGivesEachTextWhole) {
  const std::vector<std::string> texts = WriteBase('A', MixedLengths(), 1);
  v7disk::ResPar('A');
  const std::vector<v7disk::ParEntry> entries = Entries('A');
  ASSERT_EQ(entries.size(), texts.size());

  std::vector<size_t> forward(entries.size());
  for (size_t i = 0; i < forward.size(); ++i) forward[i] = i;
  std::vector<size_t> backward(forward.rbegin(), forward.rend());
  std::vector<size_t> shuffled = forward;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
  std::vector<size_t> everyThird;
  for (size_t i = 0; i < forward.size(); i += 3) everyThird.push_back(i);

  const struct {
    const char* name;
    const std::vector<size_t>& order;
  } orders[] = {{"forward", forward},
                {"backward", backward},
                {"shuffled", shuffled},
                {"every third", everyThird}};
  for (const auto& o : orders) {
    for (size_t i : o.order) ASSERT_EQ(TextOf(entries[i]), texts[i]) << o.name << ", text " << i;
  }
}

TEST_F(TextBlockTest, TextAtTheVeryEndOfTheFile) {
  // A first text that fills most of a block, then one that ends the file.
  const std::vector<std::string> texts =
      WriteBase('A', {16383, 16383, 16383, 16383, 16383, 16383, 16383, 16383, 900}, 2);
  v7disk::ResPar('A');
  const std::vector<v7disk::ParEntry> entries = Entries('A');
  EXPECT_EQ(TextOf(entries[8]), texts[8]);
  EXPECT_EQ(TextOf(entries[0]), texts[0]);
  EXPECT_EQ(TextOf(entries[7]), texts[7]);
  EXPECT_EQ(TextOf(entries[8]), texts[8]);
}

TEST_F(TextBlockTest, ChangingTheBaseNeverServesTheOtherFilesBytes) {
  // Same places, different bytes in the two data files.
  const std::vector<uint16_t> lengths(50, 1500);
  const std::vector<std::string> pub = WriteBase('A', lengths, 3);
  const std::vector<std::string> pers = WriteBase('P', lengths, 4);
  ASSERT_NE(pub[0], pers[0]);

  v7disk::ResPar('A');
  std::vector<v7disk::ParEntry> entries = Entries('A');
  EXPECT_EQ(TextOf(entries[0]), pub[0]);
  v7disk::ResPar('P');
  entries = Entries('P');
  EXPECT_EQ(TextOf(entries[1]), pers[1]);
  EXPECT_EQ(TextOf(entries[0]), pers[0]);
  v7disk::ResPar('A');
  entries = Entries('A');
  EXPECT_EQ(TextOf(entries[1]), pub[1]);
  // A rewind of the same base keeps serving that base's texts.
  v7disk::ResPar('A');
  EXPECT_EQ(TextOf(entries[2]), pub[2]);
}

}  // namespace
