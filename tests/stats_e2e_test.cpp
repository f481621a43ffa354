// The extended tables (--stats) end to end: exact bytes on small built
// boxes of both analyses, behind the unchanged report.
#include <gtest/gtest.h>

#include "tests/analysis_helpers.h"

namespace {

using analysistest::MakeEntry;
using analysistest::RunOnBox;
using analysistest::Today;
using boxbuilder::Box;
using boxbuilder::Entry;

Entry Net(uint16_t msgNo, const std::string& von, int16_t wDay, int wMin, int16_t eDay, int eMin) {
  return MakeEntry(msgNo, 'N', 0, von, wDay, wMin, eDay, eMin);
}

Entry Local(uint16_t msgNo, int16_t userNo, const std::string& von, int16_t wDay, int wMin,
            int16_t eDay, int eMin) {
  return MakeEntry(msgNo, 'K', userNo, von, wDay, wMin, eDay, eMin);
}

// A text whose VON line carries no date.
std::string UndatedText(const std::string& von, const std::string& an) {
  return "VON: " + von + "\rAN: " + an + "\r\rHallo\r";
}

// Today is Friday 15.03.24 (T). Exchange order, one entry before the window
// of /D:7 (which starts on Saturday 09.03):
//   N 5000 XY  T-8, outside the window
//   L 5010 written Sun 10.03 11:00, sent 13:10 (130 min)
//   N 5003 K2  written Sat 09.03 08:00, arrived Mon 11.03 08:00 (2880)
//   deleted entry
//   N 5002 from FIDO: no VolpNet box
//   N 5006 XY  written Wed 22:58, arrived Thu 03:00 (242)
//   N 5001 XY  written Thu 10:20, arrived 12:50 (150)
//   N 5007 without a writing date
//   N 5008 written at "25:10"
//   N 5009 "xy" written Fri 06:00, arrived 07:00 (60)
//   L 5004 written Fri 09:00, sent 09:30 (30)
//   L 5005 by a user who may not write public messages
Box PublicBox() {
  const int16_t t = Today();
  Box box;
  box.userStatus = {' ', 'P'};
  auto& b = box.publicBase;
  b.push_back(Net(5000, "Vor Zeiten @ XY", t - 8, 540, t - 8, 600));
  b.push_back(Local(5010, 1, "Petra Klein", t - 5, 660, t - 5, 790));
  b.push_back(Net(5003, "Jens Meyer @ K2", t - 6, 480, t - 4, 480));
  Entry deleted = Net(4999, "Weg @ XY", t - 3, 600, t - 3, 720);
  deleted.state = 'X';
  b.push_back(deleted);
  b.push_back(Net(5002, "Erika Muster @ FIDO", t - 3, 720, t - 3, 780));
  b.push_back(Net(5006, "Uwe Becker @ XY", t - 2, 1378, t - 1, 180));
  b.push_back(Net(5001, "Hans Muster @ XY", t - 1, 620, t - 1, 770));
  Entry undated = Net(5007, "Olaf Koch @ HB3", t - 1, 0, t - 1, 840);
  undated.text = UndatedText("Olaf Koch @ HB3", "ALLE");
  b.push_back(undated);
  b.push_back(Net(5008, "Heike Wagner @ HB3", t - 1, 1510, t - 1, 1200));
  b.push_back(Net(5009, "Kurt Koch @ xy", t, 360, t, 420));
  b.push_back(Local(5004, 1, "Petra Klein", t, 540, t, 570));
  b.push_back(Local(5005, 2, "Klaus Gesperrt", t, 600, t, 615));
  return box;
}

const std::string kPublicStats =
    "Erweiterte Statistik f\x81r 09.03.24 bis 15.03.24\n"
    "\n"
    "Laufzeiten (Median und 90%-Wert nach Rangplatz)\n"
    "Laufzeit               Anzahl  Mittel  Median     90%  Maximum\n"
    "--------------------------------------------------------------\n"
    "Netz Schreiben-Ankunft      4   13.9h    2.5h   48.0h    48.0h\n"
    "Lokal Schreiben-Tausch      2    1.3h    0.5h    2.2h     2.2h\n"
    "\n"
    "Laufzeitklassen (Anzahl; T = Tage, Grenzen eingeschlossen)\n"
    "Laufzeit                 <=1h   <=3h   <=6h  <=12h  <=24h   <=2T   <=7T    >7T\n"
    "------------------------------------------------------------------------------\n"
    "Netz Schreiben-Ankunft      1      1      1      0      0      1      0      0\n"
    "Lokal Schreiben-Tausch      1      1      0      0      0      0      0      0\n"
    "\n"
    "Netz-Msgs nach Absender-Box (Schreiben-Ankunft)\n"
    "Box              Anzahl  Mittel  Median     90%  Maximum\n"
    "--------------------------------------------------------\n"
    "XY                    3    2.5h    2.5h    4.0h     4.0h\n"
    "K2                    1   48.0h   48.0h   48.0h    48.0h\n"
    "\n"
    "Nach Tag des Tauschs\n"
    "                            Netz                Lokal\n"
    "Tag         Anzahl Mittel Median Anzahl Mittel Median\n"
    "-----------------------------------------------------\n"
    "So 10.03.24      0                    1   2.2h   2.2h\n"
    "Mo 11.03.24      1  48.0h  48.0h      0\n"
    "Do 14.03.24      2   3.3h   2.5h      0\n"
    "Fr 15.03.24      1   1.0h   1.0h      1   0.5h   0.5h\n"
    "\n"
    "Die langsamsten Msgs (Netz: Schreiben-Ankunft, Lokal: Schreiben-Tausch)\n"
    "Id      Box      Von                  Geschrieben  Eingetauscht Laufzeit\n"
    "------------------------------------------------------------------------\n"
    "N 5003  K2       Jens Meyer @ K2      09.03 08:00  11.03 08:00     48.0h\n"
    "N 5006  XY       Uwe Becker @ XY      13.03 22:58  14.03 03:00      4.0h\n"
    "N 5001  XY       Hans Muster @ XY     14.03 10:20  14.03 12:50      2.5h\n"
    "L 5010           Petra Klein          10.03 11:00  10.03 13:10      2.2h\n"
    "N 5009  XY       Kurt Koch @ xy       15.03 06:00  15.03 07:00      1.0h\n"
    "L 5004           Petra Klein          15.03 09:00  15.03 09:30      0.5h\n"
    "\n"
    "Erfassung\n"
    "-----------------------------------------------\n"
    "Indexeintr\x84ge im Fenster                     11\n"
    "ausgewertet                                   6\n"
    "nicht ausgewertet                             5\n"
    "  gel\x94scht oder ung\x81ltig                      1\n"
    "  kein Kandidat (Herkunft, Benutzer)          1\n"
    "  keine brauchbare Schreibzeit                1\n"
    "  Minute au\xE1"
    "erhalb des Tages                  1\n"
    "  Wochentagsfilter /W                         0\n"
    "  Absender-Box nicht aus dem VolpNet          1\n"
    "\n";

// The console without its first line, the memory line (its free memory
// differs from run to run).
std::string ConsoleAfterMemoryLine(const std::string& err) {
  return err.substr(std::min(err.find('\n'), err.size()));
}

// The run with --stats is the run without it and the tables behind.
void ExpectStatsAfterReport(const Box& box, std::vector<std::string> args,
                            const std::string& stats) {
  const auto plain = RunOnBox(box, args);
  args.push_back("--stats");
  const auto r = RunOnBox(box, args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ConsoleAfterMemoryLine(r.err), ConsoleAfterMemoryLine(plain.err));
  ASSERT_GE(r.out.size(), plain.out.size());
  EXPECT_EQ(r.out.substr(0, plain.out.size()), plain.out);
  EXPECT_EQ(r.out.substr(plain.out.size()), stats);
}

TEST(StatsText, PublicTablesExactBehindTheReport) {
  ExpectStatsAfterReport(PublicBox(), {"/H:4"}, kPublicStats);
  ExpectStatsAfterReport(PublicBox(), {"/H:1", "/L"}, kPublicStats);
}

// The coverage block's counts under the weekday filter: the filter is the
// last test, after the sender box and the writing time.
std::string CoverageBlock(uint32_t evaluated, uint32_t weekFilter) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "Erfassung\n"
                "-----------------------------------------------\n"
                "Indexeintr\x84ge im Fenster                     11\n"
                "ausgewertet                             %7u\n"
                "nicht ausgewertet                       %7u\n"
                "  gel\x94scht oder ung\x81ltig                      1\n"
                "  kein Kandidat (Herkunft, Benutzer)          1\n"
                "  keine brauchbare Schreibzeit                1\n"
                "  Minute au\xE1"
                "erhalb des Tages                  1\n"
                "  Wochentagsfilter /W                   %7u\n"
                "  Absender-Box nicht aus dem VolpNet          1\n"
                "\n",
                evaluated, 11 - evaluated, weekFilter);
  return text;
}

