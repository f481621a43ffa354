// The site: its pages planned from the messages grouped by day once, each
// with a digest of what it shows; only pages whose digest changed are drawn
// and written.
#include "report/site.h"

#include <algorithm>
#include <cstdio>
#include <deque>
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
  // A peer box's page: its analysis and box (drawn from a store, the
  // boxes to draw are gathered together).
  class AnalysisPlan* Plan = nullptr;
  size_t Box = 0;
  // Pages are drawn in this order (stable): a store's month is loaded once
  // for its days, weeks and itself.
  int64_t DrawOrder = 0;
};

// An analysis's day with data: its place in the messages taken day by
// day (held messages: a range of the order), its digest and what the
// index shows of it.
struct DaySlice {
  int32_t Day = 0;
  uint32_t Begin = 0, End = 0;
  uint64_t Digest = 0;
  int32_t Median = 0;  // of the main measure
};

// The periods of a kind that have data: each a range of day slices.
struct PeriodSlice {
  Period Span;
  size_t FirstDay = 0, EndDay = 0;  // indices into the day slices
};

// What a peer box's page is planned from, gathered day by day.
struct BoxStat {
  results::Name Box;
  uint32_t Count = 0;
  Digest Figures;
  int32_t FirstDay = 32767, LastDay = 1;
  std::vector<std::pair<size_t, uint32_t>> Months;  // month slice, messages
  std::vector<uint32_t> Messages;                   // held messages: indices, by day
};

bool HasBoxPage(const Message& m, Analysis kind) {
  if (m.Box.empty()) return false;
  return kind == Analysis::Pms ? m.Kind == results::kPm : m.Kind == results::kNetwork;
}

// An analysis's messages taken one exchange day at a time: its days and
// periods with data, each day's digest, its peer boxes, the run times of
// its last 30 days for the index. Held messages are kept for drawing (the
// order holds their indices by day, model order within a day); a store's
// are read again where a page needs them.
class AnalysisPlan {
 public:
  explicit AnalysisPlan(const Result& held) : r_(&held), kind_(held.Info.Kind) {
    GroupHeld();
    Finish();
  }
  AnalysisPlan(Analysis kind, const StoreMessages& store)
      : r_(&own_), kind_(kind), store_(&store) {}

  Analysis Kind() const { return r_->Info.Kind; }
  const Result& Source() const { return *r_; }
  bool Held() const { return store_ == nullptr; }
  const std::vector<DaySlice>& Days() const { return days_; }
  const std::vector<PeriodSlice>& Periods(PeriodKind kind) const {
    return periods_[static_cast<int>(kind)];
  }
  const std::vector<BoxStat>& Boxes() const { return boxes_; }
  // The messages of days [first, end).
  size_t CountOf(size_t first, size_t end) const {
    return first >= end ? 0 : days_[end - 1].End - days_[first].Begin;
  }
  // The period of a kind that holds a day with data.
  const PeriodSlice* Containing(PeriodKind kind, size_t daySlice) const {
    const auto& list = Periods(kind);
    auto it = std::upper_bound(list.begin(), list.end(), daySlice,
                               [](size_t d, const PeriodSlice& p) { return d < p.EndDay; });
    return it == list.end() ? nullptr : &*it;
  }

  // A store's days, then its merge's run information.
  void AddDay(DayMessages& day) {
    std::vector<const Message*> messages;
    messages.reserve(day.size());
    for (const auto& [order, m] : day) messages.push_back(&m);
    AddDay(messages, nullptr);
  }
  void SetSource(Result shell) {
    own_ = std::move(shell);
    Finish();
  }

  // The messages of days [first, end) in model order.
  std::vector<Message> MessagesOf(size_t first, size_t end) {
    if (first >= end) return {};
    if (!Held()) return WindowMessages(days_[first].Day, days_[end - 1].Day);
    std::vector<uint32_t> picked(order_.begin() + days_[first].Begin,
                                 order_.begin() + days_[end - 1].End);
    std::sort(picked.begin(), picked.end());
    std::vector<Message> out;
    out.reserve(picked.size());
    for (uint32_t i : picked) out.push_back(r_->Messages[i]);
    return out;
  }
  // A held box's messages in model order.
  std::vector<Message> HeldBoxMessages(size_t box) const {
    std::vector<uint32_t> picked = boxes_[box].Messages;
    std::sort(picked.begin(), picked.end());
    std::vector<Message> messages;
    messages.reserve(picked.size());
    for (uint32_t at : picked) messages.push_back(r_->Messages[at]);
    return messages;
  }

