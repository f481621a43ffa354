// The HTML page builder in-process: escaping, the number scale of the
// charts, the hourly blocks of a model that no run's sums stand behind (a
// merge), and the heat table a merge adds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <regex>
#include <string>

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
  for (const Case& c :
       {Case{"<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;&#39;"},
        Case{"a\x01"
             "b\x7F",
             "a\xEF\xBF\xBD"
             "b\xEF\xBF\xBD"},
        Case{"\xC3\xA4\xE2\x86\x92", "\xC3\xA4\xE2\x86\x92"}, Case{"x\xC3", "x\xEF\xBF\xBD"},
        Case{"\x80y", "\xEF\xBF\xBDy"}, Case{"\xC0\xBC", "\xEF\xBF\xBD\xEF\xBF\xBD"}})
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

TEST(Svg, CountScalesStepByWholeNumbers) {
  struct Case {
    double max, top, step;
  };
  for (const Case& c :
       {Case{0, 1, 1}, Case{0.4, 1, 1}, Case{3, 3, 1}, Case{7, 8, 2}, Case{12.2, 15, 5},
        Case{45, 50, 10}, Case{120, 125, 25}, Case{2400, 2500, 500}})
    EXPECT_EQ((std::pair{svg::NiceScale(c.max, true).Top, svg::NiceScale(c.max, true).Step}),
              (std::pair{c.top, c.step}))
        << c.max;
}

TEST(Markup, CountsAreGroupedByThousands) {
  const std::string nnbsp = "\xE2\x80\xAF";
  EXPECT_EQ(markup::Count(0), "0");
  EXPECT_EQ(markup::Count(999), "999");
  EXPECT_EQ(markup::Count(1000), "1" + nnbsp + "000");
  EXPECT_EQ(markup::Count(1234567), "1" + nnbsp + "234" + nnbsp + "567");
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

std::vector<std::string> Texts(const std::string& svg) {
  std::vector<std::string> texts;
  static const std::regex textRe("<text[^>]*>([^<]*)</text>");
  for (auto t = std::sregex_iterator(svg.begin(), svg.end(), textRe); t != std::sregex_iterator();
       ++t)
    texts.push_back((*t)[1]);
  return texts;
}

svg::Chart HourLike() {
  svg::Chart c;
  c.Id = "probe";
  c.Title = "Probe";
  c.LabelAxis = "Stunde";
  c.BarAxis = "Anzahl";
  c.BarCounts = true;
  c.LineAxis = "Mittel";
  svg::Series bars{"Anzahl", {}}, line{"Mittel", {}};
  for (int h = 0; h < 24; ++h) {
    c.Labels.push_back(h < 10 ? "0" + std::to_string(h) : std::to_string(h));
    bars.Values.push_back(h == 5 ? 12.0 : h % 3);
    // Values at 2..3, a lone one at 8, and 20..23.
    line.Values.push_back(h == 2 || h == 3 || h == 8 || h >= 20 ? std::optional<double>(h)
                                                                : std::nullopt);
  }
  c.Bars = {bars};
  c.Lines = {line};
  return c;
}

TEST(Svg, EachWidthShowsTheLabelsThatFit) {
  svg::Chart c = HourLike();
  const auto shown = [](const std::string& svg) {
    size_t n = 0;
    for (const std::string& t : Texts(svg)) n += t.size() == 2 && std::isdigit(t[0]) && t != "10";
    return n;
  };
  const std::string narrow = svg::Render(c, svg::kVariants[0]);
  const std::string wide = svg::Render(c, svg::kVariants[2]);
  EXPECT_NE(narrow.find("viewBox=\"0 0 340 "), std::string::npos);
  EXPECT_NE(wide.find("viewBox=\"0 0 880 "), std::string::npos);
  // 24 hours of two digits fit the desktop width, not the phone's: there
  // every second or third hour.
  EXPECT_GE(shown(wide), 24u);
  EXPECT_LE(shown(narrow), 16u);
  EXPECT_EQ(narrow.find("rotate(-45"), std::string::npos);
  // Where every label must show, they are turned instead.
  c.EveryLabel = true;
  const std::string turned = svg::Render(c, svg::kVariants[0]);
  EXPECT_EQ(Occurrences(turned, "rotate(-45"), 24u);
  EXPECT_EQ(svg::Render(c, svg::kVariants[2]).find("rotate(-45"), std::string::npos);
  // All renderings, each with a pattern of its own.
  const std::string all = svg::Render(c);
  EXPECT_EQ(Occurrences(all, "<svg "), std::size(svg::kVariants));
  for (const svg::Variant& v : svg::kVariants)
    EXPECT_EQ(Occurrences(all, "id=\"probe-" + std::string(v.Class) + "-schraffur\""), 1u);
}

TEST(Svg, CountTicksAreWholeNumbers) {
  const std::vector<std::string> texts = Texts(svg::Render(HourLike(), svg::kVariants[2]));
  for (const char* tick : {"0", "5", "10", "15"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), tick), texts.end()) << tick;
  for (const std::string& t : texts) EXPECT_EQ(t.find('.'), std::string::npos) << t;
}

