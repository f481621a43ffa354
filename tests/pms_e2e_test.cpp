// The personal-message analysis end to end: the real binary on built boxes.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/analysis_helpers.h"

namespace {

using analysistest::Dashes;
using analysistest::MakeEntry;
using analysistest::RunOnBox;
using analysistest::Title;
using analysistest::Today;
using boxbuilder::Box;
using boxbuilder::Entry;

// Both headings are compared byte for byte. The leading newline and the empty line after the
// column names are part of the program's output, so ListingOf and the tests can add listing lines
// directly behind this string.
constexpr const char* kListingHead =
    "\nId      Von                  Geschrieben  Eingetauscht Diff  Angekommen   Diff\n\n";

// A PM written here by user 1; arrival in the index when arrivalMinute >= 0.
Entry Pm(uint16_t msgNo, const std::string& von, int16_t wDay, int wMin, int16_t eDay, int eMin,
         int16_t aDay = 0, int aMin = -1) {
  // The fixed 'K' and user 1 make the entry pass the filter that
  // OnlyPmsWrittenHereByAUserAreEvaluated checks. Tests that need another origin, user or state
  // change the returned entry.
  Entry e = MakeEntry(msgNo, 'K', 1, von, wDay, wMin, eDay, eMin);
  // The marker for "no arrival" is -1 because minute 0 is a valid arrival at midnight. Without an
  // arrival the entry keeps what MakeEntry set, and the analysis has to look in the logs.
  if (aMin >= 0) {
    e.arrivalState = 'A';
    e.arrivalDay = aDay;
    e.arrivalMinute = static_cast<int16_t>(aMin);
  }
  return e;
}

// Written 10:15, exchanged 10:45, arrived 12:15, all today.
Box WorkedExampleBox() {
  Box box;
  // One status character stands for one user, so this list defines user 1, to whom Pm assigns its
  // messages.
  box.userStatus = {' '};
  box.personalBase.push_back(Pm(4711, "Hans Muster", Today(), 615, Today(), 645, Today(), 735));
  return box;
}

// The worked example plus a PM written 22:30 yesterday, exchanged 01:00 and
// arrived 02:30 today.
Box TwoPmBox() {
  Box box = WorkedExampleBox();
  // 1350 is 22:30 and 60 is 01:00, so writing and exchange lie on different days: 90 minutes to
  // midnight plus 60 make 150 minutes, 2.5 h. Arrival at minute 150 is 90 minutes after the
  // exchange, 4.0 h after writing.
  box.personalBase.push_back(
      Pm(4712, "Erika Beispiel", Today() - 1, 1350, Today(), 60, Today(), 150));
  return box;
}

// From minutes 615, 645 and 735: 30 minutes to the exchange give 0.5, 120 minutes to arrival give
// 2.0, and 90 minutes from exchange to arrival give 1.5. The first value has a space before its
// "h" and the other two have none; the exact comparison depends on that.
const std::string kWorkedMeans =
    "1 ausgewertete PMs der VOLP KORVAL ins VolpNet\n"
    "\n"
    "Mittl. Zeit vom Schreiben bis zum Tausch: 0.5 h\n"
    "                          bis zur Ankunft in der Ziel-VOLP: 2.0h\n"
    "            vom Tausch bis zur Ankunft in der Ziel-VOLP: 1.5h\n"
    "\n";

// The first table groups by hour of writing, the second by hour of exchange, so the second has no
// exchange column. 10:15 and 10:45 both fall into the 10:00 row. The count and a full 100.0% touch
// there as "1100.0%", because the percentage fills its five-character field. Rows without PMs show
// 0 and 0.0% but leave the times blank.
const std::string kWorkedTablesH1 =
    "Geschrieben   Anzahl   Tausch Ankunft   Geschrieben   Anzahl   Tausch Ankunft\n"
    "-----------------------------------------------------------------------------\n"
    "00:00-00:59   0  0.0%                   12:00-12:59   0  0.0%\n"
    "01:00-01:59   0  0.0%                   13:00-13:59   0  0.0%\n"
    "02:00-02:59   0  0.0%                   14:00-14:59   0  0.0%\n"
    "03:00-03:59   0  0.0%                   15:00-15:59   0  0.0%\n"
    "04:00-04:59   0  0.0%                   16:00-16:59   0  0.0%\n"
    "05:00-05:59   0  0.0%                   17:00-17:59   0  0.0%\n"
    "06:00-06:59   0  0.0%                   18:00-18:59   0  0.0%\n"
    "07:00-07:59   0  0.0%                   19:00-19:59   0  0.0%\n"
    "08:00-08:59   0  0.0%                   20:00-20:59   0  0.0%\n"
    "09:00-09:59   0  0.0%                   21:00-21:59   0  0.0%\n"
    "10:00-10:59   1100.0%   0.5h    2.0h    22:00-22:59   0  0.0%\n"
    "11:00-11:59   0  0.0%                   23:00-23:59   0  0.0%\n"
    "\n"
    "Getauscht     Anzahl   Ankunft          Getauscht     Anzahl   Ankunft\n"
    "---------------------------------------------------------------------\n"
    "00:00-00:59   0  0.0%                   12:00-12:59   0  0.0%\n"
    "01:00-01:59   0  0.0%                   13:00-13:59   0  0.0%\n"
    "02:00-02:59   0  0.0%                   14:00-14:59   0  0.0%\n"
    "03:00-03:59   0  0.0%                   15:00-15:59   0  0.0%\n"
    "04:00-04:59   0  0.0%                   16:00-16:59   0  0.0%\n"
    "05:00-05:59   0  0.0%                   17:00-17:59   0  0.0%\n"
    "06:00-06:59   0  0.0%                   18:00-18:59   0  0.0%\n"
    "07:00-07:59   0  0.0%                   19:00-19:59   0  0.0%\n"
    "08:00-08:59   0  0.0%                   20:00-20:59   0  0.0%\n"
    "09:00-09:59   0  0.0%                   21:00-21:59   0  0.0%\n"
    "10:00-10:59   1100.0%   1.5h            22:00-22:59   0  0.0%\n"
    "11:00-11:59   0  0.0%                   23:00-23:59   0  0.0%\n"
    "\n";

// Means over both PMs of TwoPmBox: (0.5 + 2.5) / 2 = 1.5 to the exchange, (2.0 + 4.0) / 2 = 3.0 to
// arrival, and 1.5 from exchange to arrival, since both took 90 minutes for that part.
const std::string kTwoPmMeans =
    "2 ausgewertete PMs der VOLP KORVAL ins VolpNet\n"
    "\n"
    "Mittl. Zeit vom Schreiben bis zum Tausch: 1.5 h\n"
    "                          bis zur Ankunft in der Ziel-VOLP: 3.0h\n"
    "            vom Tausch bis zur Ankunft in der Ziel-VOLP: 1.5h\n"
    "\n";

TEST(PmReport, WorkedExampleGivesExactReport) {
  // /P selects the personal messages; without it the program analyses the public ones. No /D is
  // given, so the title has to show the default of 7 days.
  auto r = RunOnBox(WorkedExampleBox(), {"/P"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Title(7) + "\n" + kWorkedMeans + kWorkedTablesH1);
  // Progress stays on the console: one log line-free scan, one walked entry.
  EXPECT_NE(r.err.find("NetLogInit     0\n"), std::string::npos) << r.err;
  // The counter is right-aligned in five characters after "MsgInit ", hence the run of spaces. The
  // number counts walked entries, which can be more than the evaluated ones.
  EXPECT_NE(r.err.find("MsgInit     1\n"), std::string::npos) << r.err;
}

TEST(PmReport, ListingPrecedesReport) {
  // /L puts the heading and one line per evaluated PM in front of the unchanged report, with an
  // empty line between listing and title. The listed differences are the single values from which
  // the means are made.
  auto r = RunOnBox(WorkedExampleBox(), {"/P", "/L"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kListingHead) +
                       "P 4711  Hans Muster          15.03 10:15  15.03 10:45   0.5  15.03 12:15"
                       "   1.5\n"
                       "\n" +
                       Title(7) + "\n" + kWorkedMeans + kWorkedTablesH1);
  // With the listing the walk counter is not shown.
  EXPECT_EQ(r.err.find("MsgInit     1"), std::string::npos) << r.err;
}

// The option is passed to the program and also serves as trace label. The expected tables are a
// std::string because they are joined at run time with the result of Dashes, which supplies the
// line end too.
struct BlockCase {
  const char* option;
  std::string tables;
};

TEST(PmReport, BlockTablesForFourAndSixHours) {
  // The row follows from hour / block size. With /H:4 the writing hours 10 and 22 give blocks 2
  // and 5, the exchange hours 10 and 1 give blocks 2 and 0. With /H:6 the writing blocks are 1 and
  // 3, the exchange blocks 1 and 0. Each filled row holds one of two PMs, hence 50.0%.
  const BlockCase cases[] = {
      {"/H:4", "Geschrieben   Anzahl   Tausch Ankunft   Geschrieben   Anzahl   Tausch Ankunft\n" +
                   Dashes(77) +
                   "00:00-03:59   0  0.0%                   12:00-15:59   0  0.0%\n"
                   "04:00-07:59   0  0.0%                   16:00-19:59   0  0.0%\n"
                   "08:00-11:59   1 50.0%   0.5h    2.0h    20:00-23:59   1 50.0%   2.5h    4.0h\n"
                   "\n"
                   "Getauscht     Anzahl   Ankunft          Getauscht     Anzahl   Ankunft\n" +
                   Dashes(69) +
                   "00:00-03:59   1 50.0%   1.5h            12:00-15:59   0  0.0%\n"
                   "04:00-07:59   0  0.0%                   16:00-19:59   0  0.0%\n"
                   "08:00-11:59   1 50.0%   1.5h            20:00-23:59   0  0.0%\n"
                   "\n"},
      {"/H:6", "Geschrieben   Anzahl   Tausch Ankunft   Geschrieben   Anzahl   Tausch Ankunft\n" +
                   Dashes(77) +
                   "00:00-05:59   0  0.0%                   12:00-17:59   0  0.0%\n"
                   "06:00-11:59   1 50.0%   0.5h    2.0h    18:00-23:59   1 50.0%   2.5h    4.0h\n"
                   "\n"
                   "Getauscht     Anzahl   Ankunft          Getauscht     Anzahl   Ankunft\n" +
                   Dashes(69) +
                   "00:00-05:59   1 50.0%   1.5h            12:00-17:59   0  0.0%\n"
                   "06:00-11:59   1 50.0%   1.5h            18:00-23:59   0  0.0%\n"
                   "\n"},
  };
  // The same means are expected for both options, because the block size changes the grouping in
  // the tables and not the averages above them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    auto r = RunOnBox(TwoPmBox(), {"/P", c.option});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Title(7) + "\n" + kTwoPmMeans + c.tables);
  }
}

// The listing lines of a run, without heading and trailing empty line.
std::string ListingOf(const testsupport::RunResult& r) {
  const std::string head = kListingHead;
  // A failed check here does not stop the helper, so the caller still gets a string to compare,
  // and the complete output is shown with the failure.
  EXPECT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
  // The title begins with the box name and follows an empty line. Searching for both newlines
  // avoids a hit on the box name inside a line, as in "PMs der VOLP KORVAL ins VolpNet".
  const size_t end = r.out.find("\n\nKORVAL ");
  // Without a title the whole output is returned, so the caller's comparison fails and shows what
  // the program printed.
  if (end == std::string::npos) return r.out;
  // The + 1 keeps the newline of the last listing line and drops the empty line. With no listing
  // lines the match starts on the heading's own last newline, at head.size() - 1, so the length
  // becomes 0 and the result is empty.
  return r.out.substr(head.size(), end + 1 - head.size());
}

TEST(PmAnalysis, ArrivalFromIndexFirstThenFromLog) {
  Box box;
  box.userStatus = {' '};
  const int16_t t = Today();
  // Index arrival 12:30; the log says 13:15 and must not be used.
  box.personalBase.push_back(Pm(100, "Index", t, 600, t, 630, t, 750));
  // Arrival only in the log, in VOLPNET.LOG and (later) in VNLOG.Mo.
  box.personalBase.push_back(Pm(101, "Log", t, 600, t, 630));
  // No arrival anywhere: not evaluated.
  box.personalBase.push_back(Pm(102, "Unknown", t, 600, t, 640));
  // Minute 795 is the 13:15 that must lose against the index. For PM 101, 660 is 11:00 and has to
  // win over the 15:00 in VNLOG.So and the 16:40 in VNLOG.Mo.
  box.logs["VOLPNET.LOG"] = {boxbuilder::ArrivalLogLine(100, "KORVAL", t, 795),
                             boxbuilder::ArrivalLogLine(101, "KORVAL", t, 660)};
  box.logs["VNLOG.So"] = {boxbuilder::ArrivalLogLine(101, "KORVAL", t, 900)};
  box.logs["VNLOG.Mo"] = {boxbuilder::ArrivalLogLine(101, "KORVAL", t, 1000)};
  auto r = RunOnBox(box, {"/P", "/L"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ListingOf(r),
            "P  100  Index                15.03 10:00  15.03 10:30   0.5  15.03 12:30   2.0\n"
            "P  101  Log                  15.03 10:00  15.03 10:30   0.5  15.03 11:00   0.5\n");
  EXPECT_NE(r.out.find("2 ausgewertete PMs"), std::string::npos);
  // All log lines count, including the one for PM 100 and the repeated ones for PM 101: 2 + 1 + 1
  // = 4.
  EXPECT_NE(r.err.find("NetLogInit     4\n"), std::string::npos) << r.err;
}

TEST(PmAnalysis, LogReadFromLogPathWhenConfigured) {
  testsupport::TempDir dir;
  Box box;
  box.userStatus = {' '};
  const int16_t t = Today();
  box.personalBase.push_back(Pm(200, "Hans", t, 600, t, 630));
  // This log goes into the box's own net directory and says 12:00. If LogPath were ignored, the
  // listing would show 12:00 and 1.5 h instead of 13:00 and 2.5 h.
  box.logs["VOLPNET.LOG"] = {boxbuilder::ArrivalLogLine(200, "KORVAL", t, 720)};
  box.configLines = {"LogPath := '" + dir.path() + "/LOGS/'"};
  boxbuilder::WriteBox(box, dir.path());
  // The configured directory holds a different arrival for the same PM.
  namespace fs = std::filesystem;
  fs::create_directories(dir / "LOGS");
  // A log file that is absent ends the run with error 2, as MissingLogFileEndsWithError2 shows, so
  // the configured directory needs the full set of names even though one file has content.
  for (const auto& name : boxbuilder::LogFileNames())
    testsupport::WriteFile(dir / ("LOGS/" + name), "");
  // This has to come after the loop, which writes the log files empty. The line end is added by
  // hand because ArrivalLogLine returns the bare line.
  testsupport::WriteFile(dir / "LOGS/VOLPNET.LOG",
                         boxbuilder::ArrivalLogLine(200, "KORVAL", t, 780) + "\r\n");
  // Run is used instead of RunOnBox because the directory was changed by hand after WriteBox.
  auto r = analysistest::Run(dir.path(), {"/P", "/L"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ListingOf(r),
            "P  200  Hans                 15.03 10:00  15.03 10:30   0.5  15.03 13:00   2.5\n");
}

// LogPath that names VolpPath in other ASCII case is VolpPath: the log is
// read from VOLP/NET/, not from VOLP/.
TEST(PmAnalysis, LogPathDifferingFromVolpPathInCaseOnlyReadsTheNetLog) {
  testsupport::TempDir dir;
  Box box;
  box.userStatus = {' '};
  const int16_t t = Today();
  box.personalBase.push_back(Pm(200, "Hans", t, 600, t, 630));
  box.logs["VOLPNET.LOG"] = {boxbuilder::ArrivalLogLine(200, "KORVAL", t, 720)};
  // WriteBox creates the directory as VOLP, so on a case-sensitive file system "volp" is not there
  // under this spelling. The run succeeds only if the path is recognised as VolpPath before a log
  // is opened.
  box.configLines = {"LogPath := '" + dir.path() + "/volp/'"};
  boxbuilder::WriteBox(box, dir.path());
  auto r = analysistest::Run(dir.path(), {"/P", "/L"});
  EXPECT_EQ(r.status, 0) << r.err;
  // 12:00 is minute 720 from the box's own log, 90 minutes after the exchange at 10:30.
  EXPECT_EQ(ListingOf(r),
            "P  200  Hans                 15.03 10:00  15.03 10:30   0.5  15.03 12:00   1.5\n");
}

TEST(PmAnalysis, OnlyPmsWrittenHereByAUserAreEvaluated) {
  Box box;
  box.userStatus = {' '};
  const int16_t t = Today();
  box.personalBase.push_back(Pm(1, "Ok", t, 600, t, 630, t, 660));
  // The four variants have the same complete and usable times as the first PM, so the one changed
  // field is what must keep each of them out: user number 0, a negative user number, foreign
  // origin, or state 'X'.
  Entry noUser = Pm(2, "NoUser", t, 600, t, 630, t, 660);
  noUser.userNo = 0;
  Entry negUser = Pm(3, "NegUser", t, 600, t, 630, t, 660);
  negUser.userNo = -4;
  Entry foreign = Pm(4, "Foreign", t, 600, t, 630, t, 660);
  foreign.origin = 'N';
  Entry deleted = Pm(5, "Deleted", t, 600, t, 630, t, 660);
  deleted.state = 'X';
  box.personalBase.insert(box.personalBase.end(), {noUser, negUser, foreign, deleted});
  auto r = RunOnBox(box, {"/P"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The leading newline ties the count to the start of the line; otherwise a wrong count such as
  // 11 would also match.
  EXPECT_NE(r.out.find("\n1 ausgewertete PMs"), std::string::npos) << r.out;
  // The deleted entry is not walked; the other four are.
  EXPECT_NE(r.err.find("MsgInit     4\n"), std::string::npos) << r.err;
}

TEST(PmAnalysis, DayWindow) {
  Box box;
  box.userStatus = {' '};
  const int16_t t = Today();
  box.personalBase.push_back(Pm(1, "Gestern", t - 1, 600, t - 1, 630, t - 1, 660));
  box.personalBase.push_back(Pm(2, "Heute", t, 600, t, 630, t, 660));
  // The field days is used only where the listing is empty, because that is the one case that
  // compares the title.
  struct Case {
    const char* option;
    int days;
    const char* listing;
  } cases[] = {
      {"/D:2", 2,
       "P    1  Gestern              14.03 10:00  14.03 10:30   0.5  14.03 11:00   0.5\n"
       "P    2  Heute                15.03 10:00  15.03 10:30   0.5  15.03 11:00   0.5\n"},
      {"/D:1", 1,
       "P    2  Heute                15.03 10:00  15.03 10:30   0.5  15.03 11:00   0.5\n"},
      {"/D:0", 0, ""},
      // A window that reaches back before every date covers the whole base.
      {"/D:32767", 32767,
       "P    1  Gestern              14.03 10:00  14.03 10:30   0.5  14.03 11:00   0.5\n"
       "P    2  Heute                15.03 10:00  15.03 10:30   0.5  15.03 11:00   0.5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    auto r = RunOnBox(box, {"/P", "/L", c.option});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ListingOf(r), c.listing);
    // With nothing to list, the output is checked in full: heading, empty line, title with the
    // requested number of days, and no means or tables.
    if (std::string(c.listing).empty()) {
      EXPECT_EQ(r.out, std::string(kListingHead) + "\n" + Title(c.days) + "\n");
    }
  }
  // Day 0 exactly (today + 1 days back) covers everything too.
  const std::string toDayZero = "/D:" + std::to_string(t + 1);
  // A window of N days starts on day t - N + 1: /D:1 starts today, /D:2 yesterday, and N = t + 1
  // on day 0.
  auto r = RunOnBox(box, {"/P", "/L", toDayZero});
  EXPECT_NE(r.out.find("\n2 ausgewertete PMs"), std::string::npos) << r.out;
}

TEST(PmAnalysis, RunTimesAreExactAndNeverNegative) {
  Box box;
  box.userStatus = {' '};
  const int16_t t = Today();
  // Exchanged 30 days after writing: 720 hours, beyond a 16-bit minute count.
  box.personalBase.push_back(Pm(1, "Lang", t - 30, 600, t, 600, t, 660));
  // Clock skew: exchange before writing, arrival before exchange.
  box.personalBase.push_back(Pm(2, "Schief", t, 700, t, 640, t, 630));
  // /D:1 still takes the PM written 30 days ago, so the window does not go by the writing date.
  auto r = RunOnBox(box, {"/P", "/L", "/D:1"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The skewed times are printed as they are stored, 11:40, 10:40 and 10:30; just the differences
  // are raised to 0.0.
  EXPECT_EQ(ListingOf(r),
            "P    1  Lang                 14.02 10:00  15.03 10:00 720.0  15.03 11:00   1.0\n"
            "P    2  Schief               15.03 11:40  15.03 10:40   0.0  15.03 10:30   0.0\n");
  // The skewed PM counts in the means with zero. To the exchange: (720 + 0) / 2 = 360.0. To
  // arrival: (721 + 0) / 2 = 360.5.
  EXPECT_NE(r.out.find("Mittl. Zeit vom Schreiben bis zum Tausch: 360.0 h\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("bis zur Ankunft in der Ziel-VOLP: 360.5h\n"), std::string::npos);
}

TEST(PmAnalysis, MessagesWithoutUsableTimesAreSkipped) {
  Box box;
  box.userStatus = {' '};
  const int16_t t = Today();
  box.personalBase.push_back(Pm(1, "Gut", t, 600, t, 630, t, 660));
  Entry noDate = Pm(2, "Ohne", t, 600, t, 630, t, 660);
  // The writing time is taken from the brackets in the VON line of the text, so replacing the text
  // removes it while the index times stay usable.
  noDate.text = "VON: Ohne Datum\rAN: ALLE\r\rHallo\r";
  Entry oldDate = Pm(3, "Alt", t, 600, t, 630, t, 660);
  // 01.01.80 is itself the first date that does not count; a writing time must lie after it.
  oldDate.text = "VON: Alt (Di, 01.01.80 10:00)\rAN: ALLE\r\rHallo\r";
  Entry badMinute = Pm(4, "Minute", t, 600, t, 630, t, 660);
  badMinute.text = "VON: Minute (Fr, 15.03.24 25:70)\rAN: ALLE\r\rHallo\r";
  // Here the text is good and the index is not: 1500 would be 25:00, past the last minute of a
  // day, 1439. The arrival at 1600 is out of range as well.
  Entry badExchange = Pm(5, "Tausch", t, 600, t, 1500, t, 1600);
  box.personalBase.insert(box.personalBase.end(), {noDate, oldDate, badMinute, badExchange});
  auto r = RunOnBox(box, {"/P", "/L"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ListingOf(r),
            "P    1  Gut                  15.03 10:00  15.03 10:30   0.5  15.03 11:00   0.5\n");
  EXPECT_NE(r.out.find("\n1 ausgewertete PMs"), std::string::npos);
  // They still count for the walk counter.
  auto plain = RunOnBox(box, {"/P"});
  // A second run without /L is needed because the listing suppresses this counter.
  EXPECT_NE(plain.err.find("MsgInit     5\n"), std::string::npos) << plain.err;
}

// An arrival day of 0, or at or before 01.01.80 (day 731, what an unreadable
// log date gives), is no arrival time: the PM is not evaluated but counts
// for the walk counter and, in the coverage, as one without a known arrival.
TEST(PmAnalysis, PmsWithoutUsableArrivalTimeAreSkipped) {
  Box box;
  box.userStatus = {' '};
  const int16_t t = Today();
  box.personalBase.push_back(Pm(1, "Gut", t, 600, t, 630, t, 660));
  for (uint16_t n = 2; n <= 4; ++n) {
    // n runs from 2 to 4, so PM 2 gets day 0, PM 3 day 731, which is the limit itself, and PM 4
    // day 500 below it. The state 'A' is set for all three, so the day alone must disqualify them.
    static constexpr int16_t kDays[] = {0, 731, 500};
    box.personalBase.push_back(Pm(n, "Ankunft", t, 600, t, 630, kDays[n - 2], 660));
  }
  box.personalBase.push_back(Pm(5, "Log", t, 600, t, 630));
  std::string line = boxbuilder::ArrivalLogLine(5, box.ownBoxName, t, 700);
  // Eight characters replace the eight of the date, so the columns behind it keep their positions
  // and the line still belongs to PM 5.
  line.replace(27, 8, "xx.yy.zz");
  box.logs["VOLPNET.LOG"] = {line};
  // The directory is kept in the test so that the two later runs can use the box that RunOnBox
  // writes here.
  testsupport::TempDir dir;
  auto r = RunOnBox(box, {"/P", "/L"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ListingOf(r),
            "P    1  Gut                  15.03 10:00  15.03 10:30   0.5  15.03 11:00   0.5\n");
  EXPECT_NE(r.out.find("\n1 ausgewertete PMs"), std::string::npos) << r.out;
  auto plain = analysistest::Run(dir.path(), {"/P"});
  EXPECT_NE(plain.err.find("MsgInit     5\n"), std::string::npos) << plain.err;
  auto stats = analysistest::Run(dir.path(), {"/P", "--stats"});
  const std::string reason = "  Ankunft unbekannt";
  // The label is filled up to column 40 and the number right-aligned in seven characters, so a
  // single digit has six spaces before it. The 4 stands for PMs 2 to 5: three with bad index days
  // and one with an unreadable log date.
  EXPECT_NE(stats.out.find("\n" + reason + std::string(40 - reason.size() + 6, ' ') + "4\n"),
            std::string::npos)
      << stats.out;
  // The text of such a PM is still read: one that is not there ends the run.
  box.personalBase[1].dataPos = 1 << 20;
  // Index 1 is PM 2, the one with arrival day 0. Its text position of 1048576 lies far behind the
  // few short texts of this box, so reading it must fail with 100.
  analysistest::ExpectFatalEnd(RunOnBox(box, {"/P"}), 100);
}

TEST(PmAnalysis, NoEvaluatedPmGivesTitleOnly) {
  Box box;
  box.userStatus = {' '};
  // This PM has an arrival neither in the index nor in a log, so it is walked but not evaluated.
  box.personalBase.push_back(Pm(1, "Offen", Today(), 600, Today(), 630));
  auto r = RunOnBox(box, {"/P"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Without evaluated PMs there is nothing to average, and the program stops after the title and
  // its empty line.
  EXPECT_EQ(r.out, Title(7) + "\n");
}

TEST(PmAnalysis, WalkCounterEverySixtyFourEntries) {
  Box box;
  box.userStatus = {' '};
  // 130 is two full steps of 64 plus a remainder of 2, so both the intermediate output and the
  // final one are exercised.
  for (uint16_t i = 1; i <= 130; ++i)
    box.personalBase.push_back(Pm(i, "Viele", Today(), 600, Today(), 630, Today(), 660));
  auto r = RunOnBox(box, {"/P"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Five backspaces return to the start of the five-character number, so the next value overwrites
  // the last. The final total is written even though it is no multiple of 64, and ends the line.
  EXPECT_NE(r.err.find("MsgInit    64\b\b\b\b\b  128\b\b\b\b\b  130\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("\n130 ausgewertete PMs"), std::string::npos);
}

TEST(PmFailure, MissingLogFileEndsWithError2) {
  testsupport::TempDir dir;
  boxbuilder::WriteBox(WorkedExampleBox(), dir.path());
  // The worked example has its arrival in the index and would not need a log for its result, yet
  // the complete set of log files is still required.
  std::filesystem::remove(dir / "VOLP/NET/VNLOG.Fr");
  auto r = analysistest::Run(dir.path(), {"/P"});
  analysistest::ExpectFatalEnd(r, 2);
  EXPECT_NE(r.err.find("File nicht gefunden"), std::string::npos) << r.err;
}

TEST(PmFailure, ShortDataFileEndsWithError100) {
  Box box = WorkedExampleBox();
  // The index claims 5000 bytes of text, more than the data file of this one short message holds,
  // so the read comes up short.
  box.personalBase[0].dataLen = 5000;
  auto r = RunOnBox(box, {"/P"});
  analysistest::ExpectFatalEnd(r, 100);
}

}  // namespace
