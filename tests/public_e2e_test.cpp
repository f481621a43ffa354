// The public-message analysis end to end: the real binary on built boxes.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/analysis_helpers.h"

namespace {

using analysistest::MakeEntry;
using analysistest::RunOnBox;
using analysistest::Title;
using analysistest::Today;
using boxbuilder::Box;
using boxbuilder::Entry;

constexpr const char* kListingHead =
    "\nId      Von                  Geschrieben  Eingetauscht Diff\n\n";

Entry Net(uint16_t msgNo, const std::string& von, int16_t wDay, int wMin, int16_t eDay, int eMin) {
  return MakeEntry(msgNo, 'N', 0, von, wDay, wMin, eDay, eMin);
}

Entry Local(uint16_t msgNo, int16_t userNo, const std::string& von, int16_t wDay, int wMin,
            int16_t eDay, int eMin) {
  return MakeEntry(msgNo, 'K', userNo, von, wDay, wMin, eDay, eMin);
}

// A network message written 10:20 that arrived 150 minutes later, and a
// local one written 14:05 and sent out 30 minutes later.
Box WorkedExampleBox() {
  Box box;
  box.userStatus = {' '};
  box.publicBase.push_back(Net(5001, "Hans Muster @ XY", Today(), 620, Today(), 770));
  box.publicBase.push_back(Local(5002, 1, "Erika Beispiel", Today(), 845, Today(), 875));
  return box;
}

const std::string kWorkedReport =
    "\n"
    "Allgemeine Msgs aus dem VolpNet: 1\n"
    "Mittlere Laufzeit vom Schreiben bis zur Ankunft hier: 2.5 h\n"
    "\n"
    "Allgemeine Msgs aus der KORVAL: 1\n"
    "Mittlere Verz\x94gerung vom Schreiben bis zum Tausch: 0.5 h\n"
    "\n"
    "Geschrieben   Netz  Diff   Lokal Diff     Geschrieben   Netz  Diff   Lokal Diff\n"
    "-------------------------------------------------------------------------------\n"
    "00:00-00:59   0.0%         0.0%           12:00-12:59   0.0%         0.0%\n"
    "01:00-01:59   0.0%         0.0%           13:00-13:59   0.0%         0.0%\n"
    "02:00-02:59   0.0%         0.0%           14:00-14:59   0.0%       100.0%  0.5h\n"
    "03:00-03:59   0.0%         0.0%           15:00-15:59   0.0%         0.0%\n"
    "04:00-04:59   0.0%         0.0%           16:00-16:59   0.0%         0.0%\n"
    "05:00-05:59   0.0%         0.0%           17:00-17:59   0.0%         0.0%\n"
    "06:00-06:59   0.0%         0.0%           18:00-18:59   0.0%         0.0%\n"
    "07:00-07:59   0.0%         0.0%           19:00-19:59   0.0%         0.0%\n"
    "08:00-08:59   0.0%         0.0%           20:00-20:59   0.0%         0.0%\n"
    "09:00-09:59   0.0%         0.0%           21:00-21:59   0.0%         0.0%\n"
    "10:00-10:59 100.0%  2.5h   0.0%           22:00-22:59   0.0%         0.0%\n"
    "11:00-11:59   0.0%         0.0%           23:00-23:59   0.0%         0.0%\n"
    "\n";

TEST(PublicReport, WorkedExampleGivesExactReport) {
  auto r = RunOnBox(WorkedExampleBox(), {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Title(7) + kWorkedReport);
  EXPECT_NE(r.err.find("UsrInit     1\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("MsgInit     2\n"), std::string::npos) << r.err;
}

TEST(PublicReport, ListingWithWalkCounterPrecedesReport) {
  auto r = RunOnBox(WorkedExampleBox(), {"/L"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kListingHead) +
                       "A 5002  Erika Beispiel       15.03 14:05  15.03 14:35   0.5\n"
                       "    2\n" +
                       Title(7) + kWorkedReport);
  EXPECT_EQ(r.err.find("MsgInit     2"), std::string::npos) << r.err;
}

TEST(PublicReport, SixHourBlocks) {
  auto r = RunOnBox(WorkedExampleBox(), {"/H:6"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string table =
      "Geschrieben   Netz  Diff   Lokal Diff     Geschrieben   Netz  Diff   Lokal Diff\n"
      "-------------------------------------------------------------------------------\n"
      "00:00-05:59   0.0%         0.0%           12:00-17:59   0.0%       100.0%  0.5h\n"
      "06:00-11:59 100.0%  2.5h   0.0%           18:00-23:59   0.0%         0.0%\n"
      "\n";
  const size_t at = r.out.find("Geschrieben ");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(at), table);
}

TEST(PublicReport, EitherGroupEmptyGivesTitleOnly) {
  Box netOnly;
  netOnly.userStatus = {' '};
  netOnly.publicBase.push_back(Net(1, "Hans @ XY", Today(), 600, Today(), 660));
  Box localOnly;
  localOnly.userStatus = {' '};
  localOnly.publicBase.push_back(Local(2, 1, "Erika", Today(), 600, Today(), 660));
  for (const Box* box : {&netOnly, &localOnly}) {
    auto r = RunOnBox(*box, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Title(7));
  }
}

TEST(PublicAnalysis, SenderBoxDecidesNetworkMessages) {
  struct Case {
    const char* von;
    bool counted;
  } cases[] = {
      {"Jan @ XY", true},
      {"Jan @ K2", true},
      {"Jan @ ABC", true},
      {"Jan@abc", true},
      {"Jan @\t  HB", true},
      {"Jan @", true},
      {"Jan @ FIDO", false},
      {"Jan @ ABCD", false},
      {"Jan @ X.ZER", false},
      {"Jan", false},
      {"Jan @ FIDO 2:240/5", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.von);
    Box box;
    box.userStatus = {' '};
    box.publicBase.push_back(Net(1, c.von, Today(), 600, Today(), 660));
    box.publicBase.push_back(Local(2, 1, "Erika", Today(), 600, Today(), 660));
    auto r = RunOnBox(box, {});
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.counted) {
      EXPECT_NE(r.out.find("\nAllgemeine Msgs aus dem VolpNet: 1\n"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out, Title(7));
    }
  }
}

TEST(PublicAnalysis, LocalMessagesOfEligibleUsersOnly) {
  Box box;
  box.userStatus = {' ', 'P', 'p'};
  const int16_t t = Today();
  box.publicBase.push_back(Net(10, "Hans @ XY", t, 600, t, 660));
  box.publicBase.push_back(Local(11, 1, "Eins", t, 600, t, 630));
  box.publicBase.push_back(Local(12, 2, "Gesperrt", t, 600, t, 630));
  box.publicBase.push_back(Local(13, 3, "Klein p", t, 600, t, 630));
  box.publicBase.push_back(Local(14, 0, "Niemand", t, 600, t, 630));
  box.publicBase.push_back(Local(15, 4, "Unbekannt", t, 600, t, 630));
  box.publicBase.push_back(Local(16, -2, "Negativ", t, 600, t, 630));
  Entry deleted = Local(17, 1, "Geloescht", t, 600, t, 630);
  deleted.state = 'X';
  box.publicBase.push_back(deleted);
  auto r = RunOnBox(box, {"/L"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find("KORVAL ")),
            std::string(kListingHead) +
                "A   11  Eins                 15.03 10:00  15.03 10:30   0.5\n"
                "A   13  Klein p              15.03 10:00  15.03 10:30   0.5\n"
                "    7\n");
  EXPECT_NE(r.out.find("Allgemeine Msgs aus der KORVAL: 2\n"), std::string::npos) << r.out;
}

// Saturday 09.03, Sunday 10.03 and Monday 11.03.2024.
Box WeekBox() {
  const int16_t sat = Today() - 6, sun = Today() - 5, mon = Today() - 4;
  Box box;
  box.userStatus = {' '};
  box.publicBase.push_back(Local(1, 1, "Samstag", sat, 720, sat, 750));
  box.publicBase.push_back(Local(2, 1, "Sonntag", sun, 1410, mon, 60));
  box.publicBase.push_back(Net(3, "Montag @ XY", mon, 480, mon, 540));
  // Written on Saturday, arrived on Monday.
  box.publicBase.push_back(Net(4, "Samstag @ K2", sat, 600, mon, 600));
  box.publicBase.push_back(Local(5, 1, "Montag", mon, 600, mon, 660));
  return box;
}

TEST(PublicAnalysis, WeekFilterGoesByWritingDate) {
  struct Case {
    std::vector<std::string> args;
    std::string title;
    std::string listing;
    std::string means;
  } cases[] = {
      {{"/L", "/W+"},
       Title(7, " (Mo-Fr)"),
       "A    5  Montag               11.03 10:00  11.03 11:00   1.0\n",
       "Allgemeine Msgs aus dem VolpNet: 1\n"
       "Mittlere Laufzeit vom Schreiben bis zur Ankunft hier: 1.0 h\n"
       "\n"
       "Allgemeine Msgs aus der KORVAL: 1\n"
       "Mittlere Verz\x94gerung vom Schreiben bis zum Tausch: 1.0 h\n"},
      {{"/L", "/w-"},
       Title(7, " (Sa-So)"),
       "A    1  Samstag              09.03 12:00  09.03 12:30   0.5\n"
       "A    2  Sonntag              10.03 23:30  11.03 01:00   1.5\n",
       "Allgemeine Msgs aus dem VolpNet: 1\n"
       "Mittlere Laufzeit vom Schreiben bis zur Ankunft hier: 48.0 h\n"
       "\n"
       "Allgemeine Msgs aus der KORVAL: 2\n"
       "Mittlere Verz\x94gerung vom Schreiben bis zum Tausch: 1.0 h\n"},
      {{"/L"},
       Title(7),
       "A    1  Samstag              09.03 12:00  09.03 12:30   0.5\n"
       "A    2  Sonntag              10.03 23:30  11.03 01:00   1.5\n"
       "A    5  Montag               11.03 10:00  11.03 11:00   1.0\n",
       "Allgemeine Msgs aus dem VolpNet: 2\n"
       "Mittlere Laufzeit vom Schreiben bis zur Ankunft hier: 24.5 h\n"
       "\n"
       "Allgemeine Msgs aus der KORVAL: 3\n"
       "Mittlere Verz\x94gerung vom Schreiben bis zum Tausch: 1.0 h\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    auto r = RunOnBox(WeekBox(), c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find("\nGeschrieben ")),
              std::string(kListingHead) + c.listing + "    5\n" + c.title + "\n" + c.means);
  }
}

TEST(PublicAnalysis, DayWindow) {
  Box box;
  box.userStatus = {' '};
  const int16_t t = Today();
  box.publicBase.push_back(Net(1, "Alt @ XY", t - 1, 600, t - 1, 660));
  box.publicBase.push_back(Local(2, 1, "Gestern", t - 1, 600, t - 1, 630));
  box.publicBase.push_back(Net(3, "Neu @ XY", t, 600, t, 660));
  box.publicBase.push_back(Local(4, 1, "Heute", t, 600, t, 630));
  auto one = RunOnBox(box, {"/L", "/D:1"});
  EXPECT_EQ(one.out.substr(0, one.out.find("KORVAL ")),
            std::string(kListingHead) +
                "A    4  Heute                15.03 10:00  15.03 10:30   0.5\n"
                "    2\n");
  auto none = RunOnBox(box, {"/L", "/D:0"});
  EXPECT_EQ(none.out, std::string(kListingHead) + "    0\n" + Title(0));
  auto two = RunOnBox(box, {"/D:2"});
  EXPECT_NE(two.out.find("Allgemeine Msgs aus der KORVAL: 2\n"), std::string::npos) << two.out;
}

TEST(PublicAnalysis, ExactRunTimesAndUnusableTimesSkipped) {
  Box box;
  box.userStatus = {' '};
  const int16_t t = Today();
  // 30 days under way: 720 hours, beyond a 16-bit minute count.
  box.publicBase.push_back(Net(1, "Lang @ XY", t - 30, 600, t, 600));
  Entry noDate = Local(2, 1, "Ohne", t, 600, t, 630);
  noDate.text = "VON: Ohne Datum\rAN: ALLE\r\rHallo\r";
  Entry oldDate = Local(3, 1, "Alt", t, 600, t, 630);
  oldDate.text = "VON: Alt (Di, 01.01.80 10:00)\rAN: ALLE\r\rHallo\r";
  Entry badMinute = Local(4, 1, "Minute", t, 600, t, 630);
  badMinute.text = "VON: Minute (Fr, 15.03.24 24:10)\rAN: ALLE\r\rHallo\r";
  // Sent out before it was written: counts as 0.
  Entry skew = Local(5, 1, "Schief", t, 700, t, 640);
  box.publicBase.insert(box.publicBase.end(), {noDate, oldDate, badMinute, skew});
  auto r = RunOnBox(box, {"/L", "/W+"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find("\nGeschrieben ")),
            std::string(kListingHead) +
                "A    5  Schief               15.03 11:40  15.03 10:40   0.0\n"
                "    5\n" +
                Title(7, " (Mo-Fr)") +
                "\n"
                "Allgemeine Msgs aus dem VolpNet: 1\n"
                "Mittlere Laufzeit vom Schreiben bis zur Ankunft hier: 720.0 h\n"
                "\n"
                "Allgemeine Msgs aus der KORVAL: 1\n"
                "Mittlere Verz\x94gerung vom Schreiben bis zum Tausch: 0.0 h\n");
}

TEST(PublicAnalysis, SumsBeyondThirtyTwoBits) {
  // 100 messages written in 1981 and arrived today: their minutes add up to
  // more than a signed 32-bit sum holds.
  Box box;
  box.userStatus = {' '};
  const int16_t written = boxbuilder::DayNumberOf(1981, 1, 2);
  for (uint16_t i = 1; i <= 100; ++i)
    box.publicBase.push_back(Net(i, "Alt @ XY", written, 600, Today(), 600));
  box.publicBase.push_back(Local(200, 1, "Erika", Today(), 600, Today(), 630));
  auto r = RunOnBox(box, {});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string hours = std::to_string((Today() - written) * 24) + ".0";
  EXPECT_NE(r.out.find("\nMittlere Laufzeit vom Schreiben bis zur Ankunft hier: " + hours + " h\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n10:00-10:59 100.0%378672.0h"), std::string::npos) << r.out;
}

TEST(PublicFailure, MissingUserListEndsWithError2) {
  testsupport::TempDir dir;
  boxbuilder::WriteBox(WorkedExampleBox(), dir.path());
  std::filesystem::remove(dir / "VOLP/VUSER.DAT");
  auto r = analysistest::Run(dir.path(), {});
  analysistest::ExpectFatalEnd(r, 2);
  EXPECT_NE(r.err.find("File nicht gefunden"), std::string::npos) << r.err;
}

TEST(PublicFailure, ShortDataFileEndsWithError100) {
  Box box = WorkedExampleBox();
  box.publicBase[1].dataLen = 4000;
  auto r = RunOnBox(box, {});
  analysistest::ExpectFatalEnd(r, 100);
}

}  // namespace
