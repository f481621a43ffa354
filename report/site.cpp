// The site: its pages planned from the messages grouped by day once, each
// with a digest of what it shows; only pages whose digest changed are drawn
// and written.
#include "report/site.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "report/html.h"
#include "report/markup.h"
#include "report/site_html.h"
#include "report/trend.h"
#include "results/iso.h"
#include "results/periods.h"
#include "util/datetime.h"

namespace site {

const char* const kMarkerName = ".korval-site";

namespace {

using results::Analysis;
using results::Message;
using results::Period;
using results::PeriodKind;
using results::Result;

constexpr size_t kMostBoxNameBytes = 96;
constexpr const char* kStyleName = "site.css";
constexpr const char* kManifestName = "site.json";
constexpr const char* kNetName = "net.html";

// FNV-1a, 64 bits: a digest of the bytes a page is drawn from.
class Digest {
 public:
  void Add(std::string_view bytes) {
    for (unsigned char c : bytes) value_ = (value_ ^ c) * kPrime;
    Number(static_cast<int64_t>(bytes.size()));
  }
  // A number as one 64-bit unit (FNV-1a over units rather than bytes).
  void Number(int64_t n) { value_ = (value_ ^ static_cast<uint64_t>(n)) * kPrime; }
  // A message's fields; a text by the digest of its bytes, taken once per
  // text of the process.
  void Message(const results::Message& m) {
    Number(static_cast<int64_t>(m.Kind) << 16 | m.MsgNo);
    Number(static_cast<int64_t>(TextDigest(m.Box)));
    Number(static_cast<int64_t>(TextDigest(m.Writer)));
    Number(static_cast<int64_t>(m.WrittenDay) << 32 | static_cast<uint32_t>(m.WrittenMinute));
    Number(static_cast<int64_t>(m.ExchDay) << 32 | static_cast<uint32_t>(m.ExchMinute));
    Number(static_cast<int64_t>(m.ArrivalDay) << 32 | static_cast<uint32_t>(m.ArrivalMinute));
    Number(static_cast<int64_t>(m.WE) << 32 | static_cast<uint32_t>(m.WA));
    Number(static_cast<int64_t>(m.EA) << 32 | m.Home);
  }
  uint64_t Value() const { return value_; }
  std::string Hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value_));
    return text;
  }

 private:
  static constexpr uint64_t kPrime = 0x100000001b3ULL;
  static uint64_t TextDigest(const results::Name& name) {
    static std::unordered_map<const void*, uint64_t> known;
    auto [it, added] = known.try_emplace(name.Handle(), 0);
    if (added) {
      Digest d;
      d.Add(name.str());
      it->second = d.Value();
    }
    return it->second;
  }
  uint64_t value_ = 0xcbf29ce484222325ULL;
};

const char* AnalysisKey(Analysis kind) { return kind == Analysis::Pms ? "pms" : "public"; }

std::string IndexName(Analysis kind) {
  return kind == Analysis::Pms ? "index-pms.html" : "index.html";
}

std::string PeriodName(Analysis kind, const Period& p) {
  return std::string(AnalysisKey(kind)) + "-" + results::PeriodKey(p) + ".html";
}

std::string BoxPageName(Analysis kind, std::string_view box) {
  return std::string(AnalysisKey(kind)) + "-box-" + BoxFileName(box) + ".html";
}

const char* const kMonthNames[12] = {"Januar",    "Februar", "März",     "April",
                                     "Mai",       "Juni",    "Juli",     "August",
                                     "September", "Oktober", "November", "Dezember"};

std::string PeriodText(const Period& p) {
  int year = 0, month = 0, dom = 0;
  results::CalendarOf(p.FromDay, year, month, dom);
  switch (p.Kind) {
    case PeriodKind::Day: return "Tag " + markup::DayText(p.FromDay);
    case PeriodKind::Week: {
      int isoYear = 0, week = 0;
      results::IsoWeekOf(p.ToDay, isoYear, week);
      return "Woche " + std::to_string(week) + "/" + std::to_string(isoYear);
    }
    case PeriodKind::Month: return std::string(kMonthNames[month - 1]) + " " + std::to_string(year);
    case PeriodKind::Year: return "Jahr " + std::to_string(year);
  }
  return "";
}

