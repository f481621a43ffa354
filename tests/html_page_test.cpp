// The HTML page builder in-process: escaping, the number scale of the
// charts, the hourly blocks of a model that no run's sums stand behind (a
// merge), and the heat table a merge adds.
#include <gtest/gtest.h>

#include "report/html.h"
#include "report/markup.h"
#include "report/svg.h"
#include "tests/html_helpers.h"
#include "tests/support/run.h"

namespace {

using results::Message;

TEST(Markup, EscapesMarkupControlsAndBrokenUtf8) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {Case{"<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;&#39;"},
                        Case{"a\x01" "b\x7F", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
                        Case{"\xC3\xA4\xE2\x86\x92", "\xC3\xA4\xE2\x86\x92"},
                        Case{"x\xC3", "x\xEF\xBF\xBD"}, Case{"\x80y", "\xEF\xBF\xBDy"},
                        Case{"\xC0\xBC", "\xEF\xBF\xBD\xEF\xBF\xBD"}})
    EXPECT_EQ(markup::Escape(c.in), c.out) << c.in;
  // Box texts are code page 437: 0x84 is "ä", 0xE1 "ß".
  EXPECT_EQ(markup::BoxText("Gr\xE1\x84<"), "Gr\xC3\x9F\xC3\xA4&lt;");
}

TEST(Svg, ScaleHoldsTheMaximumWithRoundSteps) {
  struct Case {
    double max, top, step;
  };
  for (const Case& c : {Case{0, 1, 0.2}, Case{3, 3, 1}, Case{9.8, 10, 2}, Case{12.2, 12.5, 2.5},
                        Case{45.3, 50, 10}, Case{100, 100, 20}, Case{0.4, 0.4, 0.1}})
    EXPECT_EQ((std::pair{svg::NiceScale(c.max).Top, svg::NiceScale(c.max).Step}),
              (std::pair{c.top, c.step}))
        << c.max;
}

Message Net(const std::string& box, int writtenMinute, int exchMinute, int wa) {
  Message m;
  m.Kind = results::kNetwork;
  m.Box = box;
  m.Writer = "Wer @ " + box;
  m.WrittenDay = 16870;
  m.WrittenMinute = writtenMinute;
  m.ExchDay = 16870;
  m.ExchMinute = exchMinute;
  m.WA = wa;
  return m;
}

results::Result MergedModel() {
  results::Result r;
  r.Info.Kind = results::Analysis::Public;
  r.Info.BlockHours = 4;
  r.Info.NowDay = 16870;
  r.Info.NowMinute = 720;
  r.Info.FirstDay = 16864;
  r.Info.OwnBoxName = "Z\x84hler";
  r.Messages = {Net("XY", 0, 30, 30), Net("XY", 239, 300, 61), Net("K2", 240, 250, 10),
                Net("K2", 1439, 1439, 5), Net("K2", 1500, 10, 7), Net("AB", -1, 10, 9)};
  r.Counts.Walked = r.Counts.Evaluated = static_cast<uint32_t>(r.Messages.size());
  return r;
}

TEST(HtmlPage, HourBlocksComeFromTheMessagesAndSkipMinutesOutsideTheDay) {
  const auto buckets = html::HourBuckets(MergedModel(), results::Measure::NetWA, false);
  ASSERT_EQ(buckets.size(), 6u);
  EXPECT_EQ(buckets[0].Count, 2u);
  EXPECT_EQ(buckets[0].Sum, 91);
  EXPECT_EQ(buckets[1].Count, 1u);
  EXPECT_EQ(buckets[5].Count, 1u);
  EXPECT_EQ(buckets[5].Sum, 5);
  // No local message: the local measure has empty blocks.
  for (const auto& b : html::HourBuckets(MergedModel(), results::Measure::LocalWE, false))
    EXPECT_EQ(b.Count, 0u);
  const auto byExchange = html::HourBuckets(MergedModel(), results::Measure::NetWA, true);
  EXPECT_EQ(byExchange[0].Count, 3u);  // exchanged 00:30 and twice 00:10
}

TEST(HtmlPage, HeatTableFollowsThePeerBoxesShadedAndEscaped) {
  html::HeatTable t;
  t.Title = "Laufzeiten von Box zu Box";
  t.Corner = "von / nach";
  t.Rows = {"XY", "<b>"};
  t.Columns = {"K2", "\x84Q"};
  t.Minutes = {{90.0, std::nullopt}, {30.0, 600.0}};
  const std::string page = html::Page(MergedModel(), &t);
  const std::string table = htmltest::ElementById(page, "table", "matrix");
  ASSERT_FALSE(table.empty());
  EXPECT_LT(page.find("id=\"boxes\""), page.find("id=\"matrix\""));
  EXPECT_NE(table.find("<th scope=\"col\">\xC3\xA4Q</th>"), std::string::npos);
  EXPECT_NE(table.find("<th scope=\"row\">&lt;b&gt;</th>"), std::string::npos);
  // The largest value darkest with light text, a missing one a dash.
  EXPECT_NE(table.find("background:#1f3d6e;color:#fff\" data-value=\"600\">10.0 h"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("<td class=\"heat\">\xE2\x80\x93</td>"), std::string::npos);
  EXPECT_NE(page.find("Z\xC3\xA4hler"), std::string::npos);

  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "p.html", page);
  EXPECT_EQ(htmltest::TidyReport(dir / "p.html"), "");
}

}  // namespace