  // The summary of a measure over the days from a day on (at most 30
  // before the last).
  results::Summary RecentSummary(int32_t fromDay, results::Measure measure) const {
    const std::vector<results::Measure> measures = results::MeasuresOf(Kind());
    const size_t i = static_cast<size_t>(std::find(measures.begin(), measures.end(), measure) -
                                         measures.begin());
    std::vector<int32_t> values;
    for (const RecentDay& day : recent_)
      if (day.Day >= fromDay && i < day.Values.size())
        values.insert(values.end(), day.Values[i].begin(), day.Values[i].end());
    return results::Summarize(std::move(values));
  }

 private:
  struct RecentDay {
    int32_t Day;
    std::vector<std::vector<int32_t>> Values;  // per measure
  };

  // The messages of exchange days from..to of a store: a month is loaded
  // once for its weeks and days.
  std::vector<Message> WindowMessages(int32_t from, int32_t to) {
    const Period month = results::PeriodOf(from, PeriodKind::Month);
    if (to > month.ToDay) return store_->Window(kind_, from, to);
    if (cacheFrom_ != month.FromDay) {
      cache_.clear();
      cache_.shrink_to_fit();
      cache_ = store_->Window(kind_, month.FromDay, month.ToDay);
      cacheFrom_ = month.FromDay;
    }
    // The month's own page comes after its weeks and days.
    if (from == month.FromDay && to == month.ToDay) {
      cacheFrom_ = -1;
      return std::move(cache_);
    }
    std::vector<Message> out;
    for (const Message& m : cache_)
      if (m.ExchDay >= from && m.ExchDay <= to) out.push_back(m);
    return out;
  }

  void GroupHeld() {
    // By exchange day, model order within a day: counted, then placed.
    std::vector<uint32_t> start(32768 + 2, 0);
    const auto slot = [](int32_t day) { return static_cast<size_t>(std::clamp(day, 0, 32768)); };
    for (const Message& m : r_->Messages) ++start[slot(m.ExchDay) + 1];
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    order_.resize(r_->Messages.size());
    for (uint32_t i = 0; i < order_.size(); ++i) order_[start[slot(r_->Messages[i].ExchDay)]++] = i;
    std::vector<const Message*> messages;
    for (uint32_t at = 0; at < order_.size();) {
      const int32_t day = r_->Messages[order_[at]].ExchDay;
      const uint32_t begin = at;
      messages.clear();
      while (at < order_.size() && r_->Messages[order_[at]].ExchDay == day)
        messages.push_back(&r_->Messages[order_[at++]]);
      if (day >= 1 && day <= 32767) {
        taken_ = begin;
        AddDay(messages, order_.data() + begin);
      }
    }
  }

  // One day's messages in model order (indices: where they are held).
  void AddDay(const std::vector<const Message*>& messages, const uint32_t* indices) {
    const int32_t day = messages.front()->ExchDay;
    const size_t index = days_.size();
    for (PeriodKind kind :
         {PeriodKind::Day, PeriodKind::Week, PeriodKind::Month, PeriodKind::Year}) {
      auto& list = periods_[static_cast<int>(kind)];
      const Period span = results::PeriodOf(day, kind);
      if (!list.empty() && list.back().Span == span)
        list.back().EndDay = index + 1;
      else
        list.push_back({span, index, index + 1});
    }
    const size_t month = Periods(PeriodKind::Month).size() - 1;
    const std::vector<results::Measure> measures = results::MeasuresOf(kind_);
    const results::Measure main = results::MainMeasure(kind_);
    while (!recent_.empty() && recent_.front().Day < day - 29) recent_.pop_front();
    RecentDay& recent = recent_.emplace_back(RecentDay{day, {}});
    recent.Values.resize(measures.size());
    Digest digest;
    std::vector<int32_t> mainValues;
    for (size_t i = 0; i < messages.size(); ++i) {
      const Message& m = *messages[i];
      digest.Message(m);
      for (size_t k = 0; k < measures.size(); ++k) {
        const int32_t v = results::RunTime(m, measures[k]);
        if (v == results::kNone) continue;
        recent.Values[k].push_back(v);
        if (measures[k] == main) mainValues.push_back(v);
      }
      if (!HasBoxPage(m, kind_)) continue;
      const auto [at, added] = boxIndex_.try_emplace(m.Box.Handle(), boxes_.size());
      if (added) {
        BoxStat stat;
        stat.Box = m.Box;
        boxes_.push_back(std::move(stat));
      }
      BoxStat& box = boxes_[at->second];
      ++box.Count;
      box.Figures.Message(m);
      box.FirstDay = std::min(box.FirstDay, m.ExchDay);
      box.LastDay = std::max(box.LastDay, m.ExchDay);
      if (box.Months.empty() || box.Months.back().first != month) box.Months.emplace_back(month, 0);
      ++box.Months.back().second;
      if (indices) box.Messages.push_back(indices[i]);
    }
    DaySlice slice;
    slice.Day = day;
    slice.Begin = taken_;
    slice.End = taken_ + static_cast<uint32_t>(messages.size());
    slice.Digest = digest.Value();
    slice.Median = results::Summarize(std::move(mainValues)).Median;
    taken_ = slice.End;
    days_.push_back(slice);
  }