const char* KindText(PeriodKind kind) {
  switch (kind) {
    case PeriodKind::Day: return "Tag";
    case PeriodKind::Week: return "Woche";
    case PeriodKind::Month: return "Monat";
    case PeriodKind::Year: return "Jahr";
  }
  return "";
}

// One page of the plan: what the manifest says of it, and how it is drawn.
struct PlannedPage {
  std::string Path;
  std::string Kind;
  std::string AnalysisKey;
  int32_t From = results::kNone, To = results::kNone;
  std::string Digest;
  std::function<std::string()> Draw;
};

// An analysis's messages grouped by exchange day: order holds message
// indices by day, then model order; a day is a range of it.
struct DaySlice {
  int32_t Day = 0;
  uint32_t Begin = 0, End = 0;
  uint64_t Digest = 0;
};

// The periods of a kind that have data: each a range of day slices.
struct PeriodSlice {
  Period Span;
  size_t FirstDay = 0, EndDay = 0;  // indices into the day slices
};

class AnalysisPlan {
 public:
  AnalysisPlan(const Result& result) : r_(result) { GroupByDay(); }

  Analysis Kind() const { return r_.Info.Kind; }
  const Result& Source() const { return r_; }
  const std::vector<DaySlice>& Days() const { return days_; }
  const std::vector<PeriodSlice>& Periods(PeriodKind kind) const {
    return periods_[static_cast<int>(kind)];
  }
  // The messages of days [first, end) in model order.
  std::vector<Message> MessagesOf(size_t first, size_t end) const {
    if (first >= end) return {};
    std::vector<uint32_t> picked(order_.begin() + days_[first].Begin,
                                 order_.begin() + days_[end - 1].End);
    std::sort(picked.begin(), picked.end());
    std::vector<Message> out;
    out.reserve(picked.size());
    for (uint32_t i : picked) out.push_back(r_.Messages[i]);
    return out;
  }
  // The message indices of days [first, end), day by day.
  std::pair<const uint32_t*, const uint32_t*> Range(size_t first, size_t end) const {
    if (first >= end) return {nullptr, nullptr};
    return {order_.data() + days_[first].Begin, order_.data() + days_[end - 1].End};
  }
  const Message& At(uint32_t index) const { return r_.Messages[index]; }
  // The period of a kind that holds a day with data.
  const PeriodSlice* Containing(PeriodKind kind, size_t daySlice) const {
    const auto& list = Periods(kind);
    auto it = std::upper_bound(list.begin(), list.end(), daySlice,
                               [](size_t d, const PeriodSlice& p) { return d < p.EndDay; });
    return it == list.end() ? nullptr : &*it;
  }

 private:
  void GroupByDay() {
    // By exchange day, model order within a day: counted, then placed.
    std::vector<uint32_t> start(32768 + 2, 0);
    const auto slot = [](int32_t day) { return static_cast<size_t>(std::clamp(day, 0, 32768)); };
    for (const Message& m : r_.Messages) ++start[slot(m.ExchDay) + 1];
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    order_.resize(r_.Messages.size());
    for (uint32_t i = 0; i < order_.size(); ++i) order_[start[slot(r_.Messages[i].ExchDay)]++] = i;
    for (uint32_t at = 0; at < order_.size();) {
      const int32_t day = r_.Messages[order_[at]].ExchDay;
      DaySlice slice{day, at, at, 0};
      Digest digest;
      while (at < order_.size() && r_.Messages[order_[at]].ExchDay == day)
        digest.Message(r_.Messages[order_[at++]]);
      slice.End = at;
      slice.Digest = digest.Value();
      if (day >= 1 && day <= 32767) days_.push_back(slice);
    }
    for (PeriodKind kind :
         {PeriodKind::Day, PeriodKind::Week, PeriodKind::Month, PeriodKind::Year}) {
      auto& list = periods_[static_cast<int>(kind)];
      for (size_t i = 0; i < days_.size(); ++i) {
        const Period span = results::PeriodOf(days_[i].Day, kind);
        if (!list.empty() && list.back().Span == span)
          list.back().EndDay = i + 1;
        else
          list.push_back({span, i, i + 1});
      }
    }
  }