TEST(Svg, GapsInALineAreBridgedDottedAndNamedInTheLegend) {
  svg::Chart c = HourLike();
  const std::string svg = svg::Render(c, svg::kVariants[2]);
  // Solid pieces at 2..3 and 20..23 (each with its halo), no solid line
  // through the lone value at 8; dotted from 3 to 8 and from 8 to 20.
  EXPECT_EQ(Occurrences(svg, "<polyline class=\"l0\""), 2u);
  EXPECT_EQ(Occurrences(svg, "<line class=\"luecke l0\""), 2u);
  EXPECT_EQ(Occurrences(svg, "<circle class=\"l0\""), 1u + 2 + 4 + 1);  // + legend
  EXPECT_NE(svg.find(">ohne Msgs</text>"), std::string::npos);
  // A line without gaps has no dotted piece and no such legend entry.
  for (auto& v : c.Lines[0].Values) v = 4.0;
  const std::string full = svg::Render(c, svg::kVariants[2]);
  EXPECT_EQ(full.find("luecke"), std::string::npos);
  EXPECT_EQ(full.find("ohne Msgs"), std::string::npos);
}

TEST(Svg, SpreadBarShowsMedianAndP90AgainstTheLargest) {
  const std::string bar = svg::SpreadBar(60, 90, 120);
  EXPECT_NE(bar.find("class=\"spanne-median\" y=\"1\" width=\"60.0\""), std::string::npos) << bar;
  EXPECT_NE(bar.find("class=\"spanne-p90\" x=\"60.0\" y=\"3\" width=\"30.0\""), std::string::npos)
      << bar;
  EXPECT_NE(bar.find("aria-hidden=\"true\""), std::string::npos);
  // No scale: empty bars, never negative or past the end.
  for (const std::string& b : {svg::SpreadBar(5, 5, 0), svg::SpreadBar(50, 10, 40)}) {
    EXPECT_EQ(b.find("width=\"-"), std::string::npos) << b;
    EXPECT_EQ(b.find("width=\"12"), b.find("width=\"120\"")) << b;
  }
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
  r.Messages = {Net("XY", 0, 30, 30),     Net("XY", 239, 300, 61), Net("K2", 240, 250, 10),
                Net("K2", 1439, 1439, 5), Net("K2", 1500, 10, 7),  Net("AB", -1, 10, 9)};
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

namespace {

// WCAG 2 contrast of two "#rrggbb" colours.
double Contrast(const std::string& a, const std::string& b) {
  const auto luminance = [](const std::string& hex) {
    double l = 0;
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
      const double v = std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16) / 255.0;
      l += weights[i] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return l;
  };
  const double x = luminance(a) + 0.05, y = luminance(b) + 0.05;
  return std::max(x, y) / std::min(x, y);
}

}  // namespace