  // The peer boxes in the order of their names.
  void Finish() {
    std::sort(boxes_.begin(), boxes_.end(),
              [](const BoxStat& a, const BoxStat& b) { return a.Box.str() < b.Box.str(); });
    boxIndex_.clear();
  }

  Result own_;
  const Result* r_;
  Analysis kind_;
  const StoreMessages* store_ = nullptr;
  std::vector<uint32_t> order_;
  uint32_t taken_ = 0;
  std::vector<DaySlice> days_;
  std::vector<PeriodSlice> periods_[4];
  std::vector<BoxStat> boxes_;
  std::unordered_map<const void*, size_t> boxIndex_;
  std::deque<RecentDay> recent_;
  std::vector<Message> cache_;
  int32_t cacheFrom_ = -1;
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
      : pub_(std::make_unique<AnalysisPlan>(pub)),
        pms_(std::make_unique<AnalysisPlan>(pms)),
        figures_(figures) {}
  Planner(const StoreMessages& store, const WindowFigures& figures)
      : pub_(std::make_unique<AnalysisPlan>(Analysis::Public, store)),
        pms_(std::make_unique<AnalysisPlan>(Analysis::Pms, store)),
        figures_(figures),
        store_(&store) {}

  // A store's plans from one pass over each analysis's days; false where
  // the store cannot be read so or holds more than one home box.
  bool ScanStore() {
    for (AnalysisPlan* a : {pub_.get(), pms_.get()}) {
      Result shell;
      const Analysis kind = a == pub_.get() ? Analysis::Public : Analysis::Pms;
      BoxFigures boxes;
      if (!store_->ScanDays(
              kind, [a](DayMessages& day) { a->AddDay(day); }, shell, &boxes))
        return false;
      for (auto& [box, figures] : boxes) boxFigures_[{a, box}] = std::move(figures);
      if (!a->Days().empty() && shell.Homes.size() != 1) return false;
      a->SetSource(std::move(shell));
    }
    return true;
  }

  // A peer box's page is to be drawn (before the pages are drawn).
  void WillDraw(const PlannedPage& page) {
    if (page.Plan && !page.Plan->Held()) toDraw_.insert({page.Plan, page.Box});
  }

  std::vector<PlannedPage> Plan() {
    for (AnalysisPlan* a : {pub_.get(), pms_.get()}) {
      if (a->Days().empty()) continue;
      for (PeriodKind kind :
           {PeriodKind::Year, PeriodKind::Month, PeriodKind::Week, PeriodKind::Day})
        PlanPeriods(*a, kind);
      PlanBoxes(*a);
    }
    if (pub_->Source().Homes.size() > 1 && !pub_->Days().empty()) PlanNet();
    return std::move(pages_);
  }

