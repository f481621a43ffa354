// Markup of the site: the links of a report page, the index with its
// calendar, the net page and the shared stylesheet.
#include "report/site_html.h"

#include <algorithm>

#include "report/markup.h"
#include "report/version.h"
#include "results/periods.h"

namespace site {

namespace {

// Turns prepared page data into finished HTML strings, without touching files or holding
// changeable state. IndexMarkup and NetMarkup make whole documents: Head opens the body, the
// sections are appended in reading order, and Foot closes what Head opened. A report page made
// elsewhere takes another path: NavigationMarkup builds its block of links, and WithNavigation
// splices that block into the page's text. The class names and shade numbers written here are the
// selectors StyleSheet returns, so the two have to change together.
constexpr const char* kDash = "\xE2\x80\x93";

// Href and Text are escaped here, so callers pass them raw. The attributes are copied as they
// stand and must start with a space, as in " rel=\"prev\"", or they would run into the closing
// quote of href.
std::string A(const Link& link, const std::string& attributes = "") {
  return "<a href=\"" + markup::Escape(link.Href) + "\"" + attributes + ">" +
         markup::Escape(link.Text) + "</a>";
}

// Link texts are escaped by A, while cls is copied unescaped and has to be a plain class name. An
// empty vector still yields an empty ul.
std::string List(const std::vector<Link>& links, const std::string& cls) {
  std::string items;
  for (const Link& link : links) items += "<li>" + A(link) + "</li>\n";
  return "<ul class=\"" + cls + "\">\n" + items + "</ul>\n";
}

// Takes the title unescaped; escaping it before the call would show entities in the browser's
// title. The stylesheet link is relative, so it resolves to site.css beside the page.
std::string Head(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<meta name=\"generator\" content=\"KORVAL " +
         std::string(korval::Version) + "\">\n<title>" + markup::Escape(title) +
         "</title>\n<link rel=\"stylesheet\" href=\"site.css\">\n</head>\n<body class=\"site\">\n";
}

// Closes body and html but not main, which the callers close first.
std::string Foot() {
  return std::string("<footer>KORVAL ") + korval::Version + " " + kDash +
         " Laufzeiten der Msgs einer VOLP-Box</footer>\n</body>\n</html>\n";
}

// The shade of a day by its median: up to 1, 3, 6 and 24 hours, beyond.
int ShadeOf(int32_t median) {
  // The median is in minutes and each bound belongs to the lighter shade: 60 gives 0, 61 gives 1,
  // 1440 gives 3 and 1441 gives 4.
  if (median <= 60) return 0;
  if (median <= 180) return 1;
  if (median <= 360) return 2;
  if (median <= 1440) return 3;
  return 4;
}

// Indexed by the result of ShadeOf, so these texts, its bounds and the classes s0 to s4 in the
// stylesheet must keep the same order.
const char* const kShadeTexts[5] = {"bis 1 h", "bis 3 h", "bis 6 h", "bis 24 h", "über 24 h"};
// Index 0 is Monday, matching WeekdayOf as MonthTable uses it: a day with weekday 0 opens a new
// row.
const char* const kWeekdays[7] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
const char* const kWeekdayNames[7] = {"Montag",  "Dienstag", "Mittwoch", "Donnerstag",
                                      "Freitag", "Samstag",  "Sonntag"};
// Zero-based, while the month from CalendarOf counts from 1, hence the mon - 1 at each use.
const char* const kMonthNames[12] = {"Januar",    "Februar", "März",     "April",
                                     "Mai",       "Juni",    "Juli",     "August",
                                     "September", "Oktober", "November", "Dezember"};

// Draws one month as a table with weeks from Monday to Sunday. Days must be ascending with at most
// one entry per day, because a single iterator walks it in step with the calendar. A second entry
// for the same day would hold that iterator back and leave the rest of the month without links.
std::string MonthTable(int32_t monthStart, const std::vector<CalendarDay>& days) {
  const results::Period month = results::PeriodOf(monthStart, results::PeriodKind::Month);
  int year = 0, mon = 0, dom = 0;
  results::CalendarOf(month.FromDay, year, mon, dom);
  std::string rows = "<tr>";
  // Empty cells push the first day under its weekday: a month that starts on a Thursday has lead
  // 3, so day 1 stands in the fourth column.
  const int lead = results::WeekdayOf(month.FromDay);
  for (int i = 0; i < lead; ++i) rows += "<td></td>";
  // Finds the first entry that is not before this month, since the vector covers the whole
  // calendar. The iterator may be at the end or in a later month; the loop then writes plain
  // numbers.
  auto it = std::lower_bound(days.begin(), days.end(), month.FromDay,
                             [](const CalendarDay& c, int32_t d) { return c.Day < d; });
  for (int32_t day = month.FromDay; day <= month.ToDay; ++day) {
    // A Monday starts a new row, except on the first of the month: its row is already open, and
    // breaking there would leave an empty row at the top.
    if (day != month.FromDay && results::WeekdayOf(day) == 0) rows += "</tr>\n<tr>";
    const std::string number = std::to_string(day - month.FromDay + 1);
    if (it != days.end() && it->Day == day) {
      const int shade = ShadeOf(it->Median);
      // The cell shows the number alone; the span of class vh is hidden from view but gives screen
      // readers the month, the count and the median, which the colour alone would not tell them.
      rows += "<td class=\"s" + std::to_string(shade) + "\"><a href=\"" + markup::Escape(it->Href) +
              "\">" + number + "<span class=\"vh\">. " + kMonthNames[mon - 1] + ": " +
              markup::Count(it->Count) + " Msgs, Median " + markup::Hours(it->Median) +
              "</span></a></td>";
      ++it;
    } else {
      rows += "<td>" + number + "</td>";
    }
  }
  // Fills the last week to seven cells: a month ending on a Wednesday (2) gets four, one ending on
  // a Sunday (6) gets none.
  for (int i = results::WeekdayOf(month.ToDay) + 1; i < 7; ++i) rows += "<td></td>";
  rows += "</tr>\n";
  std::string head = "<tr>";
  for (int i = 0; i < 7; ++i)
    head += std::string("<th scope=\"col\"><abbr title=\"") + kWeekdayNames[i] + "\">" +
            kWeekdays[i] + "</abbr></th>";
  head += "</tr>";
  return "<table class=\"monat\">\n<caption>" + std::string(kMonthNames[mon - 1]) + " " +
         std::to_string(year) + "</caption>\n<thead>" + head + "</thead>\n<tbody>\n" + rows +
         "</tbody>\n</table>\n";
}

// The legend runs through the same five shades as the day cells, so a new shade needs this loop
// bound, ShadeOf, kShadeTexts and the stylesheet changed together.
std::string Calendar(const IndexPage& page) {
  std::string legend = "<ul class=\"legende\">\n";
  for (int i = 0; i < 5; ++i)
    legend += "<li><span class=\"feld s" + std::to_string(i) + "\"></span> Median " +
              kShadeTexts[i] + "</li>\n";
  legend += "</ul>\n";
  std::string months;
  // Steps to the day after the current month's end, which is the first of the next month. A month
  // that begins on or before CalendarLastDay is drawn whole, including its days after that date.
  for (int32_t start = page.CalendarFirstMonth; start <= page.CalendarLastDay;
       start = results::PeriodOf(start, results::PeriodKind::Month).ToDay + 1) {
    months += MonthTable(start, page.Days);
    // Ends the loop before start can pass 32767, so PeriodOf is not asked about a month beyond
    // that day.
    if (results::PeriodOf(start, results::PeriodKind::Month).ToDay >= 32767) break;
  }
  const bool pms = page.Kind == results::Analysis::Pms;
  // The literals are split after "\x93" because a hex escape takes in all hex digits that follow:
  // joined, the "A" of "Ankunft" would become part of the escape.
  return "<section id=\"kalender\">\n<h2>Kalender</h2>\n<p class=\"hinweis\">Die Tage mit Msgs "
         "der letzten zw\xC3\xB6lf Monate, get\xC3\xB6nt nach dem Median " +
         std::string(pms ? "Schreiben\xE2\x80\x93"
                           "Ankunft der PMs"
                         : "Schreiben\xE2\x80\x93"
                           "Ankunft der Netz-Msgs") +
         "; jeder Tag f\xC3\xBChrt zu seiner Seite.</p>\n" + legend + "<div class=\"monate\">\n" +
         months + "</div>\n</section>\n";
}

// Last7 and Last30 run parallel to Measures and must hold at least as many entries, since one
// index reads all three.
std::string Headline(const IndexPage& page) {
  std::string rows;
  for (size_t i = 0; i < page.Measures.size(); ++i) {
    // With a count of zero there is no median to show, so the cell gets a dash and not a duration
    // that looks measured.
    const auto cell = [](const results::Summary& s) {
      return "<td>" + markup::Count(s.Count) + "</td><td>" +
             (s.Count ? markup::Hours(s.Median) : std::string(kDash)) + "</td>";
    };
    rows += "<tr><th scope=\"row\">" +
            markup::BoxText(results::MeasureShortName(page.Measures[i])) + "</th>" +
            cell(page.Last7[i]) + cell(page.Last30[i]) + "</tr>\n";
  }
  return "<section id=\"kennzahlen\">\n<h2>Die letzten 7 und 30 Tage</h2>\n<p class=\"hinweis\">"
         "Bis zum " +
         markup::DayText(page.LastDay) +
         ", dem letzten Tag mit Msgs.</p>\n<div class=\"tafel\" "
         "tabindex=\"0\">\n<table>\n<thead><tr><th scope=\"col\">Laufzeit</th>"
         "<th scope=\"col\">Anzahl 7 Tage</th><th scope=\"col\">Median 7 Tage</th>"
         "<th scope=\"col\">Anzahl 30 Tage</th><th scope=\"col\">Median 30 Tage</th></tr></thead>\n"
         "<tbody>\n" +
         rows + "</tbody>\n</table>\n</div>\n</section>\n";
}

std::string Tabs(const IndexPage& page) {
  const bool pms = page.Kind == results::Analysis::Pms;
  // Copies href and text unescaped, which suits the fixed strings passed below. The attribute
  // aria-current also drives the highlight in the stylesheet.
  const auto tab = [](const char* href, const char* text, bool current) {
    return std::string("<li><a href=\"") + href + "\"" + (current ? " aria-current=\"page\"" : "") +
           ">" + text + "</a></li>";
  };
  std::string items = tab("index.html", "Allgemeine Msgs", !pms);
  // The PM tab appears when the other analysis has a page, and on the PM page itself, so the
  // current page is not missing from its own tabs.
  if (page.OtherAnalysis || pms) items += tab("index-pms.html", "PMs", pms);
  return "<nav class=\"reiter\" aria-label=\"Auswertung\">\n<ul>" + items + "</ul>\n</nav>\n";
}

}  // namespace

// An empty Href marks a neighbour that does not exist, and its entry is left out. Texts are passed
// raw, as they are escaped on the way in.
std::string NavigationMarkup(const Navigation& nav) {
  std::string out = "<nav class=\"site\" aria-label=\"Zeitr\xC3\xA4ume\">\n";
  if (!nav.Subject.empty()) out += "<p class=\"thema\">" + markup::Escape(nav.Subject) + "</p>\n";
  out += List(nav.Up, "hoch");
  // Checked for both neighbours first, so that a page without any gets no empty list.
  if (!nav.Previous.Href.empty() || !nav.Next.Href.empty()) {
    out += "<ul class=\"nachbarn\">\n";
    if (!nav.Previous.Href.empty())
      out += "<li>" +
             A({nav.Previous.Href, "\xE2\x86\x90 fr\xC3\xBCher: " + nav.Previous.Text},
               " rel=\"prev\"") +
             "</li>\n";
    if (!nav.Next.Href.empty())
      out +=
          "<li>" +
          A({nav.Next.Href, "sp\xC3\xA4ter: " + nav.Next.Text + " \xE2\x86\x92"}, " rel=\"next\"") +
          "</li>\n";
    out += "</ul>\n";
  }
  // The parts sit in a details element, closed at first, so a long list does not push the report
  // down.
  if (!nav.Parts.empty())
    out += "<details><summary>" + markup::Escape(nav.PartsTitle) + "</summary>\n" +
           List(nav.Parts, "teile") + "</details>\n";
  return out + "</nav>\n";
}

// Works on its own copy of the page by searching for fixed tags. The style link and the navigation
// are each skipped if their tag is not found, so a change to the report's markup can drop them
// without an error.
std::string WithNavigation(std::string page, const std::string& navigation,
                           const std::string& subject) {
  const size_t title = page.find("<title>");
  const size_t titleEnd = page.find("</title>");
  // The 7 is the length of "<title>". With the tag at 0 and "</title>" at 10, the three bytes from
  // 7 are replaced. An empty subject keeps the report's own title.
  if (title != std::string::npos && titleEnd > title && !subject.empty())
    page.replace(title + 7, titleEnd - title - 7, markup::Escape(subject) + " \xE2\x80\x93 KORVAL");
  // Searched for only now, because replacing the title shifts all later positions. Placed last in
  // the head, site.css wins over earlier style rules of equal specificity.
  const size_t head = page.find("</head>");
  if (head != std::string::npos) page.insert(head, "<link rel=\"stylesheet\" href=\"site.css\">\n");
  // The 10 counts "</header>" and its line break, so the navigation lands on a line of its own
  // right below the header.
  const size_t header = page.find("</header>\n");
  if (header != std::string::npos) page.insert(header + 10, navigation);
  return page;
}

// The header and tabs are written even without data, so a reader on an empty analysis can still
// reach the other one.
std::string IndexMarkup(const IndexPage& page) {
  std::string out = Head("KORVAL " + std::string(kDash) + " Verlauf: " + page.Title);
  out += "<header>\n<h1>KORVAL " + std::string(kDash) + " Verlauf</h1>\n<p class=\"unter\">" +
         markup::Escape(page.Title) + " aller gespeicherten Tage</p>\n</header>\n" + Tabs(page) +
         "<main>\n";
  if (page.Days.empty() && page.Years.empty()) {
    out += "<p class=\"leer\">Keine ausgewerteten Msgs.</p>\n";
  } else {
    out += Headline(page) + Calendar(page);
    out += "<section id=\"jahre\">\n<h2>Jahre</h2>\n" + List(page.Years, "jahre");
    // Only the number of these years is written. The text says they are linked above, so the
    // caller has to include them in Years as well.
    if (!page.EarlierYears.empty())
      out += "<p class=\"hinweis\">Vor dem Kalender: " + std::to_string(page.EarlierYears.size()) +
             (page.EarlierYears.size() == 1 ? " Jahr" : " Jahre") + " (oben verlinkt).</p>\n";
    out += "</section>\n";
    if (!page.Boxes.empty()) {
      std::string items;
      // BoxCounts runs parallel to Boxes. The link is put together by hand because A would escape
      // the text itself, whereas box names go through BoxText here.
      for (size_t i = 0; i < page.Boxes.size(); ++i)
        items += "<li><a href=\"" + markup::Escape(page.Boxes[i].Href) + "\">" +
                 markup::BoxText(page.Boxes[i].Text) + "</a> (" + markup::Count(page.BoxCounts[i]) +
                 ")</li>\n";
      out += std::string("<section id=\"boxen\">\n<h2>") +
             (page.Kind == results::Analysis::Pms ? "Zielboxen" : "Absender-Boxen") +
             "</h2>\n<ul class=\"boxen\">\n" + items + "</ul>\n</section>\n";
    }
    if (!page.NetHref.empty())
      out += "<section id=\"netz\">\n<h2>Netz</h2>\n<p>" +
             A({page.NetHref, "Netz-Matrix aller Boxen"}) + "</p>\n</section>\n";
  }
  return out + "</main>\n" + Foot();
}

// Cells and Hrefs are indexed by sender, then receiver, and must cover the full grid of both
// lists.
std::string NetMarkup(const std::string& title, const std::vector<NetTable>& tables) {
  std::string out = Head("KORVAL " + std::string(kDash) + " " + title);
  out += "<header>\n<h1>" + markup::Escape(title) +
         "</h1>\n<p class=\"unter\">Median Schreiben\xE2\x80\x93"
         "Ankunft der Netz-Msgs von Box zu Box "
         "(Anzahl)</p>\n</header>\n<nav class=\"site\" aria-label=\"Zeitr\xC3\xA4ume\">\n<ul "
         "class=\"hoch\">"
         "<li><a href=\"index.html\">\xC3\x9C"
         "bersicht</a></li></ul>\n</nav>\n<main>\n";
  int n = 0;
  for (const NetTable& t : tables) {
    std::string head = "<tr><th scope=\"col\">von / nach</th>";
    for (const std::string& r : t.Receivers)
      head += "<th scope=\"col\">" + markup::BoxText(r) + "</th>";
    head += "</tr>";
    std::string rows;
    for (size_t s = 0; s < t.Senders.size(); ++s) {
      rows += "<tr><th scope=\"row\">" + markup::BoxText(t.Senders[s]) + "</th>";
      for (size_t c = 0; c < t.Receivers.size(); ++c) {
        const results::Summary& cell = t.Cells[s][c];
        // A pair without messages gets a bare dash, and its entry in Hrefs is not read, so that
        // may be an empty string.
        if (cell.Count == 0) {
          rows += "<td>" + std::string(kDash) + "</td>";
          continue;
        }
        rows += "<td><a href=\"" + markup::Escape(t.Hrefs[s][c]) + "\">" +
                markup::Hours(cell.Median) + " (" + markup::Count(cell.Count) + ")</a></td>";
      }
      rows += "</tr>\n";
    }
    // Counts tables without senders too, so ids follow the position: netz-0, netz-1 and so on.
    // They must be unique in the page, as aria-labelledby points to them.
    const std::string id = "netz-" + std::to_string(n++);
    out += "<section aria-labelledby=\"" + id + "\">\n<h2 id=\"" + id + "\">" +
           markup::Escape(t.Title) + "</h2>\n";
    // This branch closes the section itself, because continue skips the closing tags written after
    // the table.
    if (t.Senders.empty()) {
      out +=
          "<p class=\"hinweis\">Keine Netz-Msgs mit bekannter "
          "Empf\xC3\xA4nger-Box.</p>\n</section>\n";
      continue;
    }
    out += "<div class=\"tafel\" tabindex=\"0\">\n<table>\n<thead>" + head + "</thead>\n<tbody>\n" +
           rows + "</tbody>\n</table>\n</div>\n</section>\n";
  }
  return out + "</main>\n" + Foot();
}

// Returns a string literal, which lives as long as the program and must not be freed. Dark mode
// swaps the colour variables, while s0 to s4 keep fixed text and background colours, so the
// calendar's shades match in both schemes.
const char* StyleSheet() {
  // Everything up to the closing delimiter is output, line breaks included, so a C++ comment in
  // between would end up in the stylesheet. A closing parenthesis directly followed by a double
  // quote would end the literal early.
  return R"(:root{color-scheme:light dark;--text:#1a1a1a;--back:#fff;--muted:#333;--rule:#b8c2d0;--cell:#d5dbe4;
--head:#e6ecf4;--headrule:#8794a8;--accent:#1f5fa8;--link:#1f4e8c;--box:#eef2f8}
@media screen and (prefers-color-scheme:dark){:root{--text:#e4e7eb;--back:#15181c;--muted:#c3c9d1;
--rule:#4a5563;--cell:#333b46;--head:#232a33;--headrule:#6b7889;--accent:#6ea8f0;--link:#8dbbf5;--box:#1f252d}}
body.site{margin:0;background:var(--back);color:var(--text);font:15px/1.45 "DejaVu Sans",Verdana,Arial,sans-serif}
body.site header,body.site main,body.site footer,body.site nav{max-width:920px;margin:0 auto;padding:0 16px}
body.site header{border-bottom:3px solid var(--accent);padding-top:14px;padding-bottom:8px}
body.site h1{font-size:1.5em;margin:0 0 .2em}
body.site h2{font-size:1.15em;margin:1.6em 0 .5em;padding-bottom:2px;border-bottom:1px solid var(--rule)}
body.site a{color:var(--link)}
body.site p.unter{margin:0;color:var(--muted)}
body.site p.hinweis{margin:.2em 0 .4em;color:var(--muted);font-size:.93em}
body.site p.leer{padding:12px;border:1px solid var(--rule);background:var(--box)}
body.site footer{margin-top:2em;padding-top:6px;padding-bottom:16px;border-top:1px solid var(--rule);font-size:.85em;color:var(--muted)}
body.site table{border-collapse:collapse}
body.site th,body.site td{padding:3px 8px;border-bottom:1px solid var(--cell);text-align:right}
body.site thead th{background:var(--head);border-bottom:2px solid var(--headrule)}
body.site th[scope=row]{text-align:left}
body.site div.tafel{overflow-x:auto;max-width:100%}
nav.site,nav.reiter{max-width:920px;margin:0 auto;padding:6px 16px;box-sizing:border-box}
nav.site ul,nav.reiter ul{list-style:none;margin:.2em 0;padding:0;display:flex;flex-wrap:wrap;gap:4px 16px}
nav.site a,nav.reiter a{color:var(--link)}
nav.site ul.nachbarn{justify-content:space-between}
nav.site details{margin:.3em 0}
nav.site p.thema{margin:.2em 0;font-size:1.15em;font-weight:bold}
nav.site ul.teile{gap:4px 12px}
nav.reiter a{display:inline-block;padding:4px 10px;border:1px solid var(--rule);border-radius:4px 4px 0 0}
nav.reiter a[aria-current]{background:var(--accent);color:var(--back);font-weight:bold}
.vh{position:absolute;width:1px;height:1px;overflow:hidden;clip-path:inset(50%);white-space:nowrap}
div.monate{display:flex;flex-wrap:wrap;gap:16px}
table.monat caption{font-weight:bold;text-align:left;padding:2px 0}
table.monat th,table.monat td{width:2.1em;padding:2px;text-align:center;border:1px solid var(--cell)}
table.monat abbr{text-decoration:none}
table.monat td a{display:block;color:inherit;text-decoration:none}
.s0{background:#dbe8f7;color:#1a1a1a}
.s1{background:#a9c8ec;color:#1a1a1a}
.s2{background:#f6d2ae;color:#1a1a1a}
.s3{background:#e8914a;color:#1a1a1a}
.s4{background:#9e0018;color:#fff}
body.site table.monat td.s0,body.site table.monat td.s1,body.site table.monat td.s2,body.site table.monat td.s3{color:#1a1a1a}
body.site table.monat td.s4{color:#fff}
ul.legende{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:4px 14px}
span.feld{display:inline-block;width:1em;height:1em;border:1px solid var(--rule);vertical-align:middle}
ul.jahre,ul.boxen{list-style:none;display:flex;flex-wrap:wrap;gap:4px 18px;padding-left:0}
)";
}

}  // namespace site
