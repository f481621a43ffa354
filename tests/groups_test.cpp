// The group list VGRUPPEN.DAT: public group, collisions, order, file sizes.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/module.h"
#include "framework/paths.h"
#include "groups/groups.h"
#include "runtime/exitchain.h"
#include "runtime/runtime.h"
#include "tests/support/run.h"
#include "util/text.h"

namespace {

// The console lines are compared as code page 437 bytes.
const bool kPlainBytes = [] { return setenv("LC_ALL", "C", 1) == 0; }();

struct GroupSpec {
  std::string name;
  uint16_t number = 0;
};

std::string GroupRecord(const GroupSpec& g) {
  std::string r(v7grplo::kGroupRecordSize, '\0');
  r[464] = static_cast<char>(g.name.size());
  r.replace(465, g.name.size(), g.name);
  r[507] = static_cast<char>(g.number & 0xFF);
  r[508] = static_cast<char>(g.number >> 8);
  return r;
}

std::string GroupFile(const std::vector<GroupSpec>& groups) {
  std::string bytes;
  for (const GroupSpec& g : groups) bytes += GroupRecord(g);
  return bytes;
}

class GroupList : public testing::Test {
 protected:
  void SetUp() override {
    framework::VolpPath = dir_.path() + "/";
    framework::OpenConsoleTexts();
  }
  void TearDown() override { v7grplo::ReleaseGroupList(); }

  void LoadQuietly(const std::string& bytes) {
    testsupport::WriteFile(dir_ / "VGRUPPEN.DAT", bytes);
    v7grplo::LoadGroupList();
  }

  // Loads the list from the bytes and returns what the console showed.
  std::string Load(const std::string& bytes) {
    EXPECT_TRUE(kPlainBytes);
    testsupport::WriteFile(dir_ / "VGRUPPEN.DAT", bytes);
    testing::internal::CaptureStderr();
    v7grplo::LoadGroupList();
    return testing::internal::GetCapturedStderr();
  }

  testsupport::TempDir dir_;
};

TEST_F(GroupList, WithoutFileOnlyThePublicGroup) {
  testing::internal::CaptureStderr();
  v7grplo::LoadGroupList();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(v7grplo::HighestGroup(), 0);
  EXPECT_EQ(v7grplo::GroupName(0),
            "\x99"
            "FFENTLICH");
  const v7grplo::GroupEntry& pub = v7grplo::Group(0);
  EXPECT_EQ(text::TextOf(pub.NormName), "OEFFENTLICH");
  EXPECT_EQ(pub.AttributeWord, -1);
  // Offsets 373, 374, 378 and 380 are set, in entry order 373, 376, 370,
  // 372, 378, 374, 371, 379, 380, 381.
  const uint8_t expected[10] = {1, 0, 0, 0, 1, 1, 0, 0, 1, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pub.Attributes[i], expected[i]) << i;
  EXPECT_EQ(v7grplo::FindGroup("oeffentlich"), 0);
  EXPECT_EQ(v7grplo::FindGroup("Zeta"), -1);
}

TEST_F(GroupList, RecordFieldsAreCopiedInEntryOrder) {
  std::string record = GroupRecord({"Technik", 9999});
  record[11] = '\x34';
  record[12] = '\x82';
  const size_t offsets[10] = {373, 376, 370, 372, 378, 374, 371, 379, 380, 381};
  for (int i = 0; i < 10; ++i) record[offsets[i]] = static_cast<char>(10 + i);
  Load(record);
  const v7grplo::GroupEntry& g = v7grplo::Group(1);
  EXPECT_EQ(text::TextOf(g.Name), "Technik");
  EXPECT_EQ(g.AttributeWord, static_cast<int16_t>(0x8234));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(g.Attributes[i], 10 + i) << i;
  // A number outside 0..511 is kept as stored.
  EXPECT_EQ(g.Number, 9999);
}

TEST_F(GroupList, OrderFollowsTheComparisonForm) {
  Load(GroupFile({{"Zeta"}, {"Alpha"}, {"Mitte"}}));
  EXPECT_EQ(v7grplo::HighestGroup(), 3);
  std::vector<int16_t> order;
  for (int16_t p = 0; p <= 3; ++p) order.push_back(v7grplo::GroupOrderAt(p));
  EXPECT_EQ(order, (std::vector<int16_t>{0, 2, 3, 1}));
  EXPECT_EQ(v7grplo::FindGroup("MITTE"), 3);
}

TEST_F(GroupList, CollisionLines) {
  const std::string ae30(30, '\x8E');  // 30 x "Ä": comparison form of 60 characters
  struct Case {
    std::vector<std::string> names;
    std::string lines;
  };
  const std::vector<Case> cases = {
      {{"\x99"
        "ffentlich"},
       "Argh! Gruppenname doppelt: \x99"
       "ffentlich\x07\n"},
      {{"oeffentlich"}, "Argh! Gruppenname doppelt: oeffentlich\x07\n"},
      {{"OEFFENTLICH"}, "Argh! Gruppenname doppelt: OEFFENTLICH\x07\n"},
      {{"EX-\x99"
        "ffentlich"},
       ""},
      {{"B\x94rse", "boerse"}, "Argh! Gruppenname doppelt: boerse\x07\n"},
      {{"X", "x", "X"}, "Argh! Gruppenname doppelt: x\x07\nArgh! Gruppenname doppelt: X\x07\n"},
      // "EX-" names are not tested, in any case, but can be hit later.
      {{"EX-Alt", "ex-alt", "Ex-ALT"}, ""},
      {{"EX-Alt", "EX.Alt"}, "Argh! Gruppenname doppelt: EX.Alt\x07\n"},
      {{"", ""}, ""},
      {{ae30, ae30}, ""},
  };
  for (const Case& c : cases) {
    std::vector<GroupSpec> groups;
    for (const std::string& n : c.names) groups.push_back({n});
    EXPECT_EQ(Load(GroupFile(groups)), c.lines) << c.names.back();
    // Colliding records are stored all the same.
    EXPECT_EQ(v7grplo::HighestGroup(), static_cast<int16_t>(c.names.size()));
    v7grplo::ReleaseGroupList();
  }
}

TEST_F(GroupList, FileOf511RecordsIsReadWholeAndMoreAreIgnored) {
  std::vector<GroupSpec> groups;
  for (int i = 1; i <= 600; ++i) {
    std::string name = "G";
    name += std::to_string(i);
    groups.push_back({name, static_cast<uint16_t>(i)});
  }
  Load(GroupFile(std::vector<GroupSpec>(groups.begin(), groups.begin() + 511)));
  EXPECT_EQ(v7grplo::HighestGroup(), 511);
  EXPECT_EQ(v7grplo::GroupName(511), "G511");
  v7grplo::ReleaseGroupList();

  Load(GroupFile(groups));
  EXPECT_EQ(v7grplo::HighestGroup(), 511);
  EXPECT_EQ(v7grplo::FindGroup("G512"), -1);
}

TEST_F(GroupList, EmptyOrPartialFileEndsTheRunWith100) {
  for (size_t size : {size_t{0}, size_t{100}, size_t{600}}) {
    std::string bytes = GroupFile({{"Eins"}, {"Zwei"}}).substr(0, size);
    EXPECT_EXIT(
        {
          framework::InstallExitStep(&v7grplo::ReleaseGroupList);
          LoadQuietly(bytes);
        },
        testing::ExitedWithCode(100), "")
        << size;
  }
}

}  // namespace
