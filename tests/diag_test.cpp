// Fatal error report, I/O error line, memory image, screen status stack
// (the run's end itself and the range check: tests/runtime_test.cpp).
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diag/fatal.h"
#include "diag/ioerror.h"
#include "diag/v7utilg.h"
#include "framework/module.h"
#include "framework/paths.h"
#include "platform/files.h"
#include "platform/stackwalk.h"
#include "runtime/exitchain.h"
#include "runtime/runtime.h"
#include "screen/video.h"
#include "tests/support/run.h"

namespace {

TEST(FormatCodeAddress, FourLowerCaseHexDigitsEach) {
  EXPECT_EQ(diag::FormatCodeAddress(0x00000a3c), "0000:0a3c");
  EXPECT_EQ(diag::FormatCodeAddress(0x1234abcd), "1234:abcd");
  EXPECT_EQ(diag::FormatCodeAddress(0xffff0000), "ffff:0000");
}

TEST(ErrorTexts, ClassLabelAndMessageFollowTheNumber) {
  struct Case {
    int number;
    const char* label;
    const char* message;
  };
  const Case cases[] = {
      {-1, "Error in Error: ", ""},
      {0, "Error in Error: ", ""},
      {1, "DOS-Fehler #", ""},
      {2, "DOS-Fehler #", " - File nicht gefunden"},
      {3, "DOS-Fehler #", " - Pfad nicht gefunden"},
      {4, "DOS-Fehler #", " - Zu viele offene Files"},
      {5, "DOS-Fehler #", ""},
      {49, "DOS-Fehler #", ""},
      {50, "Error in Error: ", ""},
      {60, "Error in Error: ", ""},
      {79, "Error in Error: ", ""},
      {80, "Modem-Fehler #", " - Modem antwortet nicht"},
      {82, "Modem-Fehler #", " - Modem antwortet nicht"},
      {83, "Modem-Fehler #", " - X00.SYS nicht installiert"},
      {87, "Modem-Fehler #", " - X00.SYS nicht installiert"},
      {88, "VOLP-Fehler #", ""},
      {93, "VOLP-Fehler #", ""},
      {94, "VOLP-Fehler #", " - mehr als 64K Mitteilungen"},
      {99, "VOLP-Fehler #", ""},
      {100, "Kern-Fehler #", ""},
      {101, "Kern-Fehler #", " - Platte voll?"},
      {149, "Kern-Fehler #", ""},
      {150, "DOS-Fehler #", ""},
      {158, "DOS-Fehler #", " - Sector not found - FAT oder Platte kaputt!"},
      {162, "DOS-Fehler #", " - Sharing Violation/Network Error"},
      {199, "DOS-Fehler #", ""},
      {200, "Kern-Fehler #", ""},
      {203, "Kern-Fehler #", " - nicht genug Speicher frei"},
      {249, "Kern-Fehler #", ""},
      {250, "Error in Error: ", ""},
      {255, "Error in Error: ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diag::ErrorClassLabel(c.number), c.label) << c.number;
    EXPECT_EQ(diag::ErrorMessageText(c.number), c.message) << c.number;
  }
  EXPECT_EQ(diag::ErrorLineText(2, 0x0a3c), "DOS-Fehler #2 bei 0000:0a3c - File nicht gefunden");
  EXPECT_EQ(diag::ErrorLineText(60, 0x00120034), "Error in Error: 60 bei 0012:0034");
}

std::vector<void*> Addresses(size_t count) {
  std::vector<void*> result;
  for (size_t i = 0; i < count; ++i) {
    result.push_back(reinterpret_cast<void*>(platform::LoadAddress() + 0x10000 * (i + 1) + 0xab));
  }
  return result;
}

std::string Listed(size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += diag::FormatCodeAddress(0x10000 * (i + 1) + 0xab) + " ";
  return s;
}

TEST(Traceback, AddressesThenEndMark) {
  struct Case {
    size_t count;
    bool reachedMain;
    std::string expected;
  };
  const Case cases[] = {
      {0, true, "* DOS *"},
      {3, true, "0001:00ab 0002:00ab 0003:00ab * DOS *"},
      {19, true, Listed(19) + "* DOS *"},
      // The twentieth frame is the last the walk visits: main's frame
      // behind it is not reached any more.
      {20, true, Listed(20) + "..."},
      {25, false, Listed(20) + "..."},
      {4, false, Listed(4) + "..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diag::TracebackLineText(Addresses(c.count), c.reachedMain), c.expected) << c.count;
  }
}

TEST(IoErrorLine, RecordsTheFailureWithItsFile) {
  testsupport::TempDir dir;
  const std::string missing = dir / "VUSER.DAT";
  platform::RecordFile file;
  ASSERT_EQ(file.Open(missing, 1024, true), 2);

  EXPECT_FALSE(diag::CheckIo(2, "???"));
  EXPECT_EQ(diag::IoErrorLineText(), "I/O Error 2 [2 8 3 2 " + missing + "] File=???");

  // No pending error: the record stays as it was.
  EXPECT_TRUE(diag::CheckIo(0, "other"));
  EXPECT_EQ(diag::IoErrorLineText(), "I/O Error 2 [2 8 3 2 " + missing + "] File=???");

  // The number is the pending result, not the extended code.
  EXPECT_FALSE(diag::CheckIo(100, "x"));
  EXPECT_EQ(diag::IoErrorLineText(), "I/O Error 100 [2 8 3 2 " + missing + "] File=x");

  // A second failure replaces all fields; no detail text, no blank.
  platform::RecordFileError(5, "");
  EXPECT_FALSE(diag::CheckIo(5, "???"));
  EXPECT_EQ(diag::IoErrorLineText(), "I/O Error 5 [5 3 3 2] File=???");
}

TEST(IoErrorLineDeathTest, GoesToTheSecondTarget) {
  EXPECT_EXIT(
      {
        platform::RecordFileError(32, "/box/VGRUPPEN.DAT");
        diag::CheckIo(32, "???");
        framework::OpenConsoleTexts();
        diag::SetIoReportTargets(diag::IoTarget::Unopened, diag::IoTarget::ConsoleText);
        diag::ReportIoErrorUnless(true);
        diag::ReportIoErrorUnless(false);
        diag::EndRun(0);
      },
      testing::ExitedWithCode(0),
      "^I/O Error 32 \\[32 10 2 2 /box/VGRUPPEN.DAT\\] File=\\?\\?\\?\n$");
  // Nothing in the program writes to the first target, which is never open.
  EXPECT_EXIT(diag::WriteIoErrorLine(diag::IoTarget::Unopened), testing::ExitedWithCode(103), "");
}

void StartReport() {
  framework::OpenConsoleTexts();
  diag::SetIoReportTargets(diag::IoTarget::Unopened, diag::IoTarget::ConsoleText);
  diag::InstallFatalErrorReport();
}

const char kAddress[] = "[0-9a-f]{4}:[0-9a-f]{4}";

TEST(FatalErrorReportDeathTest, LinesOfTheReport) {
  struct Case {
    int number;
    std::string errorLines;
  };
  const Case cases[] = {
      {2,
       std::string("DOS-Fehler #2 bei ") + kAddress +
           " - File nicht gefunden - I/O Error 2 \\[2 8 3 2 /box/VUSER.DAT\\] File=\\?\\?\\?\n\n"},
      {5, std::string("DOS-Fehler #5 bei ") + kAddress +
              " - I/O Error 5 \\[2 8 3 2 /box/VUSER.DAT\\] File=\\?\\?\\?\n\n"},
      {158, std::string("DOS-Fehler #158 bei ") + kAddress +
                " - Sector not found - FAT oder Platte kaputt!\n"},
      {101, std::string("Kern-Fehler #101 bei ") + kAddress + " - Platte voll\\?\n"},
      {60, std::string("Error in Error: 60 bei ") + kAddress + "\n"},
      {94, std::string("VOLP-Fehler #94 bei ") + kAddress + " - mehr als 64K Mitteilungen\n"},
  };
  for (const Case& c : cases) {
    const std::string expected =
        "^\n\\*\\* Grober Schnitzer - Util \\*\\*\n\n\n" + c.errorLines +
        "\nTraceback:\n([0-9a-f]{4}:[0-9a-f]{4} )+(\\.\\.\\.|\\* DOS \\*)\n"
        "\nProgramm beendet!\n\n$";
    EXPECT_EXIT(
        {
          StartReport();
          platform::RecordFileError(2, "/box/VUSER.DAT");
          diag::EndRunWithError(c.number);
        },
        testing::ExitedWithCode(c.number), expected)
        << c.number;
  }
}

TEST(FatalErrorReportDeathTest, OrderlyEndPrintsNothingAndWritesNoDump) {
  testsupport::TempDir dir;
  EXPECT_EXIT(
      {
        framework::VolpPath = dir.path() + "/";
        v7utilg::UtilSettings.DumpCore = true;
        StartReport();
        diag::EndRun(0);
      },
      testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(
      {
        StartReport();
        diag::EndRun(255);
      },
      testing::ExitedWithCode(255), "^$");
  struct stat st {};
  EXPECT_NE(stat((dir / "Core.Dmp").c_str(), &st), 0);
}

TEST(FatalErrorReportDeathTest, FailingDumpEndsTheReportWithTheNewNumber) {
  EXPECT_EXIT(
      {
        framework::VolpPath = "/nonexistent-korval-dir/";
        v7utilg::UtilSettings.DumpCore = true;
        StartReport();
        diag::EndRunWithError(60);
      },
      testing::ExitedWithCode(3), "^$");
}

TEST(CoreDump, OneMebibyteWithTheLoadParagraphFirst) {
  testsupport::TempDir dir;
  framework::VolpPath = dir.path() + "/";
  diag::WriteCoreDump();
  const std::string image = testsupport::ReadFile(dir / "Core.Dmp");
  ASSERT_EQ(image.size(), 1048576u);
  const unsigned paragraph = (platform::LoadAddress() >> 4) & 0xFFFF;
  EXPECT_EQ(static_cast<unsigned char>(image[0]), paragraph & 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(image[1]), paragraph >> 8);
  // The load image starts with the ELF magic; the dump holds it from byte 2.
  EXPECT_EQ(image.substr(2, 2), "LF");
  struct stat st {};
  ASSERT_EQ(stat((dir / "Core.Dmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(StatusStack, OutermostEntryAndPairsOfPushAndDrop) {
  v7video::ResetStatusStack();
  EXPECT_EQ(v7video::StatusDepth(), 1);
  EXPECT_EQ(v7video::StatusTop(),
            "** ganz au\xE1"
            "en **");
  v7video::PushStatusText("ResPar-A");
  EXPECT_EQ(v7video::StatusDepth(), 2);
  EXPECT_EQ(v7video::StatusTop(), "ResPar-A");
  v7video::PushStatusText("a status text of more than twenty-six characters");
  EXPECT_EQ(v7video::StatusTop(), "a status text of more than");
  v7video::PopStatusText();
  v7video::PopStatusText();
  EXPECT_EQ(v7video::StatusDepth(), 1);
  EXPECT_EQ(v7video::StatusTop(),
            "** ganz au\xE1"
            "en **");
}

void PrintCaptureStep() {
  const diag::RangeCheckRecord& c = diag::RangeCheckCapture();
  std::fprintf(stderr, "[%s]\n", diag::ErrorMessageText(diag::ErrorNumber()).c_str());
  std::fprintf(stderr, "capture %d %d %d\n", c.value, c.low, c.high);
}

TEST(StatusStackDeathTest, PushOntoAFullStackIs201WithIndex11) {
  EXPECT_EXIT(
      {
        framework::InstallExitStep(&PrintCaptureStep);
        v7video::ResetStatusStack();
        for (int i = 0; i < 10; ++i) v7video::PushStatusText("x");
        std::fprintf(stderr, "depth %d\n", v7video::StatusDepth());
        v7video::PushStatusText("one too many");
      },
      testing::ExitedWithCode(201), "depth 11\n.*Range check: 11 <> 0\\.\\.10");
}

}  // namespace