TEST(StatsText, WeekFilterCountsInCoverage) {
  // Mo-Fr keeps 5006, 5001, 5009, 5004; Sa-So keeps 5010 and 5003.
  for (auto [arg, evaluated, filtered] : {std::tuple{"/W+", 4u, 2u}, std::tuple{"/W-", 2u, 4u}}) {
    const auto r = RunOnBox(PublicBox(), {arg, "--stats"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string coverage = CoverageBlock(evaluated, filtered);
    ASSERT_GE(r.out.size(), coverage.size()) << arg;
    EXPECT_EQ(r.out.substr(r.out.size() - coverage.size()), coverage) << arg;
  }
}

TEST(StatsText, TitleOnlyReportIsFollowedByAnEmptyLine) {
  // Without local messages the report is its title line alone.
  Box box = PublicBox();
  std::erase_if(box.publicBase, [](const Entry& e) { return e.origin == 'K'; });
  const auto r = RunOnBox(box, {"/W-", "--stats", "/H:6"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string head =
      "KORVAL V1.3 f\x81r die letzten 7 Tage (Sa-So)\n"
      "\n"
      "Erweiterte Statistik f\x81r 09.03.24 bis 15.03.24\n"
      "\n"
      "Laufzeiten (Median und 90%-Wert nach Rangplatz)\n"
      "Laufzeit               Anzahl  Mittel  Median     90%  Maximum\n"
      "--------------------------------------------------------------\n"
      "Netz Schreiben-Ankunft      1   48.0h   48.0h   48.0h    48.0h\n"
      "Lokal Schreiben-Tausch      0\n"
      "\n";
  EXPECT_EQ(r.out.substr(0, head.size()), head);
}

// --- personal messages -----------------------------------------------------

std::string PmText(const std::string& von, int16_t day, int minute, const std::string& an) {
  std::string text = boxbuilder::MessageText(von, day, minute);
  const size_t at = text.find("AN: ALLE");
  return text.replace(at, 8, "AN: " + an);
}

Entry Pm(uint16_t msgNo, const std::string& von, const std::string& an, int16_t wDay, int wMin,
         int16_t eDay, int eMin, int16_t aDay = 0, int aMin = -1) {
  Entry e = MakeEntry(msgNo, 'K', 1, von, wDay, wMin, eDay, eMin);
  e.text = PmText(von, wDay, wMin, an);
  if (aMin >= 0) {
    e.arrivalState = 'A';
    e.arrivalDay = aDay;
    e.arrivalMinute = static_cast<int16_t>(aMin);
  }
  return e;
}

// Four evaluated PMs (W->E, W->A, E->A in minutes):
//   7006 to K2  180 240 60      7002 to XY  60 1500 1440 (arrival from the log)
//   7001 to k2   30 120 90      7009 to ALLE 5 36 31
// and one of each reason: not written here, no arrival, deleted, no
// writing date, exchange minute no time of day.
Box PmBox() {
  const int16_t t = Today();
  Box box;
  box.userStatus = {' '};
  auto& b = box.personalBase;
  b.push_back(Pm(7006, "Hans Muster", "Uwe Becker @ K2", t - 2, 1320, t - 1, 60, t - 1, 120));
  b.push_back(Pm(7002, "Erika Beispiel", "Jens @ XY", t - 1, 480, t - 1, 540));
  Entry foreign = Pm(7003, "Fremd @ XY", "Hans", t - 1, 500, t - 1, 600, t - 1, 700);
  foreign.origin = 'N';
  foreign.userNo = 0;
  b.push_back(foreign);
  Entry deleted = Pm(7005, "Hans Muster", "Uwe @ K2", t - 1, 600, t - 1, 660, t - 1, 700);
  deleted.state = 'X';
  b.push_back(deleted);
  b.push_back(Pm(7008, "Hans Muster", "Uwe @ K2", t - 1, 600, t - 1, 1500, t, 100));
  b.push_back(Pm(7001, "Hans Muster", "Erika @ k2", t, 615, t, 645, t, 735));
  b.push_back(Pm(7009, "Petra Klein", "ALLE", t, 660, t, 665, t, 696));
  b.push_back(Pm(7004, "Petra Klein", "Jens @ XY", t, 670, t, 690));
  Entry undated = Pm(7007, "Petra Klein", "Jens @ XY", t, 0, t, 700, t, 720);
  undated.text = UndatedText("Petra Klein", "Jens @ XY");
  b.push_back(undated);
  box.logs["VOLPNET.LOG"] = {boxbuilder::ArrivalLogLine(7002, "KORVAL", t, 540)};
  return box;
}

const std::string kPmStats =
    "Erweiterte Statistik f\x81r 09.03.24 bis 15.03.24\n"
    "\n"
    "Laufzeiten (Median und 90%-Wert nach Rangplatz)\n"
    "Laufzeit               Anzahl  Mittel  Median     90%  Maximum\n"
    "--------------------------------------------------------------\n"
    "PM Schreiben-Tausch         4    1.1h    0.5h    3.0h     3.0h\n"
    "PM Schreiben-Ankunft        4    7.9h    2.0h   25.0h    25.0h\n"
    "PM Tausch-Ankunft           4    6.8h    1.0h   24.0h    24.0h\n"
    "\n"
    "Laufzeitklassen (Anzahl; T = Tage, Grenzen eingeschlossen)\n"
    "Laufzeit                 <=1h   <=3h   <=6h  <=12h  <=24h   <=2T   <=7T    >7T\n"
    "------------------------------------------------------------------------------\n"
    "PM Schreiben-Tausch         3      1      0      0      0      0      0      0\n"
    "PM Schreiben-Ankunft        1      1      1      0      0      1      0      0\n"
    "PM Tausch-Ankunft           2      1      0      0      1      0      0      0\n"
    "\n"
    "PMs nach Ziel-Box (Schreiben-Ankunft)\n"
    "Box              Anzahl  Mittel  Median     90%  Maximum\n"
    "--------------------------------------------------------\n"
    "K2                    2    3.0h    2.0h    4.0h     4.0h\n"
    "(ohne)                1    0.6h    0.6h    0.6h     0.6h\n"
    "XY                    1   25.0h   25.0h   25.0h    25.0h\n"
    "\n"
    "Nach Tag des Tauschs\n"
    "                Schreiben-Tausch    Schreiben-Ankunft       Tausch-Ankunft\n"
    "Tag         Anzahl Mittel Median Anzahl Mittel Median Anzahl Mittel Median\n"
    "--------------------------------------------------------------------------\n"
    "Do 14.03.24      2   2.0h   1.0h      2  14.5h   4.0h      2  12.5h   1.0h\n"
    "Fr 15.03.24      2   0.3h   0.1h      2   1.3h   0.6h      2   1.0h   0.5h\n"
    "\n"
    "Die langsamsten PMs (Schreiben-Ankunft)\n"
    "Id      Box      Von              Geschrieben  Eingetauscht Angekommen Laufzeit\n"
    "-------------------------------------------------------------------------------\n"
    "P 7002  XY       Erika Beispiel   14.03 08:00  14.03 09:00  15.03 09:00   25.0h\n"
    "P 7006  K2       Hans Muster      13.03 22:00  14.03 01:00  14.03 02:00    4.0h\n"
    "P 7001  K2       Hans Muster      15.03 10:15  15.03 10:45  15.03 12:15    2.0h\n"
    "P 7009           Petra Klein      15.03 11:00  15.03 11:05  15.03 11:36    0.6h\n"
    "\n"
    "Erfassung\n"
    "-----------------------------------------------\n"
    "Indexeintr\x84ge im Fenster                      9\n"
    "ausgewertet                                   4\n"
    "nicht ausgewertet                             5\n"
    "  gel\x94scht oder ung\x81ltig                      1\n"
    "  kein Kandidat (Herkunft, Benutzer)          1\n"
    "  Ankunft unbekannt                           1\n"
    "  keine brauchbare Schreibzeit                1\n"
    "  Minute au\xE1"
    "erhalb des Tages                  1\n"
    "\n";

TEST(StatsText, PmTablesExactBehindTheReport) {
  ExpectStatsAfterReport(PmBox(), {"/P", "/H:2"}, kPmStats);
  ExpectStatsAfterReport(PmBox(), {"/P", "/L", "/H:6"}, kPmStats);
}

TEST(StatsText, EmptyWindowGivesEmptyTables) {
  const auto r = RunOnBox(PmBox(), {"/P", "/D:1", "--from=2024-03-16", "--stats"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A window that starts after today and has no end names its first day.
  EXPECT_NE(r.out.find("KORVAL V1.3 f\x81r die Tage ab 16.03.24\n\nErweiterte Statistik f\x81r "
                       "die Tage ab 16.03.24\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("PM Schreiben-Ankunft        0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Indexeintr\x84ge im Fenster                      0\n"), std::string::npos);
}

}  // namespace