  const Result& r_;
  std::vector<uint32_t> order_;
  std::vector<DaySlice> days_;
  std::vector<PeriodSlice> periods_[4];
};

// The moment a window's page is of: the end of its last day, or the
// merge's moment where that comes first.
int64_t MomentOf(const Result& source, int32_t lastDay) {
  const int64_t end = static_cast<int64_t>(lastDay) * 1440 + 1439;
  const int64_t now = static_cast<int64_t>(source.Info.NowDay) * 1440 + source.Info.NowMinute;
  return std::min(end, now);
}

// The result of a window of the merge: its messages, the merge's run
// information with the window's days, and the moment of the data (the end
// of the window, or the merge's moment where that comes first).
Result WindowResult(const Result& source, std::vector<Message> messages, int32_t from, int32_t to,
                    results::TrendUnit trend) {
  Result r;
  r.Info = source.Info;
  r.Info.FirstDay = from;
  r.Info.LastDay = to;
  r.Info.Days = static_cast<uint16_t>(std::clamp(to - from + 1, 0, 32767));
  const int64_t moment = MomentOf(source, to);
  r.Info.NowDay = static_cast<int32_t>(moment / 1440);
  r.Info.NowMinute = static_cast<int32_t>(moment % 1440);
  r.Messages = std::move(messages);
  r.Counts.Evaluated = r.Counts.Walked = static_cast<uint32_t>(r.Messages.size());
  r.Homes = source.Homes;
  r.MergedInputs = source.MergedInputs;
  r.Trend = trend;
  return r;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The page of a window with a second trend after the one it draws (its ids
// made its own): that of the window drawn with the other unit.
std::string WithSecondTrend(std::string page, const Result& other) {
  const size_t first = page.find("<section id=\"trend\">");
  if (first == std::string::npos) return page;
  const size_t end = page.find("</section>\n", first);
  if (end == std::string::npos) return page;
  std::string second = html::TrendSection(other);
  ReplaceAll(second, "\"verlauf", "\"verlauf2");
  ReplaceAll(second, "#verlauf", "#verlauf2");
  ReplaceAll(second, "id=\"trend\"", "id=\"trend2\"");
  page.insert(end + 11, second);
  return page;
}

std::string WithSecondTrend(std::string page, Result& window, results::TrendUnit unit) {
  const results::TrendUnit drawn = window.Trend;
  window.Trend = unit;
  page = WithSecondTrend(std::move(page), window);
  window.Trend = drawn;
  return page;
}

// The window's result with the figures the source of figures gives for it
// in place of its messages; false where there are none to be had, or where
// they are not of the same messages as far as can be seen (the homes and
// the count; a store written to since the load): the messages are drawn
// then.
bool FromFigures(const WindowFigures& figures, const Result& source, int32_t from, int32_t to,
                 results::TrendUnit trend, size_t messages, Result& window) {
  if (!figures || source.Homes.size() != 1) return false;
  Result computed;
  if (!figures(source.Info.Kind, from, to, trend, computed) || !computed.Figures ||
      computed.Homes != source.Homes || computed.Counts.Evaluated != messages)
    return false;
  window = WindowResult(source, {}, from, to, trend);
  window.Figures = std::move(computed.Figures);
  window.Counts.Evaluated = window.Counts.Walked = computed.Counts.Evaluated;
  return true;
}

// What every page of an analysis is drawn from beside its messages.
void AddContext(Digest& d, const Result& r) {
  d.Add(r.Info.OwnBoxName);
  d.Number(r.Info.OwnBoxMark);
  d.Number(r.Info.BlockHours);
  d.Number(r.Info.WeekFilter * 2 + r.Info.WeekdaysOnly);
  d.Number(r.MergedInputs > 0);
  for (const results::BoxId& home : r.Homes) {
    d.Add(home.Name);
    d.Number(home.Mark);
  }
}

class Planner {
 public:
  Planner(const Result& pub, const Result& pms, const WindowFigures& figures)
      : public_(pub), pms_(pms), figures_(figures) {}

  std::vector<PlannedPage> Plan() {
    for (const AnalysisPlan* a : {&public_, &pms_}) {
      if (a->Days().empty()) continue;
      for (PeriodKind kind :
           {PeriodKind::Year, PeriodKind::Month, PeriodKind::Week, PeriodKind::Day})
        PlanPeriods(*a, kind);
      PlanBoxes(*a);
    }
    if (public_.Source().Homes.size() > 1 && !public_.Days().empty()) PlanNet();
    return std::move(pages_);
  }

  // The two index pages, drawn now (they are written on every build).
  std::vector<PlannedPage> Indexes() const {
    std::vector<PlannedPage> out;
    for (const AnalysisPlan* a : {&pms_, &public_}) {
      const bool other = !(a == &public_ ? pms_ : public_).Days().empty();
      if (a->Days().empty() && a == &pms_) continue;
      PlannedPage p;
      p.Path = IndexName(a->Kind());
      p.Kind = "index";
      p.AnalysisKey = AnalysisKey(a->Kind());
      const std::string page = IndexMarkup(IndexOf(*a, other));
      Digest d;
      d.Add(page);
      p.Digest = d.Hex();
      p.Draw = [page] { return page; };
      out.push_back(std::move(p));
    }
    return out;
  }

 private:
  const std::vector<results::BoxRow>& BoxesOf(const AnalysisPlan& a) {
    auto& rows = boxes_[static_cast<int>(a.Kind())];
    if (!boxesDone_[static_cast<int>(a.Kind())]) {
      boxesDone_[static_cast<int>(a.Kind())] = true;
      std::unordered_map<const void*, std::pair<results::Name, uint32_t>> byHandle;
      std::map<std::string, uint32_t> counts;
      const auto [begin, end] = a.Range(0, a.Days().size());
      for (const uint32_t* at = begin; at != end; ++at) {
        const Message& m = a.At(*at);
        if (!HasBoxPage(m, a.Kind())) continue;
        auto& entry = byHandle.try_emplace(m.Box.Handle(), m.Box, 0).first->second;
        ++entry.second;
      }
      for (const auto& [handle, entry] : byHandle) counts[entry.first.str()] = entry.second;
      for (const auto& [box, n] : counts) {
        results::BoxRow row;
        row.Box = box;
        row.Figures.Count = n;
        rows.push_back(row);
      }
    }
    return rows;
  }

  static bool HasBoxPage(const Message& m, Analysis kind) {
    if (m.Box.empty()) return false;
    return kind == Analysis::Pms ? m.Kind == results::kPm : m.Kind == results::kNetwork;
  }

  static Link PeriodLink(Analysis kind, const Period& p) {
    return {PeriodName(kind, p), PeriodText(p)};
  }

  Navigation PeriodNavigation(const AnalysisPlan& a, PeriodKind kind, size_t index) const {
    const auto& list = a.Periods(kind);
    const PeriodSlice& self = list[index];
    Navigation nav;
    for (PeriodKind up : {PeriodKind::Week, PeriodKind::Month, PeriodKind::Year}) {
      if (static_cast<int>(up) <= static_cast<int>(kind)) continue;
      if (const PeriodSlice* outer = a.Containing(up, self.FirstDay))
        nav.Up.push_back(PeriodLink(a.Kind(), outer->Span));
    }
    nav.Up.push_back({IndexName(a.Kind()), "Übersicht"});
    if (index > 0) nav.Previous = PeriodLink(a.Kind(), list[index - 1].Span);
    if (index + 1 < list.size()) nav.Next = PeriodLink(a.Kind(), list[index + 1].Span);
    nav.PreviousKind = nav.NextKind = KindText(kind);
    const auto parts = [&](PeriodKind inner) {
      for (const PeriodSlice& p : a.Periods(inner))
        if (p.FirstDay >= self.FirstDay && p.FirstDay < self.EndDay)
          nav.Parts.push_back(PeriodLink(a.Kind(), p.Span));
    };
    switch (kind) {
      case PeriodKind::Year:
        nav.PartsTitle = "Monate und Wochen";
        parts(PeriodKind::Month);
        parts(PeriodKind::Week);
        break;
      case PeriodKind::Month:
        nav.PartsTitle = "Wochen und Tage";
        parts(PeriodKind::Week);
        parts(PeriodKind::Day);
        break;
      case PeriodKind::Week:
        nav.PartsTitle = "Tage";
        parts(PeriodKind::Day);
        break;
      case PeriodKind::Day: break;
    }
    return nav;
  }

  static results::TrendUnit TrendFor(PeriodKind kind) {
    switch (kind) {
      case PeriodKind::Year: return results::TrendUnit::Month;
      case PeriodKind::Month: return results::TrendUnit::Week;
      default: return results::TrendUnit::None;
    }
  }

  void PlanPeriods(const AnalysisPlan& a, PeriodKind kind) {
    const auto& list = a.Periods(kind);
    for (size_t i = 0; i < list.size(); ++i) {
      const PeriodSlice& p = list[i];
      const std::string nav = NavigationMarkup(PeriodNavigation(a, kind, i));
      const Result* source = &a.Source();
      Digest d;
      d.Add("period");
      AddContext(d, *source);
      d.Add(nav);
      d.Number(MomentOf(*source, p.Span.ToDay));
      for (size_t day = p.FirstDay; day < p.EndDay; ++day)
        d.Number(static_cast<int64_t>(a.Days()[day].Digest));
      PlannedPage page;
      page.Path = PeriodName(a.Kind(), p.Span);
      page.Kind = results::PeriodKindName(kind);
      page.AnalysisKey = AnalysisKey(a.Kind());
      page.From = p.Span.FromDay;
      page.To = p.Span.ToDay;
      page.Digest = d.Hex();
      page.Draw = [this, &a, p, kind, nav] {
        if (kind == PeriodKind::Year) {
          const auto [begin, end] = a.Range(p.FirstDay, p.EndDay);
          const auto count = static_cast<size_t>(end - begin);
          Result window, weeks;
          if (FromFigures(figures_, a.Source(), p.Span.FromDay, p.Span.ToDay, TrendFor(kind), count,
                          window) &&
              FromFigures(figures_, a.Source(), p.Span.FromDay, p.Span.ToDay,
                          results::TrendUnit::Week, count, weeks))
            return WithNavigation(WithSecondTrend(html::Page(window), weeks), nav);
        }
        Result window = WindowResult(a.Source(), a.MessagesOf(p.FirstDay, p.EndDay), p.Span.FromDay,
                                     p.Span.ToDay, TrendFor(kind));
        std::string page = html::Page(window);
        if (kind == PeriodKind::Year)
          page = WithSecondTrend(std::move(page), window, results::TrendUnit::Week);
        return WithNavigation(std::move(page), nav);
      };
      pages_.push_back(std::move(page));
    }
  }

  // What a peer box's page is planned from, gathered in one pass.
  struct BoxPlan {
    Digest Figures;
    int32_t LastDay = 1;
    std::vector<std::pair<size_t, uint32_t>> Months;  // month slice, messages
    std::vector<uint32_t> Messages;                   // indices, by day
  };

  void PlanBoxes(const AnalysisPlan& a) {
    const std::vector<results::BoxRow>& rows = BoxesOf(a);
    if (rows.empty()) return;
    std::unordered_map<const void*, size_t> indexOf;
    for (size_t i = 0; i < rows.size(); ++i) indexOf[results::Name(rows[i].Box).Handle()] = i;
    auto plans = std::make_shared<std::vector<BoxPlan>>(rows.size());
    const auto& monthList = a.Periods(PeriodKind::Month);
    for (size_t mi = 0; mi < monthList.size(); ++mi) {
      const auto [begin, end] = a.Range(monthList[mi].FirstDay, monthList[mi].EndDay);
      for (const uint32_t* at = begin; at != end; ++at) {
        const Message& m = a.At(*at);
        if (!HasBoxPage(m, a.Kind())) continue;
        const auto found = indexOf.find(m.Box.Handle());
        if (found == indexOf.end()) continue;
        BoxPlan& plan = (*plans)[found->second];
        plan.Figures.Message(m);
        plan.LastDay = std::max(plan.LastDay, m.ExchDay);
        if (plan.Months.empty() || plan.Months.back().first != mi) plan.Months.emplace_back(mi, 0);
        ++plan.Months.back().second;
        plan.Messages.push_back(*at);
      }
    }
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string box = rows[i].Box;
      BoxPlan& plan = (*plans)[i];
      Digest d;
      d.Add("box");
      AddContext(d, a.Source());
      d.Add(box);
      d.Number(static_cast<int64_t>(plan.Figures.Value()));
      Navigation nav;
      const std::string subject =
          (a.Kind() == Analysis::Pms ? "PMs an die Box " : "Netz-Msgs von der Box ") +
          platform::Cp437ToUtf8(box);
      nav.Subject = subject;
      nav.Up.push_back({IndexName(a.Kind()), "Übersicht"});
      nav.PartsTitle = "Monate mit Msgs der Box";
      for (const auto& [mi, n] : plan.Months) {
        Link link = PeriodLink(a.Kind(), monthList[mi].Span);
        link.Text += " (" + std::to_string(n) + ")";
        nav.Parts.push_back(link);
      }
      const std::string navMarkup = NavigationMarkup(nav);
      d.Add(navMarkup);
      d.Number(MomentOf(a.Source(), plan.LastDay));
      PlannedPage page;
      page.Path = BoxPageName(a.Kind(), box);
      page.Kind = "box";
      page.AnalysisKey = AnalysisKey(a.Kind());
      page.Digest = d.Hex();
      page.Draw = [&a, plans, i, navMarkup, subject] {
        std::vector<uint32_t> picked = (*plans)[i].Messages;
        std::sort(picked.begin(), picked.end());
        std::vector<Message> messages;
        messages.reserve(picked.size());
        int32_t first = 32767, last = 1;
        for (uint32_t at : picked) {
          messages.push_back(a.At(at));
          first = std::min(first, messages.back().ExchDay);
          last = std::max(last, messages.back().ExchDay);
        }
        Result window =
            WindowResult(a.Source(), std::move(messages), first, last, results::TrendUnit::Week);
        std::string page = WithSecondTrend(html::Page(window), window, results::TrendUnit::Month);
        return WithNavigation(std::move(page), navMarkup, subject);
      };
      pages_.push_back(std::move(page));
    }
  }

  void PlanNet() {
    const AnalysisPlan& a = public_;
    Digest d;
    d.Add("net");
    AddContext(d, a.Source());
    for (const DaySlice& day : a.Days()) d.Number(static_cast<int64_t>(day.Digest));
    PlannedPage page;
    page.Path = kNetName;
    page.Kind = "net";
    page.AnalysisKey = "public";
    page.Digest = d.Hex();
    page.Draw = [&a] {
      std::vector<NetTable> tables;
      const auto table = [&](const results::NetMatrix& m, const std::string& title,
                             const Period* month) {
        NetTable t;
        t.Title = title;
        t.Senders = m.Senders;
        for (const results::BoxId& b : m.Receivers) t.Receivers.push_back(b.Name);
        t.Cells = m.Cells;
        for (const std::string& sender : m.Senders) {
          t.Hrefs.emplace_back();
          for (size_t c = 0; c < m.Receivers.size(); ++c)
            t.Hrefs.back().push_back(month ? PeriodName(Analysis::Public, *month)
                                           : BoxPageName(Analysis::Public, sender));
        }
        tables.push_back(std::move(t));
      };
      table(results::NetMatrixOf(a.Source()), "Alle Tage", nullptr);
      for (const PeriodSlice& p : a.Periods(PeriodKind::Month)) {
        const Result window = WindowResult(a.Source(), a.MessagesOf(p.FirstDay, p.EndDay),
                                           p.Span.FromDay, p.Span.ToDay, results::TrendUnit::None);
        table(results::NetMatrixOf(window), PeriodText(p.Span), &p.Span);
      }
      return NetMarkup("Netz-Matrix der Boxen", tables);
    };
    pages_.push_back(std::move(page));
  }

  static results::Summary SummaryOf(const AnalysisPlan& a, size_t first, size_t end,
                                    results::Measure measure) {
    std::vector<int32_t> values;
    const auto [begin, stop] = a.Range(first, end);
    for (const uint32_t* at = begin; at != stop; ++at) {
      const int32_t v = results::RunTime(a.At(*at), measure);
      if (v != results::kNone) values.push_back(v);
    }
    return results::Summarize(std::move(values));
  }

  // The first day slice on or after a day.
  static size_t FirstSliceFrom(const AnalysisPlan& a, int32_t day) {
    const auto& days = a.Days();
    return static_cast<size_t>(
        std::lower_bound(days.begin(), days.end(), day,
                         [](const DaySlice& s, int32_t d) { return s.Day < d; }) -
        days.begin());
  }

  IndexPage IndexOf(const AnalysisPlan& a, bool other) const {
    IndexPage page;
    page.Kind = a.Kind();
    page.OtherAnalysis = other;
    page.Title = a.Kind() == Analysis::Pms ? "PMs ins VolpNet" : "Allgemeine Msgs";
    if (a.Days().empty()) return page;
    const auto& days = a.Days();
    page.LastDay = days.back().Day;
    page.CalendarLastDay = page.LastDay;
    // Twelve months up to the last day with data.
    int32_t first = results::PeriodOf(page.LastDay, PeriodKind::Month).FromDay;
    const int32_t firstData = results::PeriodOf(days.front().Day, PeriodKind::Month).FromDay;
    for (int i = 0; i < 11 && first > firstData; ++i)
      first = results::PeriodOf(first - 1, PeriodKind::Month).FromDay;
    page.CalendarFirstMonth = first;
    const results::Measure main = results::MainMeasure(a.Kind());
    for (size_t i = FirstSliceFrom(a, first); i < days.size(); ++i) {
      CalendarDay c;
      c.Day = days[i].Day;
      c.Count = days[i].End - days[i].Begin;
      c.Median = SummaryOf(a, i, i + 1, main).Median;
      c.Href = PeriodName(a.Kind(), results::PeriodOf(c.Day, PeriodKind::Day));
      page.Days.push_back(c);
    }
    page.Measures = results::MeasuresOf(a.Kind());
    for (results::Measure m : page.Measures) {
      page.Last7.push_back(SummaryOf(a, FirstSliceFrom(a, page.LastDay - 6), days.size(), m));
      page.Last30.push_back(SummaryOf(a, FirstSliceFrom(a, page.LastDay - 29), days.size(), m));
    }
    for (const PeriodSlice& y : a.Periods(PeriodKind::Year)) {
      const Link link = PeriodLink(a.Kind(), y.Span);
      page.Years.push_back(link);
      if (y.Span.ToDay < first) page.EarlierYears.push_back(link);
    }
    auto* self = const_cast<Planner*>(this);
    for (const results::BoxRow& row : self->BoxesOf(a)) {
      page.Boxes.push_back({BoxPageName(a.Kind(), row.Box), row.Box});
      page.BoxCounts.push_back(row.Figures.Count);
    }
    if (a.Kind() == Analysis::Public && public_.Source().Homes.size() > 1) page.NetHref = kNetName;
    return page;
  }

  AnalysisPlan public_, pms_;
  const WindowFigures& figures_;
  std::vector<PlannedPage> pages_;
  std::vector<results::BoxRow> boxes_[2];
  bool boxesDone_[2] = {false, false};
};

std::string Join(const std::string& dir, const std::string& name) { return dir + "/" + name; }

// The digests of the last build by path; none where its manifest is absent
// or cannot be read (every page is then written).
std::map<std::string, std::string> LastDigests(const std::string& dir) {
  std::map<std::string, std::string> digests;
  platform::RecordFile file;
  if (file.Open(Join(dir, kManifestName), 1, false) != 0) return digests;
  std::string bytes(static_cast<size_t>(file.SizeInBytes()), '\0');
  const int error = bytes.empty() ? 0 : file.Read(bytes.data(), bytes.size());
  file.Close();
  if (error != 0) return digests;
  const nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, false);
  if (!doc.is_object() || !doc.contains("pages") || !doc["pages"].is_array()) return digests;
  if (doc.contains("style") && doc["style"].is_object() && doc["style"].contains("digest") &&
      doc["style"]["digest"].is_string())
    digests[kStyleName] = doc["style"]["digest"].get<std::string>();
  for (const nlohmann::json& page : doc["pages"]) {
    if (!page.is_object()) continue;
    const auto path = page.find("path"), digest = page.find("digest");
    if (path != page.end() && digest != page.end() && path->is_string() && digest->is_string())
      digests[path->get<std::string>()] = digest->get<std::string>();
  }
  return digests;
}