TEST(HtmlPage, EveryHeatCellsTextContrastsWithItsShade) {
  // Values from a tenth of the largest up to it: every shade between white
  // and the darkest blue, the middle ones included.
  html::HeatTable t;
  t.Title = "Laufzeiten von Box zu Box";
  t.Corner = "von / nach";
  t.Rows = {"XY"};
  for (int i = 1; i <= 100; ++i) {
    t.Columns.push_back("B" + std::to_string(i));
    if (t.Minutes.empty()) t.Minutes.emplace_back();
    t.Minutes[0].push_back(6.0 * i);
  }
  const std::string table = htmltest::ElementById(html::Page(MergedModel(), &t), "table", "matrix");
  size_t cells = 0;
  for (size_t at = table.find("background:#"); at != std::string::npos;
       at = table.find("background:#", at + 1)) {
    const std::string back = table.substr(at + 11, 7);
    const size_t color = table.find("color:#", at);
    ASSERT_NE(color, std::string::npos);
    std::string text = table.substr(color + 6, 7);
    if (text.size() < 7 || text[4] == '"') text = text.substr(0, 4);
    if (text.size() == 4) text = {'#', text[1], text[1], text[2], text[2], text[3], text[3]};
    EXPECT_GE(Contrast(back, text), 4.5) << back << " with " << text;
    ++cells;
  }
  EXPECT_EQ(cells, 100u);
}

TEST(HtmlPage, DayChartShowsTheDaysWithDataAndSaysSo) {
  // The window starts six days before the only day with messages.
  const std::string page = html::Page(MergedModel());
  const std::string chart = htmltest::ElementById(page, "figure", "tage");
  ASSERT_FALSE(chart.empty());
  EXPECT_NE(chart.find("<p class=\"hinweis\">Gezeigt ist der Tag mit Msgs, 09.03.24; der "
                       "Zeitraum reicht vom 03.03.24 bis 09.03.24.</p>"),
            std::string::npos)
      << chart;
  for (const char* day : {">03.03<", ">08.03<"}) EXPECT_EQ(chart.find(day), std::string::npos);
  EXPECT_NE(chart.find(">09.03<"), std::string::npos);
  // Two days with messages, a day apart: the day between shows, empty.
  results::Result r = MergedModel();
  r.Messages.back().ExchDay = 16868;
  const std::string two = htmltest::ElementById(html::Page(r), "figure", "tage");
  EXPECT_NE(two.find("<p class=\"hinweis\">Gezeigt sind die Tage mit Msgs, 07.03.24 bis "
                     "09.03.24; der Zeitraum reicht vom 03.03.24 bis 09.03.24.</p>"),
            std::string::npos)
      << two;
  EXPECT_NE(two.find(">08.03<"), std::string::npos);
}

TEST(HtmlPage, LargeCountsAreGroupedAndTablesStackWithLabels) {
  results::Result r = MergedModel();
  r.Messages.assign(1234, Net("XY", 60, 90, 30));
  const std::string page = html::Page(r);
  const std::string headline = htmltest::ElementById(page, "table", "kennzahlen");
  EXPECT_NE(headline.find("<td data-label=\"Anzahl\" data-value=\"1234\">1\xE2\x80\xAF"
                          "234</td>"),
            std::string::npos)
      << headline;
  EXPECT_NE(headline.find("<td data-label=\"Maximum\" data-value=\"30\">0.5 h</td>"),
            std::string::npos)
      << headline;
  const std::string boxes = htmltest::ElementById(page, "table", "boxen");
  EXPECT_NE(boxes.find("<td data-label=\"Anzahl\">1\xE2\x80\xAF"
                       "234</td>"),
            std::string::npos)
      << boxes;
  EXPECT_NE(boxes.find("<td data-label=\"Median bis 90%-Wert\" class=\"spanne\"><svg"),
            std::string::npos);
  // Every table lies in a box of its own that scrolls sideways.
  EXPECT_EQ(Occurrences(page, "<div class=\"tafel\" tabindex=\"0\"><table"),
            Occurrences(page, "<table"));
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "p.html", page);
  EXPECT_EQ(htmltest::TidyReport(dir / "p.html"), "");
}

}  // namespace
