// The site's names: calendar periods and their keys (ISO weeks across the
// turn of the year, week 53, the ends of the day numbers) and the safe form
// of box names.
#include <gtest/gtest.h>

#include "report/site.h"
#include "results/iso.h"
#include "results/periods.h"

namespace {

using results::PeriodKind;

// A string that does not parse fails the running test but does not stop it, since EXPECT_TRUE is
// non-fatal; the message names the bad string.
int32_t Day(const char* iso) {
  int32_t day = 0;
  EXPECT_TRUE(results::ParseIsoDate(iso, day)) << iso;
  return day;
}

TEST(SitePeriods, IsoWeeksAcrossTheTurnOfTheYear) {
  struct Case {
    const char* day;
    const char* key;
    const char* monday;
    const char* sunday;
  };
  // A week belongs to the year that holds its Thursday. Friday 2021-01-01 has its Thursday on
  // 2020-12-31, so its key is 2020-W53, while Monday 2019-12-30 has it on 2020-01-02 and gets
  // 2020-W01. In the last row the Monday, 1977-12-26, lies before day 1, so the range is clipped
  // to a single day but the key still names the full week.
  const Case cases[] = {
      {"2020-12-28", "2020-W53", "2020-12-28", "2021-01-03"},
      {"2021-01-01", "2020-W53", "2020-12-28", "2021-01-03"},
      {"2021-01-03", "2020-W53", "2020-12-28", "2021-01-03"},
      {"2021-01-04", "2021-W01", "2021-01-04", "2021-01-10"},
      {"2019-12-30", "2020-W01", "2019-12-30", "2020-01-05"},
      {"2024-12-31", "2025-W01", "2024-12-30", "2025-01-05"},
      {"2026-12-31", "2026-W53", "2026-12-28", "2027-01-03"},
      {"2024-03-15", "2024-W11", "2024-03-11", "2024-03-17"},
      {"1978-01-01", "1977-W52", "1978-01-01", "1978-01-01"},  // day 1 is a Sunday
  };
  for (const Case& c : cases) {
    const results::Period p = results::PeriodOf(Day(c.day), PeriodKind::Week);
    EXPECT_EQ(results::PeriodKey(p), c.key) << c.day;
    EXPECT_EQ(results::IsoDate(p.FromDay), c.monday) << c.day;
    EXPECT_EQ(results::IsoDate(p.ToDay), c.sunday) << c.day;
  }
}

TEST(SitePeriods, MonthsYearsAndDays) {
  struct Case {
    const char* day;
    PeriodKind kind;
    const char* key;
    const char* from;
    const char* to;
  };
  // 2067-09-17 is day 32767, the largest int16_t when 1978-01-01 is day 1, so the year and the
  // month holding it end there and not on their calendar ends.
  const Case cases[] = {
      {"2024-02-10", PeriodKind::Month, "2024-02", "2024-02-01", "2024-02-29"},
      {"2023-02-10", PeriodKind::Month, "2023-02", "2023-02-01", "2023-02-28"},
      {"2024-12-31", PeriodKind::Month, "2024-12", "2024-12-01", "2024-12-31"},
      {"2000-06-01", PeriodKind::Year, "2000", "2000-01-01", "2000-12-31"},
      {"2067-09-17", PeriodKind::Year, "2067", "2067-01-01", "2067-09-17"},
      {"2067-09-17", PeriodKind::Month, "2067-09", "2067-09-01", "2067-09-17"},
      {"2024-03-15", PeriodKind::Day, "2024-03-15", "2024-03-15", "2024-03-15"},
  };
  for (const Case& c : cases) {
    const results::Period p = results::PeriodOf(Day(c.day), c.kind);
    EXPECT_EQ(results::PeriodKey(p), c.key) << c.day;
    EXPECT_EQ(results::IsoDate(p.FromDay), c.from) << c.day;
    EXPECT_EQ(results::IsoDate(p.ToDay), c.to) << c.day;
  }
  EXPECT_EQ(results::WeekdayOf(Day("2024-03-11")), 0);  // Monday
  EXPECT_EQ(results::WeekdayOf(Day("1978-01-01")), 6);  // Sunday
}

TEST(SiteNames, BoxNamesBecomeSafeDistinctFileNames) {
  struct Case {
    std::string box;
    std::string name;
  };
  // Capitals and digits stay; other bytes become "_" and two lowercase hex digits. Escaping "_"
  // itself keeps a box "_" ("_5f") apart from the empty name ("_"), and escaping "a" keeps it
  // apart from "A" where file names ignore case.
  const std::vector<Case> cases = {
      {"XY", "XY"},
      {"HB3", "HB3"},
      {"../../evil", "_2e_2e_2f_2e_2e_2f_65_76_69_6c"},
      {"", "_"},
      {"_", "_5f"},
      {"A B", "A_20B"},
      {std::string("\x01\n\x7f\x81", 4), "_01_0a_7f_81"},
      {"a", "_61"},
  };
  for (const Case& c : cases) EXPECT_EQ(site::BoxFileName(c.box), c.name) << c.box;
  // Escaped in full, 200 dots would take 600 characters.
  const std::string longName(200, '.');
  const std::string cut = site::BoxFileName(longName);
  EXPECT_EQ(cut.size(), 96u);
  EXPECT_EQ(cut.substr(0, 3), "_2e");
  EXPECT_EQ(cut[79], '~');
  // Both names share their first 79 characters, so the 16 after the "~" must tell them apart.
  EXPECT_NE(cut, site::BoxFileName(std::string(201, '.')));
  // The explicit length 4 keeps the leading NUL, which would otherwise end the string at once.
  for (const std::string& name : {cut, site::BoxFileName(std::string("\0/..", 4))})
    EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_~abcdef"),
              std::string::npos)
        << name;
}

}  // namespace