std::string DigestOf(std::string_view bytes) {
  Digest d;
  d.Add(bytes);
  return d.Hex();
}

std::string Manifest(const std::vector<PlannedPage>& pages, const std::string& styleDigest) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const PlannedPage& p : pages) {
    nlohmann::ordered_json entry;
    entry["path"] = p.Path;
    entry["kind"] = p.Kind;
    entry["analysis"] = p.AnalysisKey;
    entry["from"] = p.From == results::kNone ? nlohmann::ordered_json()
                                             : nlohmann::ordered_json(results::IsoDate(p.From));
    entry["to"] = p.To == results::kNone ? nlohmann::ordered_json()
                                         : nlohmann::ordered_json(results::IsoDate(p.To));
    entry["digest"] = p.Digest;
    list.push_back(std::move(entry));
  }
  nlohmann::ordered_json doc;
  doc["korval_site"] = 1;
  doc["style"] = {{"path", kStyleName}, {"digest", styleDigest}};
  doc["pages"] = std::move(list);
  return doc.dump(1) + "\n";
}

bool IsSiteFile(const std::string& name) {
  return name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0;
}

}  // namespace

std::string BoxFileName(std::string_view box) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : box) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += '_';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (out.empty()) return "_";
  if (out.size() > kMostBoxNameBytes) {
    Digest d;
    d.Add(box);
    out = out.substr(0, kMostBoxNameBytes - 17) + "~" + d.Hex();
  }
  return out;
}

