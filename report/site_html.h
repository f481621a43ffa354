// Markup of the site's own pages (the index, the net page) and of what the
// site adds to the report pages (links, stylesheet). Internal to report/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "results/figures.h"
#include "results/merge.h"
#include "results/model.h"

namespace site {

// A link of a page: target file and its text (UTF-8, unescaped).
struct Link {
  std::string Href;
  std::string Text;
};

// The links a report page gets beside what it draws.
struct Navigation {
  std::string Subject;                 // UTF-8: what the page is of, where the heading does not say
  std::vector<Link> Up;                // containing periods, the index last
  Link Previous, Next;                 // empty Href: none
  std::string PreviousKind, NextKind;  // "Tag", "Woche", ...
  std::string PartsTitle;              // "Monate und Wochen"
  std::vector<Link> Parts;             // the periods within
};
std::string NavigationMarkup(const Navigation& nav);

// A report page with the stylesheet and the links added: the links follow
// the page's header; a subject (UTF-8) becomes its document title.
std::string WithNavigation(std::string page, const std::string& navigation,
                           const std::string& subject = "");

// One day of the calendar.
struct CalendarDay {
  int32_t Day = 0;
  uint32_t Count = 0;
  int32_t Median = 0;  // main measure, minutes
  std::string Href;
};

struct IndexPage {
  results::Analysis Kind = results::Analysis::Public;
  bool OtherAnalysis = false;                           // the other index exists
  std::string Title;                                    // UTF-8
  std::vector<CalendarDay> Days;                        // ascending: the calendar's days with data
  int32_t CalendarFirstMonth = 0, CalendarLastDay = 0;  // day numbers
  // Headline figures: per measure, the last 7 and the last 30 days.
  std::vector<results::Measure> Measures;
  std::vector<results::Summary> Last7, Last30;
  int32_t LastDay = 0;
  std::vector<Link> Years, EarlierYears, Boxes;
  std::vector<uint32_t> BoxCounts;
  std::string NetHref;  // empty: no net page
};
std::string IndexMarkup(const IndexPage& page);

// A from-to table of the net page: every cell linked.
struct NetTable {
  std::string Title;
  std::vector<std::string> Senders, Receivers;  // code page 437
  std::vector<std::vector<results::Summary>> Cells;
  std::vector<std::vector<std::string>> Hrefs;
};
std::string NetMarkup(const std::string& title, const std::vector<NetTable>& tables);

// The shared stylesheet, site.css.
const char* StyleSheet();

}  // namespace site
