// Exit chain, registries, console texts and VOLPVAR.DAT.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/module.h"
#include "framework/paths.h"
#include "platform/files.h"
#include "runtime/exitchain.h"
#include "runtime/runtime.h"
#include "tests/support/run.h"

namespace {

std::vector<char> ranSteps;
framework::ExitStep savedA = nullptr;
framework::ExitStep savedB = nullptr;
framework::ExitStep savedC = nullptr;

void StepA() {
  framework::ReinstateExitStep(savedA);
  ranSteps.push_back('A');
}
void StepB() {
  framework::ReinstateExitStep(savedB);
  ranSteps.push_back('B');
}
void StepC() {
  framework::ReinstateExitStep(savedC);
  ranSteps.push_back('C');
}

TEST(ExitChain, RunsStepsOnceInReverseOrderOfInstallation) {
  ranSteps.clear();
  savedA = framework::InstallExitStep(&StepA);
  savedB = framework::InstallExitStep(&StepB);
  savedC = framework::InstallExitStep(&StepC);
  EXPECT_EQ(savedB, &StepA);
  EXPECT_EQ(savedC, &StepB);
  framework::RunExitChain();
  EXPECT_EQ(ranSteps, (std::vector<char>{'C', 'B', 'A'}));
  EXPECT_EQ(framework::CurrentExitStep(), nullptr);
  framework::RunExitChain();
  EXPECT_EQ(ranSteps.size(), 3u);
}

void PrintCaptureStep() {
  const diag::RangeCheckRecord& c = diag::RangeCheckCapture();
  std::fprintf(stderr, "error %d capture %d %d %d\n", diag::ErrorNumber(), c.value, c.low, c.high);
}

TEST(RegistriesDeathTest, SixteenthFileAndEleventhTextEndTheRunWith201) {
  EXPECT_EXIT(
      {
        framework::InstallExitStep(&PrintCaptureStep);
        static platform::RecordFile files[16];
        for (platform::RecordFile& f : files) framework::RegisterFile(f, true);
      },
      testing::ExitedWithCode(201), "error 201 capture 16 1 15");
  EXPECT_EXIT(
      {
        framework::InstallExitStep(&PrintCaptureStep);
        static framework::TextVar texts[11];
        for (framework::TextVar& t : texts) framework::RegisterText(t, false);
      },
      testing::ExitedWithCode(201), "error 201 capture 11 1 10");
}

TEST(ConsoleTextDeathTest, WriteBeforeOpenOrAfterCloseIsError103) {
  EXPECT_EXIT(framework::ConsoleTextWriteLine("x"), testing::ExitedWithCode(103), "");
  EXPECT_EXIT(
      {
        framework::OpenConsoleTexts();
        framework::ModuleExit();
        framework::ConsoleTextWriteLine("x");
      },
      testing::ExitedWithCode(103), "");
}

std::string VolpVarBytes(size_t size, char mark, const std::string& name, int lengthByte = -1) {
  std::string bytes(200, '\0');
  bytes[62] = mark;
  bytes[63] = static_cast<char>(lengthByte >= 0 ? lengthByte : static_cast<int>(name.size()));
  bytes.replace(64, name.size(), name);
  return bytes.substr(0, size);
}

TEST(ReadVolpVar, TakesMarkAndNameFromTheFirstHundredBytes) {
  struct Case {
    const char* what;
    bool present;
    std::string bytes;
    char mark;
    std::string name;
  };
  const std::string longName(40, 'N');
  const std::vector<Case> cases = {
      {"missing file", false, "", '\0', ""},
      {"empty file", true, "", '\0', ""},
      {"63 bytes: mark only", true, VolpVarBytes(63, 'K', "Nord"), 'K', ""},
      // The record is zero-filled first, so the name's length still counts.
      {"66 bytes: name cut by the file", true, VolpVarBytes(66, 'K', "Nord"), 'K',
       std::string("No\0\0", 4)},
      {"100 bytes", true, VolpVarBytes(100, '#', " Box Nord "), '#', " Box Nord "},
      {"200 bytes", true, VolpVarBytes(200, 'z', "Mitte"), 'z', "Mitte"},
      {"length byte beyond the record", true, VolpVarBytes(200, 'q', longName, 200), 'q',
       std::string(36, 'N')},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    framework::VolpPath = dir.path() + "/";
    if (c.present) testsupport::WriteFile(dir / "VOLPVAR.DAT", c.bytes);
    framework::ReadVolpVar();
    EXPECT_EQ(framework::OwnBoxMark(), c.mark) << c.what;
    EXPECT_EQ(framework::OwnBoxName(), c.name) << c.what;
  }
}

TEST(ReadVolpVar, FindsTheFileIgnoringCase) {
  testsupport::TempDir dir;
  framework::VolpPath = dir.path() + "/";
  testsupport::WriteFile(dir / "volpvar.dat", VolpVarBytes(100, 'M', "Klein"));
  framework::ReadVolpVar();
  EXPECT_EQ(framework::OwnBoxMark(), 'M');
  EXPECT_EQ(framework::OwnBoxName(), "Klein");
}

}  // namespace