bool Build(const std::string& dir, const Result& publicResult, const Result& pmsResult,
           Outcome& outcome, std::string& failedFile, int& dosError, const WindowFigures& figures) {
  Planner planner(publicResult, pmsResult, figures);
  std::vector<PlannedPage> pages = planner.Plan();
  const std::map<std::string, std::string> last = LastDigests(dir);
  std::vector<std::string> present;
  platform::DirectoryNames(dir, present);
  const std::set<std::string> existing(present.begin(), present.end());
  const auto write = [&](const std::string& name, const std::string& bytes) {
    const int error = platform::WriteOutputFile(Join(dir, name), bytes);
    if (error != 0) {
      failedFile = name;
      dosError = error;
      return false;
    }
    ++outcome.Written;
    return true;
  };
  const std::string style = StyleSheet();
  const auto lastStyle = last.find(kStyleName);
  if (!existing.count(kStyleName) || lastStyle == last.end() ||
      lastStyle->second != DigestOf(style))
    if (!write(kStyleName, style)) return false;
  for (const PlannedPage& page : pages) {
    const auto was = last.find(page.Path);
    if (was != last.end() && was->second == page.Digest && existing.count(page.Path) &&
        platform::EntryTypeOf(Join(dir, page.Path)) == platform::EntryType::Regular)
      continue;
    if (!write(page.Path, page.Draw())) return false;
  }
  std::vector<PlannedPage> indexes = planner.Indexes();
  pages.insert(pages.begin(), indexes.rbegin(), indexes.rend());
  outcome.Pages = pages.size();
  if (!write(kManifestName, Manifest(pages, DigestOf(style)))) return false;
  for (const PlannedPage& index : indexes)  // the PM index first, index.html last
    if (!write(index.Path, index.Draw())) return false;
  // Pages of an earlier build that the site no longer has, and the
  // temporary files of a build that was killed.
  std::set<std::string> wanted;
  for (const PlannedPage& p : pages) wanted.insert(p.Path);
  platform::DirectoryNames(dir, present);
  for (const std::string& name : present) {
    const bool stalePage = IsSiteFile(name) && !wanted.count(name);
    const bool temporary = name.size() > 1 && name[0] == '.' && name != kMarkerName;
    if ((stalePage || temporary) &&
        platform::EntryTypeOf(Join(dir, name)) == platform::EntryType::Regular)
      platform::RemoveFile(Join(dir, name));
  }
  return true;
}

}  // namespace site