  // The two index pages, drawn now (they are written on every build).
  std::vector<PlannedPage> Indexes() const {
    std::vector<PlannedPage> out;
    for (const AnalysisPlan* a : {pms_.get(), pub_.get()}) {
      const bool other = !(a == pub_.get() ? *pms_ : *pub_).Days().empty();
      if (a->Days().empty() && a == pms_.get()) continue;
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

  void PlanPeriods(AnalysisPlan& a, PeriodKind kind) {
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
      if (!a.Held() && kind != PeriodKind::Year) {
        const int64_t month = results::PeriodOf(p.Span.FromDay, PeriodKind::Month).FromDay;
        page.DrawOrder = 1 + month * 4 +
                         (kind == PeriodKind::Day    ? 0
                          : kind == PeriodKind::Week ? 1
                                                     : 2);
      }
      page.Draw = [this, &a, p, kind, nav] {
        if (kind == PeriodKind::Year) {
          const size_t count = a.CountOf(p.FirstDay, p.EndDay);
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

  void PlanBoxes(AnalysisPlan& a) {
    const std::vector<BoxStat>& boxes = a.Boxes();
    const auto& monthList = a.Periods(PeriodKind::Month);
    for (size_t i = 0; i < boxes.size(); ++i) {
      const BoxStat& stat = boxes[i];
      const std::string box = stat.Box.str();
      Digest d;
      d.Add("box");
      AddContext(d, a.Source());
      d.Add(box);
      d.Number(static_cast<int64_t>(stat.Figures.Value()));
      Navigation nav;
      const std::string subject =
          (a.Kind() == Analysis::Pms ? "PMs an die Box " : "Netz-Msgs von der Box ") +
          platform::Cp437ToUtf8(box);
      nav.Subject = subject;
      nav.Up.push_back({IndexName(a.Kind()), "Übersicht"});
      nav.PartsTitle = "Monate mit Msgs der Box";
      for (const auto& [mi, n] : stat.Months) {
        Link link = PeriodLink(a.Kind(), monthList[mi].Span);
        link.Text += " (" + std::to_string(n) + ")";
        nav.Parts.push_back(link);
      }
      const std::string navMarkup = NavigationMarkup(nav);
      d.Add(navMarkup);
      d.Number(MomentOf(a.Source(), stat.LastDay));
      PlannedPage page;
      page.Path = BoxPageName(a.Kind(), box);
      page.Kind = "box";
      page.AnalysisKey = AnalysisKey(a.Kind());
      page.Digest = d.Hex();
      page.Plan = &a;
      page.Box = i;
      page.Draw = [this, &a, i, navMarkup, subject] {
        const BoxStat& stat = a.Boxes()[i];
        Result weeks, months;
        if (BoxFromFigures(a, i, weeks, months))
          return WithNavigation(WithSecondTrend(html::Page(weeks), months), navMarkup, subject);
        Result window = WindowResult(a.Source(), BoxMessages(a, i), stat.FirstDay, stat.LastDay,
                                     results::TrendUnit::Week);
        std::string page = WithSecondTrend(html::Page(window), window, results::TrendUnit::Month);
        return WithNavigation(std::move(page), navMarkup, subject);
      };
      pages_.push_back(std::move(page));
    }
  }

  // A store's peer box page from the figures its database computed for
  // the box in the pass that planned it; false where there are none or
  // they are not of the planned messages.
  bool BoxFromFigures(AnalysisPlan& a, size_t box, Result& weeks, Result& months) {
    if (a.Held()) return false;
    const auto found = boxFigures_.find({&a, a.Boxes()[box].Box.str()});
    if (found == boxFigures_.end()) return false;
    const std::vector<Result> computed = std::move(found->second);
    boxFigures_.erase(found);
    const BoxStat& stat = a.Boxes()[box];
    if (computed.size() != 2) return false;
    for (const Result& r : computed)
      if (!r.Figures || r.Homes != a.Source().Homes || r.Counts.Evaluated != stat.Count)
        return false;
    Result* into[2] = {&weeks, &months};
    const results::TrendUnit units[2] = {results::TrendUnit::Week, results::TrendUnit::Month};
    for (size_t t = 0; t < 2; ++t) {
      *into[t] = WindowResult(a.Source(), {}, stat.FirstDay, stat.LastDay, units[t]);
      into[t]->Figures = computed[t].Figures;
      into[t]->Counts.Evaluated = into[t]->Counts.Walked = computed[t].Counts.Evaluated;
    }
    return true;
  }

  // The messages of a peer box's page in model order. From a store, the
  // box is gathered with the next boxes to draw in one pass over the
  // store's days, as many as kBoxBudget messages a pass.
  std::vector<Message> BoxMessages(AnalysisPlan& a, size_t box) {
    if (a.Held()) return a.HeldBoxMessages(box);
    if (!gathered_.count({&a, box})) Gather(a, box);
    DayMessages taken = std::move(gathered_[{&a, box}]);
    gathered_.erase({&a, box});
    std::stable_sort(taken.begin(), taken.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<Message> messages;
    messages.reserve(taken.size());
    for (auto& [order, m] : taken) messages.push_back(std::move(m));
    return messages;
  }

  void Gather(AnalysisPlan& a, size_t box) {
    static constexpr uint64_t kBoxBudget = 400000;
    const std::vector<BoxStat>& boxes = a.Boxes();
    std::unordered_map<const void*, DayMessages*> wanted;
    uint64_t total = 0;
    for (size_t i = box; i < boxes.size(); ++i) {
      if (i != box && !toDraw_.count({&a, i})) continue;
      if (i != box && total + boxes[i].Count > kBoxBudget) break;
      total += boxes[i].Count;
      DayMessages& into = gathered_[{&a, i}];
      into.reserve(boxes[i].Count);
      wanted[boxes[i].Box.Handle()] = &into;
    }
    const Analysis kind = a.Kind();
    Result shell;
    store_->ScanDays(
        kind,
        [&](DayMessages& day) {
          for (auto& entry : day) {
            if (!HasBoxPage(entry.second, kind)) continue;
            const auto found = wanted.find(entry.second.Box.Handle());
            if (found != wanted.end()) found->second->push_back(std::move(entry));
          }
        },
        shell, nullptr);
  }

  void PlanNet() {
    AnalysisPlan& a = *pub_;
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
    for (size_t i = FirstSliceFrom(a, first); i < days.size(); ++i) {
      CalendarDay c;
      c.Day = days[i].Day;
      c.Count = days[i].End - days[i].Begin;
      c.Median = days[i].Median;
      c.Href = PeriodName(a.Kind(), results::PeriodOf(c.Day, PeriodKind::Day));
      page.Days.push_back(c);
    }
    page.Measures = results::MeasuresOf(a.Kind());
    for (results::Measure m : page.Measures) {
      page.Last7.push_back(a.RecentSummary(page.LastDay - 6, m));
      page.Last30.push_back(a.RecentSummary(page.LastDay - 29, m));
    }
    for (const PeriodSlice& y : a.Periods(PeriodKind::Year)) {
      const Link link = PeriodLink(a.Kind(), y.Span);
      page.Years.push_back(link);
      if (y.Span.ToDay < first) page.EarlierYears.push_back(link);
    }
    for (const BoxStat& box : a.Boxes()) {
      page.Boxes.push_back({BoxPageName(a.Kind(), box.Box.str()), box.Box.str()});
      page.BoxCounts.push_back(box.Count);
    }
    if (a.Kind() == Analysis::Public && pub_->Source().Homes.size() > 1) page.NetHref = kNetName;
    return page;
  }

  std::unique_ptr<AnalysisPlan> pub_, pms_;
  const WindowFigures& figures_;
  const StoreMessages* store_ = nullptr;
  std::vector<PlannedPage> pages_;
  // From a store: the peer boxes whose pages are drawn, and the messages
  // gathered for them.
  std::set<std::pair<const AnalysisPlan*, size_t>> toDraw_;
  std::map<std::pair<const AnalysisPlan*, size_t>, DayMessages> gathered_;
  // From a store: the figures of its peer boxes' pages, by box name.
  std::map<std::pair<const AnalysisPlan*, std::string>, std::vector<Result>> boxFigures_;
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

namespace {

bool BuildWith(Planner& planner, const std::string& dir, Outcome& outcome, std::string& failedFile,
               int& dosError) {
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
  std::vector<const PlannedPage*> drawn;
  for (const PlannedPage& page : pages) {
    const auto was = last.find(page.Path);
    if (was != last.end() && was->second == page.Digest && existing.count(page.Path) &&
        platform::EntryTypeOf(Join(dir, page.Path)) == platform::EntryType::Regular)
      continue;
    drawn.push_back(&page);
    planner.WillDraw(page);
  }
  std::stable_sort(drawn.begin(), drawn.end(), [](const PlannedPage* x, const PlannedPage* y) {
    return x->DrawOrder < y->DrawOrder;
  });
  for (const PlannedPage* page : drawn) {
    if (!write(page->Path, page->Draw())) return false;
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

}  // namespace

bool Build(const std::string& dir, const Result& publicResult, const Result& pmsResult,
           Outcome& outcome, std::string& failedFile, int& dosError, const WindowFigures& figures) {
  Planner planner(publicResult, pmsResult, figures);
  return BuildWith(planner, dir, outcome, failedFile, dosError);
}

bool BuildFromStore(const std::function<std::string()>& dir, const StoreMessages& store,
                    Outcome& outcome, std::string& failedFile, int& dosError, bool& unsuited,
                    const WindowFigures& figures) {
  Planner planner(store, figures);
  unsuited = !planner.ScanStore();
  if (unsuited) return false;
  return BuildWith(planner, dir(), outcome, failedFile, dosError);
}

}  // namespace site
