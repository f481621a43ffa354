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
#include <optional>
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
#include "report/site_state.h"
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

  // A store's day (days ascending), then its merge's run information.
  void AddRecord(DayRecord record) {
    Take(record);
    // The run times are kept of the days the index may show.
    for (auto it = records_.rbegin(); it != records_.rend() && !it->Recent.empty(); ++it)
      if (it->Day < record.Day - 29) it->Recent = {};
    records_.push_back(std::move(record));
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
    std::map<int32_t, uint64_t> counts;
    for (const RecentDay& day : recent_)
      if (day.Day >= fromDay && i < day.Values.size())
        for (const auto& [value, n] : day.Values[i]) counts[value] += n;
    results::Histogram histogram;
    for (const auto& [value, n] : counts) histogram.emplace_back(value, static_cast<uint32_t>(n));
    return results::SummarizeCounts(histogram);
  }

  // A store's days as the plan took them, and the parts of its months and
  // weeks.
  const std::vector<DayRecord>& Records() const { return records_; }
  std::vector<MonthPart> Months;
  std::vector<WeekPiece> Weeks;
  std::vector<BoxWeek> BoxWeeks;

 private:
  struct RecentDay {
    int32_t Day;
    std::vector<results::Histogram> Values;  // per measure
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

  // One day's held messages in model order (indices: where they are).
  void AddDay(const std::vector<const Message*>& messages, const uint32_t* indices) {
    DayRecord record;
    counter_.Add(messages, nullptr, record);
    Take(record);
    for (size_t i = 0; i < messages.size(); ++i)
      if (HasBoxPage(*messages[i], kind_))
        boxes_[boxIndex_.at(messages[i]->Box.Handle())].Messages.push_back(indices[i]);
  }

  // What the plan takes of a day.
  void Take(const DayRecord& record) {
    const int32_t day = record.Day;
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
    while (!recent_.empty() && recent_.front().Day < day - 29) recent_.pop_front();
    recent_.push_back(RecentDay{day, record.Recent});
    for (const BoxDay& b : record.Boxes) {
      const auto [at, added] = boxIndex_.try_emplace(b.Box.Handle(), boxes_.size());
      if (added) {
        BoxStat stat;
        stat.Box = b.Box;
        boxes_.push_back(std::move(stat));
      }
      BoxStat& box = boxes_[at->second];
      box.Count += b.Count;
      box.Figures.Number(day);
      box.Figures.Number(b.Count);
      box.Figures.Number(static_cast<int64_t>(b.Digest));
      box.FirstDay = std::min(box.FirstDay, day);
      box.LastDay = std::max(box.LastDay, day);
      if (box.Months.empty() || box.Months.back().first != month) box.Months.emplace_back(month, 0);
      box.Months.back().second += b.Count;
    }
    DaySlice slice;
    slice.Day = day;
    slice.Begin = taken_;
    slice.End = taken_ + record.Count;
    slice.Digest = record.Digest;
    slice.Median = record.Median;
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
  PartsCounter counter_{kind_};
  std::vector<DayRecord> records_;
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

const WindowFigures kNoFigures;

class Planner {
 public:
  Planner(const Result& pub, const Result& pms, const WindowFigures& figures)
      : pub_(std::make_unique<AnalysisPlan>(pub)),
        pms_(std::make_unique<AnalysisPlan>(pms)),
        figures_(figures) {}
  explicit Planner(const StoreMessages& store)
      : pub_(std::make_unique<AnalysisPlan>(Analysis::Public, store)),
        pms_(std::make_unique<AnalysisPlan>(Analysis::Pms, store)),
        figures_(kNoFigures),
        store_(&store) {}

  // A store's plans: from the days of the last build's state whose
  // checksums are unchanged and one pass over the other days (those of the
  // months and weeks of a changed day), or one pass over all days; false
  // where the store cannot be read so or holds more than one home box.
  bool ScanStore(const SiteState* last) {
    for (size_t k = 0; k < 2; ++k) {
      AnalysisPlan* a = k == 0 ? pub_.get() : pms_.get();
      const Analysis kind = k == 0 ? Analysis::Public : Analysis::Pms;
      std::vector<PartSum> sums;
      const bool summed = store_->Sums && store_->Sums(kind, sums);
      int taken = 0;
      if (summed && last && last->Of[k].Present) taken = ScanChanged(*a, kind, last->Of[k], sums);
      if (taken < 0) return false;
      if (taken == 0 && !ScanAll(*a, kind, summed ? &sums : nullptr)) return false;
      if (!a->Days().empty() && a->Source().Homes.size() != 1) return false;
    }
    return true;
  }

  // The state of this build (empty where it has none to keep).
  std::string State(uint64_t manifest) const {
    SiteState state;
    state.Manifest = manifest;
    bool any = false;
    for (size_t k = 0; k < 2; ++k) {
      const AnalysisPlan& a = k == 0 ? *pub_ : *pms_;
      if (a.Held() || !keep_[k]) continue;
      AnalysisState& s = state.Of[k];
      s.Present = true;
      s.Homes = a.Source().Homes;
      s.BoxesSum = boxesSum_[k];
      s.Days = a.Records();
      const int32_t recentFrom = s.Days.empty() ? 0 : s.Days.back().Day - 29;
      for (DayRecord& d : s.Days)
        if (d.Day < recentFrom) d.Recent.clear();
      s.Months = a.Months;
      s.Weeks = a.Weeks;
      s.BoxWeeks = a.BoxWeeks;
      any = true;
    }
    return any ? WriteState(state) : std::string();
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
  using SumsByDay = std::map<int32_t, std::vector<PartSum>>;
  static SumsByDay DaysOf(const std::vector<PartSum>& sums, PartSum& boxes) {
    SumsByDay days;
    boxes = PartSum{0, 'B', 0, 0};
    for (const PartSum& p : sums) {
      if (p.Day == 0 && p.Kind == 'B')
        boxes = p;
      else if (p.Day > 0)
        days[p.Day].push_back(p);
    }
    return days;
  }

  // Counts days of a pass into records and parts.
  static std::function<void(DayMessages&)> Counting(PartsCounter& counter,
                                                    std::map<int32_t, DayRecord>& into) {
    return [&counter, &into](DayMessages& day) {
      std::vector<const Message*> messages;
      std::vector<int64_t> seqs;
      messages.reserve(day.size());
      seqs.reserve(day.size());
      for (const auto& [seq, m] : day) messages.push_back(&m), seqs.push_back(seq);
      DayRecord record;
      counter.Add(messages, seqs.data(), record);
      const int32_t at = record.Day;
      into[at] = std::move(record);
    };
  }

  // One pass over every day of the analysis.
  bool ScanAll(AnalysisPlan& a, Analysis kind, const std::vector<PartSum>* sums) {
    const size_t k = kind == Analysis::Pms;
    PartSum boxes;
    const SumsByDay byDay = sums ? DaysOf(*sums, boxes) : SumsByDay{};
    PartsCounter counter(kind);
    std::map<int32_t, DayRecord> records;
    Result shell;
    // The records are handed on at once: the pass holds one day.
    const auto count = Counting(counter, records);
    const auto use = [&](DayMessages& messages) {
      count(messages);
      for (auto& [day, record] : records) {
        if (const auto it = byDay.find(day); it != byDay.end()) record.Sums = it->second;
        a.AddRecord(std::move(record));
      }
      records.clear();
    };
    if (!store_->ScanDays(kind, results::kNone, results::kNone, use, shell)) return false;
    counter.Close();
    a.Months = std::move(counter.Months);
    a.Weeks = std::move(counter.Weeks);
    a.BoxWeeks = std::move(counter.BoxWeeks);
    a.SetSource(std::move(shell));
    keep_[k] = sums != nullptr;
    boxesSum_[k] = boxes;
    return true;
  }

  // The update from the last build's state: 1 where taken, 0 where the
  // state does not fit (the full pass then), -1 where the store cannot be
  // read so.
  int ScanChanged(AnalysisPlan& a, Analysis kind, const AnalysisState& last,
                  const std::vector<PartSum>& sums) {
    const size_t k = kind == Analysis::Pms;
    PartSum boxes;
    const SumsByDay now = DaysOf(sums, boxes);
    if (!(boxes == last.BoxesSum) || now.empty()) return 0;
    std::map<int32_t, const DayRecord*> was;
    for (const DayRecord& d : last.Days) was[d.Day] = &d;
    // The days whose parts changed, came or went; the months and weeks
    // that hold them are counted again.
    std::set<int32_t> months, weeks, read;
    const auto changed = [&](int32_t day) {
      months.insert(results::PeriodOf(day, PeriodKind::Month).FromDay);
      weeks.insert(results::PeriodStart(day, results::TrendUnit::Week));
    };
    for (const auto& [day, parts] : now)
      if (const auto it = was.find(day); it == was.end() || it->second->Sums != parts) changed(day);
    for (const auto& [day, record] : was)
      if (!now.count(day)) changed(day);
    for (int32_t m : months)
      for (int32_t d = m; d <= results::PeriodOf(m, PeriodKind::Month).ToDay; ++d) read.insert(d);
    for (int32_t w : weeks)
      for (int32_t d = std::max(w, 1); d <= std::min(w + 6, 32767); ++d) read.insert(d);
    // The days the index shows the run times of.
    const int32_t lastDay = now.rbegin()->first;
    for (auto it = now.lower_bound(lastDay - 29); it != now.end(); ++it)
      if (const auto w = was.find(it->first); w == was.end() || w->second->Recent.empty())
        read.insert(it->first);
    PartsCounter counter(kind);
    std::map<int32_t, DayRecord> fresh;
    const auto use = Counting(counter, fresh);
    for (auto it = read.begin(); it != read.end();) {
      const int32_t from = *it;
      int32_t to = from;
      while (++it != read.end() && *it == to + 1) ++to;
      Result window;
      if (!store_->ScanDays(kind, from, to, use, window)) return -1;
      if (window.Counts.Evaluated > 0 && window.Homes != last.Homes) return 0;
    }
    counter.Close();
    // The days, each from this pass or from the state.
    std::vector<DayRecord> records;
    uint64_t total = 0;
    for (const auto& [day, parts] : now) {
      if (read.count(day)) {
        const auto it = fresh.find(day);
        if (it == fresh.end()) return 0;
        records.push_back(std::move(it->second));
        records.back().Sums = parts;
      } else {
        records.push_back(*was.at(day));
      }
      total += records.back().Count;
    }
    // The parts: those counted again, the others from the state.
    std::vector<MonthPart> monthParts;
    std::vector<WeekPiece> weekParts;
    std::vector<BoxWeek> boxWeekParts;
    std::set<int32_t> monthKeys, weekKeys;
    std::set<std::pair<int32_t, int>> pieceKeys;
    for (const DayRecord& d : records) {
      monthKeys.insert(results::PeriodOf(d.Day, PeriodKind::Month).FromDay);
      const int32_t start = results::PeriodStart(d.Day, results::TrendUnit::Week);
      weekKeys.insert(start);
      int year = 0, month = 0, dom = 0;
      results::CalendarOf(d.Day, year, month, dom);
      pieceKeys.insert({start, year});
    }
    for (int32_t m : monthKeys) {
      const auto& from = months.count(m) ? counter.Months : last.Months;
      const auto it =
          std::find_if(from.begin(), from.end(), [m](const MonthPart& p) { return p.Month == m; });
      if (it == from.end()) return 0;
      monthParts.push_back(*it);
    }
    for (const std::pair<int32_t, int>& key : pieceKeys) {
      const auto& from = weeks.count(key.first) ? counter.Weeks : last.Weeks;
      const auto it = std::find_if(from.begin(), from.end(), [&key](const WeekPiece& p) {
        return p.Start == key.first && p.Year == key.second;
      });
      if (it == from.end()) return 0;
      weekParts.push_back(*it);
    }
    for (int32_t start : weekKeys) {
      const auto& from = weeks.count(start) ? counter.BoxWeeks : last.BoxWeeks;
      for (const BoxWeek& w : from)
        if (w.Start == start) boxWeekParts.push_back(w);
    }
    Result shell;
    if (!store_->Shell || !store_->Shell(kind, total, last.Homes, shell)) return 0;
    if (shell.Homes != last.Homes) return 0;
    for (DayRecord& record : records) a.AddRecord(std::move(record));
    a.Months = std::move(monthParts);
    a.Weeks = std::move(weekParts);
    a.BoxWeeks = std::move(boxWeekParts);
    a.SetSource(std::move(shell));
    keep_[k] = true;
    boxesSum_[k] = boxes;
    return 1;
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
        if (kind == PeriodKind::Year && !a.Held()) {
          Result window, weeks;
          YearFromParts(a, p, results::TrendUnit::Month, window);
          YearFromParts(a, p, results::TrendUnit::Week, weeks);
          return WithNavigation(WithSecondTrend(html::Page(window), weeks), nav);
        }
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

  // A store's year page's figures from the parts of its months, days and
  // weeks.
  void YearFromParts(AnalysisPlan& a, const PeriodSlice& year, results::TrendUnit trend,
                     Result& window) {
    std::vector<const MonthPart*> months;
    for (const MonthPart& m : a.Months)
      if (m.Month >= year.Span.FromDay && m.Month <= year.Span.ToDay) months.push_back(&m);
    std::vector<const DayRecord*> days;
    for (const DayRecord& d : a.Records())
      if (d.Day >= year.Span.FromDay && d.Day <= year.Span.ToDay) days.push_back(&d);
    int y = 0, month = 0, dom = 0;
    results::CalendarOf(year.Span.FromDay, y, month, dom);
    std::vector<const WeekPiece*> weeks;
    for (const WeekPiece& w : a.Weeks)
      if (w.Year == y) weeks.push_back(&w);
    window = WindowResult(a.Source(), {}, year.Span.FromDay, year.Span.ToDay, trend);
    auto figures = FiguresOf(a.Kind(), months, days, weeks, {}, nullptr, trend, a.Source().Homes,
                             a.Source().Info.BlockHours);
    const int32_t from = year.Span.FromDay, to = year.Span.ToDay;
    figures->Rows = [this, &a, from, to](const std::function<void(const Message&)>& use) {
      for (const Message& m : store_->Window(a.Kind(), from, to)) use(m);
      return true;
    };
    window.Figures = std::move(figures);
    window.Counts.Evaluated = window.Counts.Walked =
        static_cast<uint32_t>(a.CountOf(year.FirstDay, year.EndDay));
  }

  // A store's peer box page from the parts of its months, days and weeks;
  // false where they are not of the planned messages.
  bool BoxFromFigures(AnalysisPlan& a, size_t box, Result& weeks, Result& months) {
    if (a.Held()) return false;
    const BoxStat& stat = a.Boxes()[box];
    const std::string name = stat.Box.str();
    std::vector<const MonthPart*> parts;
    uint64_t count = 0;
    for (const MonthPart& m : a.Months)
      if (const auto it = m.Boxes.find(name); it != m.Boxes.end()) {
        parts.push_back(&m);
        count += it->second.Count;
      }
    if (count != stat.Count) return false;
    std::vector<const DayRecord*> days;
    for (const DayRecord& d : a.Records()) days.push_back(&d);
    std::vector<const BoxWeek*> boxWeeks;
    for (const BoxWeek& w : a.BoxWeeks)
      if (w.Box == name) boxWeeks.push_back(&w);
    Result* into[2] = {&weeks, &months};
    const results::TrendUnit units[2] = {results::TrendUnit::Week, results::TrendUnit::Month};
    for (size_t t = 0; t < 2; ++t) {
      *into[t] = WindowResult(a.Source(), {}, stat.FirstDay, stat.LastDay, units[t]);
      auto figures = FiguresOf(a.Kind(), parts, days, {}, boxWeeks, &name, units[t],
                               a.Source().Homes, a.Source().Info.BlockHours);
      figures->Rows = [this, &a, box](const std::function<void(const Message&)>& use) {
        for (const Message& m : BoxMessages(a, box)) use(m);
        return true;
      };
      into[t]->Figures = std::move(figures);
      into[t]->Counts.Evaluated = into[t]->Counts.Walked = stat.Count;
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
        kind, results::kNone, results::kNone,
        [&](DayMessages& day) {
          for (auto& entry : day) {
            if (!HasBoxPage(entry.second, kind)) continue;
            const auto found = wanted.find(entry.second.Box.Handle());
            if (found != wanted.end()) found->second->push_back(std::move(entry));
          }
        },
        shell);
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
  // From a store: whether each analysis's state is kept, the store's
  // checksum of its boxes.
  bool keep_[2] = {false, false};
  PartSum boxesSum_[2];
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
    // The state is the build's own bookkeeping, not a file of the site.
    if (name != kStateName) ++outcome.Written;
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
  // The state before the manifest it names: a build killed between the two
  // leaves a state that does not fit the manifest (the next build then
  // reads every row).
  const std::string manifest = Manifest(pages, DigestOf(style));
  Digest manifestDigest;
  manifestDigest.Add(manifest);
  const std::string state = planner.State(manifestDigest.Value());
  if (!state.empty() && !write(kStateName, state)) return false;
  if (!write(kManifestName, manifest)) return false;
  for (const PlannedPage& index : indexes)  // the PM index first, index.html last
    if (!write(index.Path, index.Draw())) return false;
  // A state of an earlier build that this one does not keep.
  if (state.empty() && platform::EntryTypeOf(Join(dir, kStateName)) == platform::EntryType::Regular)
    platform::RemoveFile(Join(dir, kStateName));
  // Pages of an earlier build that the site no longer has, and the
  // temporary files of a build that was killed.
  std::set<std::string> wanted;
  for (const PlannedPage& p : pages) wanted.insert(p.Path);
  platform::DirectoryNames(dir, present);
  for (const std::string& name : present) {
    const bool stalePage = IsSiteFile(name) && !wanted.count(name);
    const bool temporary =
        name.size() > 1 && name[0] == '.' && name != kMarkerName && name != kStateName;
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

namespace {

// A small regular file's bytes; none where it is missing, not a regular
// file or larger than limit.
std::optional<std::string> ReadSmall(const std::string& path, uint64_t limit) {
  if (platform::EntryTypeOf(path) != platform::EntryType::Regular) return std::nullopt;
  platform::RecordFile file;
  if (file.Open(path, 1, false) != 0) return std::nullopt;
  const uint64_t size = static_cast<uint64_t>(file.SizeInBytes());
  if (size > limit) {
    file.Close();
    return std::nullopt;
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  const int error = bytes.empty() ? 0 : file.Read(bytes.data(), bytes.size());
  file.Close();
  if (error != 0) return std::nullopt;
  return bytes;
}

// The last build's state where it is whole and fits the manifest beside it.
bool LastState(const std::string& dir, SiteState& state) {
  if (dir.empty()) return false;
  constexpr uint64_t kMostStateBytes = uint64_t{256} << 20;
  const auto bytes = ReadSmall(Join(dir, kStateName), kMostStateBytes);
  const auto manifest = ReadSmall(Join(dir, kManifestName), kMostStateBytes);
  if (!bytes || !manifest || !ReadState(*bytes, state)) return false;
  Digest d;
  d.Add(*manifest);
  return d.Value() == state.Manifest;
}

}  // namespace

bool BuildFromStore(const std::function<std::string()>& dir, const std::string& lastDir,
                    const StoreMessages& store, Outcome& outcome, std::string& failedFile,
                    int& dosError, bool& unsuited) {
  Planner planner(store);
  {
    SiteState last;
    const bool fits = LastState(lastDir, last);
    unsuited = !planner.ScanStore(fits ? &last : nullptr);
  }
  if (unsuited) return false;
  return BuildWith(planner, dir(), outcome, failedFile, dosError);
}

}  // namespace site
