// The site's state: the parts of figures counted day by day, their merge
// into a page's figures, and the file that keeps them between builds.
#include "report/site_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_map>
#include <utility>

#include "results/periods.h"
#include "results/trend.h"

namespace site {

// Counts messages one exchange day after another into histograms and summaries, and later builds a
// page's figures from those stored parts without going back to the messages. PartsCounter::Add
// collects raw run times in an open month, an open week and an open week per box; when a day falls
// in a new period, the old one is closed into Months, Weeks or BoxWeeks, and Close flushes the
// last ones, so days have to come in date order. FiguresOf merges month parts through their
// histograms and takes trends from months or weeks. WriteState and ReadState turn the parts into a
// byte string and back, and the reader tests the rules the counter keeps and drops the whole state
// when one does not hold.
const char* const kStateName = ".korval-state";

using results::Analysis;
using results::Histogram;
using results::Message;
using results::Summary;

// Mixes in the length after the bytes, so that neighbouring texts keep their border: "ab" then "c"
// feeds a different sequence than "a" then "bc".
void Digest::Add(std::string_view bytes) {
  for (unsigned char c : bytes) value_ = (value_ ^ c) * kPrime;
  Number(static_cast<int64_t>(bytes.size()));
}

namespace {

uint64_t TextDigest(const results::Name& name) {
  // Cached by the name's handle, so a box or writer seen in thousands of messages is hashed once.
  // The table lives as long as the process.
  static std::unordered_map<const void*, uint64_t> known;
  // One lookup serves both cases: try_emplace inserts 0 for a new handle and tells by its second
  // value that the digest has yet to be computed.
  auto [it, added] = known.try_emplace(name.Handle(), 0);
  if (added) {
    Digest d;
    d.Add(name.str());
    it->second = d.Value();
  }
  return it->second;
}

}  // namespace

// The order and packing of the fields are part of the result: changing either changes the digest
// of the same messages, and stored digests then no longer match.
void Digest::Message(const results::Message& m) {
  Number(static_cast<int64_t>(m.Kind) << 16 | m.MsgNo);
  Number(static_cast<int64_t>(TextDigest(m.Box)));
  Number(static_cast<int64_t>(TextDigest(m.Writer)));
  // Two 32-bit fields share one number, day above minute. The cast to unsigned matters for
  // negative values: sign extension would otherwise set the upper half and wipe out the day.
  Number(static_cast<int64_t>(m.WrittenDay) << 32 | static_cast<uint32_t>(m.WrittenMinute));
  Number(static_cast<int64_t>(m.ExchDay) << 32 | static_cast<uint32_t>(m.ExchMinute));
  Number(static_cast<int64_t>(m.ArrivalDay) << 32 | static_cast<uint32_t>(m.ArrivalMinute));
  Number(static_cast<int64_t>(m.WE) << 32 | static_cast<uint32_t>(m.WA));
  Number(static_cast<int64_t>(m.EA) << 32 | m.Home);
}

std::string Digest::Hex() const {
  // 16 hex digits and the terminating null. Leading zeros are kept, so the text has the same
  // length for each value.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value_));
  return text;
}

namespace {

// Length limit of a slowest list, both while counting and when a stored list is read back.
constexpr size_t kSlowest = 10;
// Highest day number DayFits accepts.
constexpr int32_t kLastDay = 32767;

// A public message by its own run time; a PM by W->A.
int32_t RankedTime(const Message& m) { return m.Kind == results::kLocal ? m.WE : m.WA; }

// Slower first, among equal times the one recorded first.
bool Before(const RankedMessage& a, const RankedMessage& b) {
  // The tie on Seq makes this a strict order over different messages, so the top list does not
  // depend on the order in which month parts are merged.
  const int32_t x = RankedTime(a.M), y = RankedTime(b.M);
  return x > y || (x == y && a.Seq < b.Seq);
}

// Keeps the list sorted by Before and at most kSlowest long. With ten entries and the last at 50
// minutes, Seq 7, a message of 50 minutes and Seq 9 is turned away, while one with Seq 3 goes in
// and pushes out the last.
void KeepSlowest(std::vector<RankedMessage>& slowest, const Message& m, int64_t seq) {
  const RankedMessage r{m, seq};
  // The cheap test first: once the list is full, a message that does not beat the last entry is
  // dropped without a search.
  if (slowest.size() >= kSlowest && !Before(r, slowest.back())) return;
  const auto at =
      std::upper_bound(slowest.begin(), slowest.end(), r,
                       [](const RankedMessage& a, const RankedMessage& b) { return Before(a, b); });
  slowest.insert(at, r);
  if (slowest.size() > kSlowest) slowest.pop_back();
}

// Adds the message twice, to the hour it was written and to the hour it was exchanged. Minute 845
// goes to hour 14. Both minutes have to be within 0 to 1439, as they index 24 blocks.
void AddHourSums(results::HourSums& sums, const Message& m) {
  const int k = results::KindIndex(m.Kind);
  for (results::BlockSums* b :
       {&sums.ByWritten[k][m.WrittenMinute / 60], &sums.ByExchange[k][m.ExchMinute / 60]}) {
    b->Count += 1;
    // A missing time adds 0, yet the message is still counted, so Count is the number of messages
    // and not of known times.
    b->WE += m.WE == results::kNone ? 0 : m.WE;
    b->WA += m.WA == results::kNone ? 0 : m.WA;
    b->EA += m.EA == results::kNone ? 0 : m.EA;
  }
}

void AddBlock(results::BlockSums& into, const results::BlockSums& b) {
  into.Count += b.Count;
  into.WE += b.WE;
  into.WA += b.WA;
  into.EA += b.EA;
}

// Sorted values as a histogram; the values are sorted in place.
Histogram HistogramOf(std::vector<int32_t>& values) {
  // Sorting puts equal values side by side, so a single pass can count runs: 5, 3, 5 becomes (3,
  // 1), (5, 2).
  std::sort(values.begin(), values.end());
  Histogram h;
  for (int32_t v : values) {
    if (!h.empty() && h.back().first == v)
      ++h.back().second;
    else
      h.emplace_back(v, 1);
  }
  return h;
}

Histogram MergeHistograms(const std::vector<const Histogram*>& parts) {
  // The map adds up equal values from different parts and hands them out ascending, the order
  // PutHistogram and the other users of a Histogram rely on.
  std::map<int32_t, uint64_t> counts;
  for (const Histogram* h : parts)
    for (const auto& [value, n] : *h) counts[value] += n;
  Histogram out;
  out.reserve(counts.size());
  for (const auto& [value, n] : counts) out.emplace_back(value, static_cast<uint32_t>(n));
  return out;
}

// The values of an open part.
struct OpenPart {
  // Raw values are kept unsorted while the part is open; they become histograms when
  // State::Finished closes it.
  uint32_t Count = 0;
  std::vector<std::vector<int32_t>> Values;  // per measure
  results::HourSums Sums;
  std::vector<RankedMessage> Slowest;
};

struct OpenWeek {
  uint32_t Count = 0;
  std::vector<std::vector<int32_t>> Values;  // per measure
};

}  // namespace

struct PartsCounter::State {
  Analysis kind;
  std::vector<results::Measure> measures;
  // Place of the main measure in measures.
  size_t main = 0;
  char mainKind = results::kNetwork;
  // A box gets its index at first sight and keeps it for the life of the counter, across months
  // and weeks. names, boxes, weekBoxes and boxWeeks are all addressed by that index, so closing a
  // period empties their entries but does not remove them.
  std::unordered_map<const void*, uint32_t> boxIndex;
  std::vector<results::Name> names;
  // The open month (all messages, by box index), week piece (all, main
  // measure by box) and box week.
  int32_t month = -1;
  OpenPart all;
  std::vector<OpenPart> boxes;
  // The week piece is identified by start and year together: a week with days in two years is
  // closed at the turn of the year and gives two pieces. The box week has its own start because it
  // is not cut there.
  int32_t weekStart = -1, weekYear = -1;
  OpenWeek week;
  std::vector<std::vector<int32_t>> weekBoxes;
  int32_t boxWeekStart = -1;
  std::vector<OpenWeek> boxWeeks;

  uint32_t BoxOf(const results::Name& box) {
    const auto [at, added] =
        boxIndex.try_emplace(box.Handle(), static_cast<uint32_t>(names.size()));
    if (added) names.push_back(box);
    return at->second;
  }

  // Turns the raw values into histograms and leaves the part empty for the next period. Sorting
  // happens inside HistogramOf, on the values about to be thrown away.
  FigureParts Finished(OpenPart& open) {
    FigureParts p;
    p.Count = open.Count;
    for (auto& values : open.Values) p.Measures.push_back(HistogramOf(values));
    // A part that got no value for any measure still has an empty Values list. Padding gives one
    // histogram per measure, which the stored form needs because it does not write their number.
    p.Measures.resize(measures.size());
    p.Sums = open.Sums;
    p.Slowest = std::move(open.Slowest);
    open = OpenPart{};
    return p;
  }

  std::vector<Summary> Summaries(std::vector<std::vector<int32_t>>& values) {
    std::vector<Summary> out;
    for (auto& v : values) out.push_back(results::SummarizeCounts(HistogramOf(v)));
    // As in Finished, padded to one entry per measure: GetSummaries reads a fixed number of them.
    out.resize(measures.size());
    return out;
  }
};

PartsCounter::PartsCounter(Analysis kind) : state_(new State{}) {
  State& st = *state_;
  st.kind = kind;
  st.measures = results::MeasuresOf(kind);
  const results::Measure main = results::MainMeasure(kind);
  // Add uses this place as an index into the day's figures without a test, so the main measure has
  // to be among the measures of the kind.
  st.main = static_cast<size_t>(std::find(st.measures.begin(), st.measures.end(), main) -
                                st.measures.begin());
  st.mainKind = kind == Analysis::Pms ? results::kPm : results::kNetwork;
}

PartsCounter::~PartsCounter() = default;

// The messages must not be empty and are taken to share one exchange day, read from the first.
// With seqs null just the day's record is made and the open month and weeks stay as they are;
// otherwise seqs holds one number per message.
void PartsCounter::Add(const std::vector<const Message*>& messages, const int64_t* seqs,
                       DayRecord& record) {
  State& st = *state_;
  const size_t measureCount = st.measures.size();
  record = DayRecord{};
  record.Day = messages.front()->ExchDay;
  record.Count = static_cast<uint32_t>(messages.size());
  const bool parts = seqs != nullptr;
  if (parts) {
    const int32_t month = results::PeriodOf(record.Day, results::PeriodKind::Month).FromDay;
    int year = 0, m = 0, dom = 0;
    results::CalendarOf(record.Day, year, m, dom);
    const int32_t start = results::PeriodStart(record.Day, results::TrendUnit::Week);
    // The close comes first: it still needs the old month to label the part and then sets it to
    // -1. Setting the new month before would give the finished part the wrong label.
    if (month != st.month) CloseMonth(), st.month = month;
    if (start != st.weekStart || year != st.weekYear)
      CloseWeek(), st.weekStart = start, st.weekYear = year;
    if (start != st.boxWeekStart) CloseBoxWeek(), st.boxWeekStart = start;
  }
  std::vector<std::vector<int32_t>> dayValues(measureCount);
  // The day's peer boxes: their place in record.Boxes, values per measure.
  std::unordered_map<const void*, size_t> dayBox;
  // Runs parallel to record.Boxes, as does boxDigests: all three grow together when a box first
  // appears in the day.
  std::vector<std::vector<std::vector<int32_t>>> boxValues;
  Digest digest;
  std::vector<Digest> boxDigests;
  for (size_t i = 0; i < messages.size(); ++i) {
    const Message& m = *messages[i];
    digest.Message(m);
    for (size_t k = 0; k < measureCount; ++k) {
      const int32_t v = results::RunTime(m, st.measures[k]);
      // A message lacks the times that do not apply to its kind. Such a value is left out of the
      // histogram instead of counting as 0.
      if (v == results::kNone) continue;
      dayValues[k].push_back(v);
      if (parts) {
        // Closing the month left Values without measures, so the slots are restored here. Once
        // they exist, the call changes nothing. The week below is handled in the same way.
        st.all.Values.resize(measureCount);
        st.all.Values[k].push_back(v);
        st.week.Values.resize(measureCount);
        st.week.Values[k].push_back(v);
      }
    }
    if (parts) {
      ++st.all.Count;
      ++st.week.Count;
      AddHourSums(st.all.Sums, m);
      if (st.kind == Analysis::Public || m.Kind == results::kPm)
        KeepSlowest(st.all.Slowest, m, seqs[i]);
    }
    // Figures by box cover the main kind alone. A local message of the public analysis has been
    // counted in the day, month and week by now but belongs to no box, so box counts may add up to
    // less than the total.
    if (m.Kind != st.mainKind) continue;
    if (parts) {
      const uint32_t b = st.BoxOf(m.Box);
      // The three lists are brought to size before the references below are taken, because a
      // resize could move the elements and leave the references dangling.
      if (b >= st.boxes.size()) st.boxes.resize(b + 1);
      if (b >= st.weekBoxes.size()) st.weekBoxes.resize(b + 1);
      if (b >= st.boxWeeks.size()) st.boxWeeks.resize(b + 1);
      OpenPart& box = st.boxes[b];
      OpenWeek& boxWeek = st.boxWeeks[b];
      box.Values.resize(measureCount);
      boxWeek.Values.resize(measureCount);
      ++box.Count;
      ++boxWeek.Count;
      for (size_t k = 0; k < measureCount; ++k) {
        const int32_t v = results::RunTime(m, st.measures[k]);
        if (v == results::kNone) continue;
        box.Values[k].push_back(v);
        boxWeek.Values[k].push_back(v);
      }
      st.weekBoxes[b].push_back(m.WA);
      AddHourSums(box.Sums, m);
      KeepSlowest(box.Slowest, m, seqs[i]);
    }
    // A message without a box name counts in the month and week parts under the empty name but
    // gets no entry in the day's record. Consistent and GetAnalysis rest on this difference.
    if (m.Box.empty()) continue;
    const auto [at, added] = dayBox.try_emplace(m.Box.Handle(), record.Boxes.size());
    if (added) {
      record.Boxes.push_back(BoxDay{m.Box, 0, 0, {}});
      boxValues.emplace_back(measureCount);
      boxDigests.emplace_back();
    }
    BoxDay& box = record.Boxes[at->second];
    ++box.Count;
    // Covers just this box's messages of the main kind, in the order given, so it stays the same
    // when other boxes of the day change.
    boxDigests[at->second].Message(m);
    for (size_t k = 0; k < measureCount; ++k) {
      const int32_t v = results::RunTime(m, st.measures[k]);
      if (v != results::kNone) boxValues[at->second][k].push_back(v);
    }
  }
  // Digests and summaries are filled in now because they need the last message of the day.
  for (size_t b = 0; b < record.Boxes.size(); ++b) {
    record.Boxes[b].Digest = boxDigests[b].Value();
    record.Boxes[b].Figures = st.Summaries(boxValues[b]);
  }
  record.Digest = digest.Value();
  for (auto& values : dayValues) {
    // The day's histograms are stored as well as used: the summaries are taken from them, so both
    // agree.
    record.Recent.push_back(HistogramOf(values));
    record.Figures.push_back(results::SummarizeCounts(record.Recent.back()));
  }
  record.Median = record.Figures[st.main].Median;
}

// To be called after the last day, whose month and weeks would otherwise stay open and be missing
// from the results. A second call adds nothing, as the start values are -1 by then.
void PartsCounter::Close() {
  CloseMonth();
  CloseWeek();
  CloseBoxWeek();
}

void PartsCounter::CloseMonth() {
  State& st = *state_;
  // The start value -1 means that no month is open, which is the case at the first day and after
  // Close.
  if (st.month >= 0 && st.all.Count > 0) {
    MonthPart part;
    part.Month = st.month;
    part.All = st.Finished(st.all);
    // Boxes known from earlier months may have no message in this one; they are skipped, so a
    // stored box part has a count above 0.
    for (size_t b = 0; b < st.boxes.size(); ++b)
      if (st.boxes[b].Count > 0) part.Boxes[st.names[b].str()] = st.Finished(st.boxes[b]);
    Months.push_back(std::move(part));
  }
  st.all = OpenPart{};
  for (OpenPart& box : st.boxes) box = OpenPart{};
  st.month = -1;
}

void PartsCounter::CloseWeek() {
  State& st = *state_;
  if (st.weekStart >= 0 && st.week.Count > 0) {
    WeekPiece piece;
    piece.Start = st.weekStart;
    piece.Year = st.weekYear;
    piece.Count = st.week.Count;
    piece.Measures = st.Summaries(st.week.Values);
    // Indexes follow first sight, not the name. The pieces are put in byte order of the names,
    // which GetAnalysis demands and which ByCount keeps among boxes of equal count.
    std::vector<uint32_t> order;
    for (uint32_t b = 0; b < st.weekBoxes.size(); ++b)
      if (!st.weekBoxes[b].empty()) order.push_back(b);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return st.names[a].str() < st.names[b].str(); });
    for (uint32_t b : order)
      piece.Boxes.push_back(
          {st.names[b].str(), results::SummarizeCounts(HistogramOf(st.weekBoxes[b]))});
    Weeks.push_back(std::move(piece));
  }
  st.week = OpenWeek{};
  // Clears the values but keeps the slots, as the box indexes stay valid.
  for (auto& values : st.weekBoxes) values.clear();
  st.weekStart = st.weekYear = -1;
}

// Writes one BoxWeek per box with messages, sorted by name within the week. A week over the turn
// of the year gives a single box week here, although CloseWeek makes two pieces of it.
void PartsCounter::CloseBoxWeek() {
  State& st = *state_;
  if (st.boxWeekStart >= 0) {
    std::vector<uint32_t> order;
    for (uint32_t b = 0; b < st.boxWeeks.size(); ++b)
      if (st.boxWeeks[b].Count > 0) order.push_back(b);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return st.names[a].str() < st.names[b].str(); });
    for (uint32_t b : order) {
      BoxWeek week;
      week.Box = st.names[b].str();
      week.Start = st.boxWeekStart;
      week.Count = st.boxWeeks[b].Count;
      week.Measures = st.Summaries(st.boxWeeks[b].Values);
      BoxWeeks.push_back(std::move(week));
    }
  }
  for (OpenWeek& week : st.boxWeeks) week = OpenWeek{};
  st.boxWeekStart = -1;
}

namespace {

std::vector<Summary> SummariesOf(const std::vector<Histogram>& measures) {
  std::vector<Summary> out;
  for (const Histogram& h : measures) out.push_back(results::SummarizeCounts(h));
  return out;
}

void ByCount(std::vector<results::BoxRow>& rows) {
  // The sort is stable, so boxes with equal counts stay in the name order in which the rows
  // arrive.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const results::BoxRow& a, const results::BoxRow& b) {
                     return a.Figures.Count > b.Figures.Count;
                   });
}

}  // namespace

// A null box asks for the figures over all boxes, otherwise for those of the named one. Totals,
// slowest messages, hour sums and box rows come from months; days feed the daily figures and weeks
// or boxWeeks the trend, so the caller has to pass lists that cover the same period.
std::shared_ptr<results::Precomputed> FiguresOf(
    Analysis kind, const std::vector<const MonthPart*>& months,
    const std::vector<const DayRecord*>& days, const std::vector<const WeekPiece*>& weeks,
    const std::vector<const BoxWeek*>& boxWeeks, const std::string* box, results::TrendUnit trend,
    const std::vector<results::BoxId>& homes, int blockHours) {
  auto f = std::make_shared<results::Precomputed>();
  const std::vector<results::Measure> measures = results::MeasuresOf(kind);
  const size_t main = static_cast<size_t>(
      std::find(measures.begin(), measures.end(), results::MainMeasure(kind)) - measures.begin());
  // The month is kept beside the chosen part because the box rows and the trend need the month's
  // date and its other boxes. A month in which the named box has no part drops out here.
  std::vector<std::pair<const MonthPart*, const FigureParts*>> parts;
  for (const MonthPart* m : months) {
    if (!box) {
      parts.emplace_back(m, &m->All);
    } else if (const auto it = m->Boxes.find(*box); it != m->Boxes.end()) {
      parts.emplace_back(m, &it->second);
    }
  }
  for (size_t k = 0; k < measures.size(); ++k) {
    std::vector<const Histogram*> hs;
    for (const auto& [m, p] : parts)
      if (k < p->Measures.size()) hs.push_back(&p->Measures[k]);
    // A median or P90 cannot be had from the medians of the months, so the histograms are merged
    // first and summarised once.
    f->Measures.push_back(results::SummarizeCounts(MergeHistograms(hs)));
  }
  std::vector<RankedMessage> slowest;
  // At least 1, as the hour is divided by it. With 6, hours 0 to 5 add up in block 0 and hours 18
  // to 23 in block 3.
  const int hours = std::max(1, blockHours);
  for (const auto& [m, p] : parts) {
    // A message among the slowest of the whole period is also among the slowest of its own month,
    // so merging the short monthly lists loses none.
    for (const RankedMessage& r : p->Slowest) KeepSlowest(slowest, r.M, r.Seq);
    for (int w = 0; w < 3; ++w)
      for (int h = 0; h < 24; ++h) {
        AddBlock(f->Sums.ByWritten[w][h / hours], p->Sums.ByWritten[w][h]);
        AddBlock(f->Sums.ByExchange[w][h / hours], p->Sums.ByExchange[w][h]);
      }
  }
  for (RankedMessage& r : slowest) f->Slowest.push_back(std::move(r.M));
  // The main measure by peer box, in byte order of the names.
  std::vector<results::BoxRow> rows;
  if (box) {
    if (f->Measures[main].Count > 0) rows.push_back({*box, f->Measures[main]});
  } else {
    // Collects the histograms of a box over the months. The map yields the names in byte order,
    // which the matrix below uses as it is.
    std::map<std::string, std::vector<const Histogram*>> byBox;
    for (const auto& [m, p] : parts)
      for (const auto& [name, part] : m->Boxes)
        if (main < part.Measures.size()) byBox[name].push_back(&part.Measures[main]);
    for (const auto& [name, hs] : byBox) {
      const Summary s = results::SummarizeCounts(MergeHistograms(hs));
      if (s.Count > 0) rows.push_back({name, s});
    }
  }
  if (kind == Analysis::Public) {
    // Receivers are the known homes in order of name and mark. With more than one home the cells
    // stay empty, since the parts do not say which home a box's messages went to.
    std::vector<results::BoxId> receivers;
    for (const results::BoxId& home : homes)
      if (home.Known) receivers.push_back(home);
    std::stable_sort(receivers.begin(), receivers.end(),
                     [](const results::BoxId& x, const results::BoxId& y) {
                       return std::tie(x.Name, x.Mark) < std::tie(y.Name, y.Mark);
                     });
    f->Matrix.Receivers = receivers;
    // One home: every box's messages came to it.
    if (receivers.size() == 1 && homes.size() == 1)
      for (const results::BoxRow& row : rows) {
        // Done before ByCount, so the senders stand in name order while f->Boxes is sorted by
        // count. Each sender has one cell, for the single receiver.
        f->Matrix.Senders.push_back(row.Box);
        f->Matrix.Cells.push_back({row.Figures});
      }
  }
  ByCount(rows);
  f->Boxes = std::move(rows);
  for (const DayRecord* d : days) {
    if (!box) {
      f->Days.push_back({d->Day, d->Figures});
      continue;
    }
    // A day without messages of the named box gives no entry, not one with zeros.
    for (const BoxDay& b : d->Boxes)
      if (b.Box.str() == *box) f->Days.push_back({d->Day, b.Figures});
  }
  // The box rows of one trend period: on a box's page its own main figures, if there are any,
  // otherwise the given rows by falling count.
  const auto periodBoxes = [&](const std::vector<Summary>& ms,
                               const std::vector<results::BoxRow>& all) {
    std::vector<results::BoxRow> out;
    if (box) {
      if (main < ms.size() && ms[main].Count > 0) out.push_back({*box, ms[main]});
    } else {
      out = all;
      ByCount(out);
    }
    return out;
  };
  // Months and weeks are the units handled; with another unit the trend stays empty.
  if (trend == results::TrendUnit::Month) {
    for (const auto& [m, p] : parts) {
      if (p->Count == 0) continue;
      results::TrendPeriod t;
      t.FromDay = m->Month;
      t.ToDay = results::PeriodEnd(m->Month, trend);
      t.Count = p->Count;
      t.Measures = SummariesOf(p->Measures);
      t.Measures.resize(measures.size());
      std::vector<results::BoxRow> all;
      if (!box)
        for (const auto& [name, part] : m->Boxes)
          if (main < part.Measures.size() && !part.Measures[main].empty())
            all.push_back({name, results::SummarizeCounts(part.Measures[main])});
      t.Boxes = periodBoxes(t.Measures, all);
      f->Trend.push_back(std::move(t));
    }
  } else if (trend == results::TrendUnit::Week) {
    const auto addWeek = [&](int32_t start, uint32_t count, const std::vector<Summary>& ms,
                             const std::vector<results::BoxRow>& all) {
      results::TrendPeriod t;
      t.FromDay = start;
      // The end of the full week, also for a piece that was cut at the turn of the year, because
      // Start is the start of the week in both pieces.
      t.ToDay = results::PeriodEnd(start, trend);
      t.Count = count;
      t.Measures = ms;
      t.Boxes = periodBoxes(t.Measures, all);
      f->Trend.push_back(std::move(t));
    };
    if (box)
      for (const BoxWeek* w : boxWeeks) addWeek(w->Start, w->Count, w->Measures, {});
    else
      for (const WeekPiece* w : weeks) addWeek(w->Start, w->Count, w->Measures, w->Boxes);
  }
  return f;
}

// The file: a header line, the format's version, the parts, and the FNV-1a
// digest of all bytes before it. Numbers little-endian (the steps and counts
// of histograms in 7-bit groups), texts with their length (at most 255 bytes).
namespace {

constexpr char kMagic[] = "KORVAL site state\n";
// ReadState refuses any other number, so a change to the layout written below needs a new one.
constexpr uint32_t kFormat = 1;
// Without the terminating null, which is not written.
constexpr size_t kMagicBytes = sizeof kMagic - 1;

// Appends to a growing string and cannot run out of room, so unlike In it reports no failures.
class Out {
 public:
  void U8(uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) { Le(v, 2); }
  void U32(uint32_t v) { Le(v, 4); }
  void U64(uint64_t v) { Le(v, 8); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
  // An unsigned number in 7-bit groups, the lowest first.
  void Var(uint64_t v) {
    // The top bit says that another group follows. 300 becomes the bytes 0xAC 0x02: its low seven
    // bits are 0x2C, with the top bit set, and 2 remains.
    while (v >= 0x80) {
      U8(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    U8(static_cast<uint8_t>(v));
  }
  void Text(std::string_view t) {
    // The length has to fit in one byte, so a longer text is cut, and the same limit applies to
    // the bytes that follow.
    U8(static_cast<uint8_t>(std::min<size_t>(t.size(), 255)));
    bytes_.append(t.substr(0, 255));
  }
  std::string& Bytes() { return bytes_; }

 private:
  void Le(uint64_t v, int n) {
    // Shifting out the bytes makes the result independent of the machine's own byte order.
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
  }
  std::string bytes_;
};

// Reads what Out writes. A getter returns false when the bytes do not suffice, and callers give up
// at the first false. at_ does not pass the end, so the remaining size can be had by plain
// subtraction. The bytes are only viewed and have to outlive the reader.
class In {
 public:
  explicit In(std::string_view bytes) : bytes_(bytes) {}
  bool U8(uint8_t& v) { return Le(v, 1); }
  bool U16(uint16_t& v) { return Le(v, 2); }
  bool U32(uint32_t& v) { return Le(v, 4); }
  bool U64(uint64_t& v) { return Le(v, 8); }
  bool I32(int32_t& v) {
    uint32_t u = 0;
    if (!U32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }
  bool I64(int64_t& v) {
    uint64_t u = 0;
    if (!U64(u)) return false;
    v = static_cast<int64_t>(u);
    return true;
  }
  bool Var(uint64_t& v) {
    v = 0;
    // Ten groups at most, shifts 0 to 63. A tenth group that still announces another is refused,
    // so damaged bytes cannot shift beyond 64 bits.
    for (int shift = 0; shift < 64; shift += 7) {
      uint8_t b = 0;
      if (!U8(b)) return false;
      v |= uint64_t{b & 0x7Fu} << shift;
      if (b < 0x80) return true;
    }
    return false;
  }
  bool Text(std::string& t) {
    uint8_t n = 0;
    if (!U8(n) || bytes_.size() - at_ < n) return false;
    t.assign(bytes_.substr(at_, n));
    at_ += n;
    return true;
  }
  // A count of items of at least min bytes each that the rest can hold.
  bool Count(uint32_t& n, size_t min) {
    // Tested before the caller sizes a list by the count: a damaged count of a million items of 24
    // bytes fails unless 24 million bytes remain. The product is taken in 64 bits so that it
    // cannot wrap.
    return U32(n) && static_cast<uint64_t>(n) * min <= bytes_.size() - at_;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  template <typename T>
  bool Le(T& v, int n) {
    if (bytes_.size() - at_ < static_cast<size_t>(n)) return false;
    uint64_t x = 0;
    // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the higher
    // ones.
    for (int i = 0; i < n; ++i)
      x |= uint64_t{static_cast<unsigned char>(bytes_[at_ + i])} << (8 * i);
    at_ += static_cast<size_t>(n);
    v = static_cast<T>(x);
    return true;
  }
  std::string_view bytes_;
  size_t at_ = 0;
};

uint64_t Fnv(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

// The mean is not stored; GetSummary works it out again from sum and count.
void PutSummary(Out& o, const Summary& s) {
  o.U32(s.Count);
  o.I64(s.Sum);
  o.I32(s.Median);
  o.I32(s.P90);
  o.I32(s.Max);
  for (uint32_t c : s.Classes) o.U32(c);
}

bool GetSummary(In& in, Summary& s) {
  s = Summary{};
  if (!in.U32(s.Count) || !in.I64(s.Sum) || !in.I32(s.Median) || !in.I32(s.P90) || !in.I32(s.Max))
    return false;
  // Added up in 64 bits, so that large class counts cannot wrap round to the expected total.
  uint64_t classes = 0;
  for (uint32_t& c : s.Classes) {
    if (!in.U32(c)) return false;
    classes += c;
  }
  if (classes != s.Count) return false;
  // Without values the other numbers have to be 0 too. Returning here also avoids the division by
  // Count below.
  if (s.Count == 0) return s.Sum == 0 && s.Median == 0 && s.P90 == 0 && s.Max == 0;
  // Median, P90 and maximum must rise in this order, and the sum cannot exceed the count times the
  // maximum: three values of at most 40 give 120 at most.
  if (s.Median < 0 || s.Median > s.P90 || s.P90 > s.Max || s.Sum < 0 ||
      s.Sum > int64_t{s.Max} * s.Count)
    return false;
  s.Mean = static_cast<double>(s.Sum) / s.Count;
  return true;
}

// The number of summaries is not written; the reader takes it from the measures of the analysis. A
// list of another length would shift whatever follows it.
void PutSummaries(Out& o, const std::vector<Summary>& list) {
  for (const Summary& s : list) PutSummary(o, s);
}

bool GetSummaries(In& in, size_t n, std::vector<Summary>& list) {
  list.assign(n, Summary{});
  for (Summary& s : list)
    if (!GetSummary(in, s)) return false;
  return true;
}

// A histogram: its size, then each value as the step from the one before
// (the first from 0) and its count.
void PutHistogram(Out& o, const Histogram& h) {
  // Needs ascending values from 0 up. (3, 1), (5, 2) is written as size 2, then step 3, count 1,
  // step 2, count 2.
  o.U32(static_cast<uint32_t>(h.size()));
  int64_t last = 0;
  for (const auto& [v, n] : h) {
    o.Var(static_cast<uint64_t>(v - last));
    o.Var(n);
    last = v;
  }
}

bool GetHistogram(In& in, Histogram& h) {
  uint32_t n = 0;
  // A step and a count take at least one byte each, hence 2.
  if (!in.Count(n, 2)) return false;
  h.clear();
  h.reserve(n);
  uint64_t total = 0;
  int64_t value = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t step = 0, c = 0;
    // A step of 0 is allowed for the first value alone, where it means the value 0; later it would
    // repeat a value. The limit on the step also keeps the addition below within 64 bits.
    if (!in.Var(step) || !in.Var(c) || c == 0 || c > UINT32_MAX || step > INT32_MAX ||
        (i > 0 && step == 0))
      return false;
    value += static_cast<int64_t>(step);
    if (value > INT32_MAX) return false;
    total += c;
    h.emplace_back(static_cast<int32_t>(value), static_cast<uint32_t>(c));
  }
  // The total has to fit a summary's 32-bit count.
  return total <= UINT32_MAX;
}

uint64_t HistogramCount(const Histogram& h) {
  uint64_t n = 0;
  for (const auto& [v, c] : h) n += c;
  return n;
}

bool KindFits(Analysis kind, char k) {
  // The PM analysis takes PMs alone, the public one network and local messages.
  return kind == Analysis::Pms ? k == results::kPm : k == results::kNetwork || k == results::kLocal;
}

bool DayFits(int32_t day) { return day >= 1 && day <= kLastDay; }
bool MinuteFits(int32_t minute) { return minute >= 0 && minute < 1440; }

void PutMessage(Out& o, const Message& m) {
  // GetMessage reads the fields in exactly this order; the two have to change together.
  o.U8(static_cast<uint8_t>(m.Kind));
  o.U16(m.MsgNo);
  o.Text(m.Box.str());
  o.Text(m.Writer.str());
  for (int32_t v : {m.WrittenDay, m.WrittenMinute, m.ExchDay, m.ExchMinute, m.ArrivalDay,
                    m.ArrivalMinute, m.WE, m.WA, m.EA})
    o.I32(v);
  o.U32(m.Home);
}

// A message as a store's reader checks it.
bool GetMessage(In& in, Analysis kind, size_t homes, Message& m) {
  uint8_t k = 0;
  std::string box, writer;
  if (!in.U8(k) || !in.U16(m.MsgNo) || !in.Text(box) || !in.Text(writer)) return false;
  m.Kind = static_cast<char>(k);
  m.Box = results::Name(box);
  m.Writer = results::Name(writer);
  int32_t* fields[] = {&m.WrittenDay, &m.WrittenMinute, &m.ExchDay, &m.ExchMinute,
                       &m.ArrivalDay, &m.ArrivalMinute, &m.WE,      &m.WA,
                       &m.EA};
  for (int32_t* f : fields)
    if (!in.I32(*f)) return false;
  // Home is a place in the list of homes, so it has to be below their number.
  if (!in.U32(m.Home) || m.Home >= homes || !KindFits(kind, m.Kind)) return false;
  if (!DayFits(m.WrittenDay) || !MinuteFits(m.WrittenMinute) || !DayFits(m.ExchDay) ||
      !MinuteFits(m.ExchMinute))
    return false;
  // Arrival day and minute go together: if one is set, the other has to be valid as well.
  const bool arrived = m.ArrivalDay != results::kNone || m.ArrivalMinute != results::kNone;
  if (arrived && (!DayFits(m.ArrivalDay) || !MinuteFits(m.ArrivalMinute))) return false;
  for (int32_t t : {m.WE, m.WA, m.EA})
    if (t != results::kNone && t < 0) return false;
  const bool we = m.WE != results::kNone, wa = m.WA != results::kNone, ea = m.EA != results::kNone;
  // Which times are present depends on the kind: a network message has WA alone, a local one WE
  // alone, and a PM has all three and an arrival.
  return m.Kind == results::kNetwork ? wa && !we && !ea
         : m.Kind == results::kLocal ? we && !wa && !ea
                                     : we && wa && ea && arrived;
}

void PutParts(Out& o, const FigureParts& p) {
  o.U32(p.Count);
  for (const Histogram& h : p.Measures) PutHistogram(o, h);
  // Hour blocks without messages are left out, and the others carry their place: 0 to 71 by hour
  // written, 72 to 143 by hour exchanged. Kind index 1 at hour 5 is place 29 in the first table
  // and 101 in the second.
  std::vector<std::pair<int, const results::BlockSums*>> blocks;
  for (int w = 0; w < 3; ++w)
    for (int h = 0; h < 24; ++h) {
      if (p.Sums.ByWritten[w][h].Count > 0)
        blocks.emplace_back(w * 24 + h, &p.Sums.ByWritten[w][h]);
      if (p.Sums.ByExchange[w][h].Count > 0)
        blocks.emplace_back(72 + w * 24 + h, &p.Sums.ByExchange[w][h]);
    }
  // The loop alternates between the two tables, but GetParts expects rising places.
  std::sort(blocks.begin(), blocks.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  o.U8(static_cast<uint8_t>(blocks.size()));
  for (const auto& [at, b] : blocks) {
    o.U8(static_cast<uint8_t>(at));
    o.U32(b->Count);
    o.I64(b->WE);
    o.I64(b->WA);
    o.I64(b->EA);
  }
  o.U8(static_cast<uint8_t>(p.Slowest.size()));
  for (const RankedMessage& r : p.Slowest) {
    PutMessage(o, r.M);
    o.I64(r.Seq);
  }
}

// Expects a fresh part: hour blocks that are not in the bytes are left untouched, not set to 0.
bool GetParts(In& in, Analysis kind, size_t measures, size_t homes, FigureParts& p) {
  if (!in.U32(p.Count)) return false;
  p.Measures.resize(measures);
  for (Histogram& h : p.Measures)
    if (!GetHistogram(in, h) || HistogramCount(h) > p.Count) return false;
  uint8_t blocks = 0;
  if (!in.U8(blocks) || blocks > 144) return false;
  int last = -1;
  uint64_t written = 0;
  for (uint8_t i = 0; i < blocks; ++i) {
    uint8_t at = 0;
    results::BlockSums b;
    // Places must rise, so a block cannot appear twice, and an empty block is refused because
    // PutParts leaves it out.
    if (!in.U8(at) || at >= 144 || at <= last || !in.U32(b.Count) || b.Count == 0 ||
        !in.I64(b.WE) || !in.I64(b.WA) || !in.I64(b.EA) || b.Count > p.Count)
      return false;
    last = at;
    // Undoes the numbering of PutParts: 101 % 72 is 29, which gives kind index 1, and 101 % 24 is
    // hour 5.
    const int w = (at % 72) / 24, h = at % 24;
    if (at < 72) {
      p.Sums.ByWritten[w][h] = b;
      written += b.Count;
    } else {
      p.Sums.ByExchange[w][h] = b;
    }
  }
  // AddHourSums puts each message in exactly one block by hour written, so these counts add up to
  // the part's count.
  if (written != p.Count) return false;
  uint8_t n = 0;
  if (!in.U8(n) || n > kSlowest || n > p.Count) return false;
  p.Slowest.resize(n);
  for (size_t i = 0; i < n; ++i) {
    if (!GetMessage(in, kind, homes, p.Slowest[i].M) || !in.I64(p.Slowest[i].Seq)) return false;
    // The list has to be strictly in the order of Before, which also rules out repeats.
    // KeepSlowest relies on sorted lists.
    if (i > 0 && !Before(p.Slowest[i - 1], p.Slowest[i])) return false;
  }
  return true;
}

void PutSum(Out& o, const PartSum& s) {
  o.I32(s.Day);
  o.U8(static_cast<uint8_t>(s.Kind));
  o.U64(s.Rows);
  o.U64(s.Hash);
}

bool GetSum(In& in, PartSum& s) {
  uint8_t k = 0;
  if (!in.I32(s.Day) || !in.U8(k) || !in.U64(s.Rows) || !in.U64(s.Hash)) return false;
  s.Kind = static_cast<char>(k);
  return true;
}

void PutAnalysis(Out& o, Analysis kind, const AnalysisState& a) {
  // An analysis that is not present takes this single byte.
  o.U8(a.Present ? 1 : 0);
  if (!a.Present) return;
  const size_t measures = results::MeasuresOf(kind).size();
  o.U16(static_cast<uint16_t>(a.Homes.size()));
  for (const results::BoxId& h : a.Homes) {
    o.Text(h.Name);
    o.U8(static_cast<uint8_t>(h.Mark));
    o.U8(h.Known ? 1 : 0);
  }
  PutSum(o, a.BoxesSum);
  // The names of the peer boxes, once.
  std::vector<std::string> names;
  std::map<std::string, uint32_t> index;
  // Gives the index of a name and adds the name if it is new. The table goes out before the
  // records, so the loops below first collect the names of each record type that has boxes. A type
  // left out there would refer to indexes beyond the written table.
  const auto name = [&](const std::string& n) {
    const auto [it, added] = index.try_emplace(n, static_cast<uint32_t>(names.size()));
    if (added) names.push_back(n);
    return it->second;
  };
  for (const DayRecord& d : a.Days)
    for (const BoxDay& b : d.Boxes) name(b.Box.str());
  for (const MonthPart& m : a.Months)
    for (const auto& [n, p] : m.Boxes) name(n);
  for (const WeekPiece& w : a.Weeks)
    for (const results::BoxRow& r : w.Boxes) name(r.Box);
  for (const BoxWeek& w : a.BoxWeeks) name(w.Box);
  o.U32(static_cast<uint32_t>(names.size()));
  for (const std::string& n : names) o.Text(n);
  o.U32(static_cast<uint32_t>(a.Days.size()));
  for (const DayRecord& d : a.Days) {
    o.I32(d.Day);
    o.U32(d.Count);
    o.U64(d.Digest);
    o.I32(d.Median);
    o.U8(static_cast<uint8_t>(d.Sums.size()));
    for (const PartSum& s : d.Sums) PutSum(o, s);
    PutSummaries(o, d.Figures);
    o.U32(static_cast<uint32_t>(d.Boxes.size()));
    for (const BoxDay& b : d.Boxes) {
      o.U32(name(b.Box.str()));
      o.U32(b.Count);
      o.U64(b.Digest);
      PutSummaries(o, b.Figures);
    }
    // The flag tells the reader whether the day's histograms follow, as a record may come without
    // them.
    o.U8(d.Recent.empty() ? 0 : 1);
    for (const Histogram& h : d.Recent) PutHistogram(o, h);
  }
  o.U32(static_cast<uint32_t>(a.Months.size()));
  for (const MonthPart& m : a.Months) {
    o.I32(m.Month);
    PutParts(o, m.All);
    o.U32(static_cast<uint32_t>(m.Boxes.size()));
    for (const auto& [n, p] : m.Boxes) {
      o.U32(name(n));
      PutParts(o, p);
    }
  }
  o.U32(static_cast<uint32_t>(a.Weeks.size()));
  for (const WeekPiece& w : a.Weeks) {
    o.I32(w.Start);
    o.I32(w.Year);
    o.U32(w.Count);
    PutSummaries(o, w.Measures);
    o.U32(static_cast<uint32_t>(w.Boxes.size()));
    for (const results::BoxRow& r : w.Boxes) {
      o.U32(name(r.Box));
      PutSummary(o, r.Figures);
    }
  }
  o.U32(static_cast<uint32_t>(a.BoxWeeks.size()));
  for (const BoxWeek& w : a.BoxWeeks) {
    o.U32(name(w.Box));
    o.I32(w.Start);
    o.U32(w.Count);
    PutSummaries(o, w.Measures);
  }
  (void)measures;
}

int YearOf(int32_t day) {
  int year = 0, month = 0, dom = 0;
  results::CalendarOf(day, year, month, dom);
  return year;
}

// What the days say of the periods; the parts must agree with it.
bool Consistent(const AnalysisState& a, size_t measures) {
  // Counts again from the days what each month, week piece and box week should hold. The maps are
  // ordered, so they also give the order in which the months and weeks have to stand.
  std::map<int32_t, uint64_t> months;
  std::map<std::pair<int32_t, int32_t>, uint64_t> weeks;
  std::map<std::pair<int32_t, std::string>, uint64_t> boxWeeks;
  for (const DayRecord& d : a.Days) {
    months[results::PeriodOf(d.Day, results::PeriodKind::Month).FromDay] += d.Count;
    const int32_t start = results::PeriodStart(d.Day, results::TrendUnit::Week);
    // Year belongs to the key because a week with days in two years was stored as two pieces with
    // the same start.
    weeks[{start, YearOf(d.Day)}] += d.Count;
    for (const BoxDay& b : d.Boxes) boxWeeks[{start, b.Box.str()}] += b.Count;
  }
  // Equal sizes are checked first, so the running index below stays within the lists.
  if (months.size() != a.Months.size() || weeks.size() != a.Weeks.size()) return false;
  size_t i = 0;
  for (const auto& [month, count] : months) {
    const MonthPart& m = a.Months[i++];
    if (m.Month != month || m.All.Count != count) return false;
    uint64_t boxes = 0;
    for (const auto& [n, p] : m.Boxes) boxes += p.Count;
    // Less is fine, as local messages belong to no box; more would mean that a message was counted
    // twice.
    if (boxes > count) return false;
  }
  i = 0;
  for (const auto& [key, count] : weeks) {
    const WeekPiece& w = a.Weeks[i++];
    if (w.Start != key.first || w.Year != key.second || w.Count != count) return false;
    if (w.Measures.size() != measures) return false;
  }
  // Every box week of a named box that has days; the empty name has none.
  for (const BoxWeek& w : a.BoxWeeks) {
    if (w.Box.empty()) continue;
    const auto it = boxWeeks.find({w.Start, w.Box});
    if (it == boxWeeks.end() || it->second != w.Count) return false;
    // A matched box week is taken out, so a second one for the same box and week finds nothing and
    // fails. What is left at the end has days but no box week.
    boxWeeks.erase(it);
  }
  return boxWeeks.empty();
}

// Reads in the order of PutAnalysis and checks each record as it comes. On false the state may be
// half filled; ReadState then clears it.
bool GetAnalysis(In& in, Analysis kind, AnalysisState& a) {
  uint8_t present = 0;
  if (!in.U8(present) || present > 1) return false;
  a = AnalysisState{};
  a.Present = present == 1;
  if (!a.Present) return true;
  const size_t measures = results::MeasuresOf(kind).size();
  uint16_t homes = 0;
  // A site from a store has one home box (none where it has no messages).
  if (!in.U16(homes) || homes > 1) return false;
  a.Homes.resize(homes);
  for (results::BoxId& h : a.Homes) {
    uint8_t mark = 0, known = 0;
    if (!in.Text(h.Name) || !in.U8(mark) || !in.U8(known) || known > 1) return false;
    h.Mark = static_cast<char>(mark);
    h.Known = known == 1;
  }
  if (!GetSum(in, a.BoxesSum) || a.BoxesSum.Day != 0 || a.BoxesSum.Kind != 'B') return false;
  uint32_t nameCount = 0;
  if (!in.Count(nameCount, 1)) return false;
  std::vector<results::Name> names(nameCount);
  // A text listed twice would give one box two indexes, and the later test for repeated boxes,
  // which compares indexes, would not notice.
  std::set<std::string> distinct;
  for (results::Name& n : names) {
    std::string text;
    if (!in.Text(text) || !distinct.insert(text).second) return false;
    n = results::Name(text);
  }
  // Reads an index into the names and refuses one beyond the table, so the callers can use it
  // directly.
  const auto name = [&](uint32_t& at) { return in.U32(at) && at < names.size(); };
  uint32_t days = 0;
  // The 24 is a lower bound for the size of a day, not the exact size. Days without a home are
  // refused, since a message refers to its home by place.
  if (!in.Count(days, 24) || (homes == 0 && days > 0)) return false;
  a.Days.resize(days);
  for (uint32_t i = 0; i < days; ++i) {
    DayRecord& d = a.Days[i];
    uint8_t sums = 0;
    if (!in.I32(d.Day) || !DayFits(d.Day) || (i > 0 && d.Day <= a.Days[i - 1].Day) ||
        !in.U32(d.Count) || d.Count == 0 || !in.U64(d.Digest) || !in.I32(d.Median) ||
        !in.U8(sums) || sums < 1 || sums > 2)
      return false;
    uint64_t rows = 0;
    d.Sums.resize(sums);
    for (size_t s = 0; s < sums; ++s) {
      PartSum& p = d.Sums[s];
      // The sums of a day stand in rising order of kind, each kind once. For PMs this leaves room
      // for one sum, for the public analysis for two.
      if (!GetSum(in, p) || p.Day != d.Day || !KindFits(kind, p.Kind) || p.Rows == 0 ||
          (s > 0 && p.Kind <= d.Sums[s - 1].Kind))
        return false;
      rows += p.Rows;
    }
    if (rows != d.Count || !GetSummaries(in, measures, d.Figures)) return false;
    uint32_t boxes = 0;
    if (!in.Count(boxes, 16)) return false;
    d.Boxes.resize(boxes);
    uint64_t inBoxes = 0;
    std::set<uint32_t> seen;
    for (BoxDay& b : d.Boxes) {
      uint32_t at = 0;
      // Add makes no day entry for the empty name and none without messages, so neither is
      // accepted here.
      if (!name(at) || !seen.insert(at).second || names[at].empty() || !in.U32(b.Count) ||
          b.Count == 0 || !in.U64(b.Digest) || !GetSummaries(in, measures, b.Figures))
        return false;
      b.Box = names[at];
      inBoxes += b.Count;
    }
    uint8_t recent = 0;
    if (inBoxes > d.Count || !in.U8(recent) || recent > 1) return false;
    if (recent) {
      d.Recent.resize(measures);
      uint64_t values = 0;
      for (Histogram& h : d.Recent) {
        if (!GetHistogram(in, h)) return false;
        values += HistogramCount(h);
      }
      // Each message is expected to give at least one run time over the measures, so fewer values
      // than messages means that the histograms do not fit the day.
      if (values < d.Count) return false;
    }
  }
  uint32_t months = 0;
  if (!in.Count(months, 8)) return false;
  a.Months.resize(months);
  for (MonthPart& m : a.Months) {
    // Month has to be the first day of a month, as CloseMonth stores it.
    if (!in.I32(m.Month) || !DayFits(m.Month) ||
        results::PeriodOf(m.Month, results::PeriodKind::Month).FromDay != m.Month ||
        !GetParts(in, kind, measures, homes, m.All))
      return false;
    uint32_t boxes = 0;
    if (!in.Count(boxes, 8)) return false;
    for (uint32_t b = 0; b < boxes; ++b) {
      uint32_t at = 0;
      if (!name(at)) return false;
      // Looking up a new name creates an empty part. If the part already has measures, the same
      // box came before in this month and the state is refused.
      FigureParts& p = m.Boxes[names[at].str()];
      if (!p.Measures.empty() || !GetParts(in, kind, measures, homes, p) || p.Count == 0)
        return false;
    }
  }
  uint32_t weeks = 0;
  if (!in.Count(weeks, 16)) return false;
  a.Weeks.resize(weeks);
  for (WeekPiece& w : a.Weeks) {
    if (!in.I32(w.Start) || !DayFits(w.Start) ||
        results::PeriodStart(w.Start, results::TrendUnit::Week) != w.Start || !in.I32(w.Year) ||
        !in.U32(w.Count) || !GetSummaries(in, measures, w.Measures))
      return false;
    uint32_t boxes = 0;
    if (!in.Count(boxes, 4)) return false;
    w.Boxes.resize(boxes);
    for (size_t b = 0; b < boxes; ++b) {
      uint32_t at = 0;
      if (!name(at) || !GetSummary(in, w.Boxes[b].Figures)) return false;
      w.Boxes[b].Box = names[at].str();
      // Strictly rising names, as CloseWeek sorts them; this excludes repeats too.
      if (b > 0 && !(w.Boxes[b - 1].Box < w.Boxes[b].Box)) return false;
    }
  }
  uint32_t boxWeeks = 0;
  if (!in.Count(boxWeeks, 12)) return false;
  a.BoxWeeks.resize(boxWeeks);
  for (BoxWeek& w : a.BoxWeeks) {
    uint32_t at = 0;
    if (!name(at) || !in.I32(w.Start) || !DayFits(w.Start) ||
        results::PeriodStart(w.Start, results::TrendUnit::Week) != w.Start || !in.U32(w.Count) ||
        w.Count == 0 || !GetSummaries(in, measures, w.Measures))
      return false;
    w.Box = names[at].str();
  }
  // Comes last because it compares the lists with one another and needs them complete.
  return Consistent(a, measures);
}

}  // namespace

std::string WriteState(const SiteState& state) {
  Out o;
  o.Bytes().append(kMagic, kMagicBytes);
  o.U32(kFormat);
  o.U64(state.Manifest);
  PutAnalysis(o, Analysis::Public, state.Of[0]);
  PutAnalysis(o, Analysis::Pms, state.Of[1]);
  // Taken over the header and both analyses, before the digest itself is appended.
  const uint64_t sum = Fnv(o.Bytes());
  o.U64(sum);
  return std::move(o.Bytes());
}

bool ReadState(std::string_view bytes, SiteState& out) {
  out = SiteState{};
  // The smallest possible size: header line, version, manifest and digest. This also makes the
  // subtraction of 8 below valid.
  if (bytes.size() < kMagicBytes + 4 + 8 + 8 || bytes.substr(0, kMagicBytes) != kMagic)
    return false;
  const std::string_view body = bytes.substr(0, bytes.size() - 8);
  In tail(bytes.substr(bytes.size() - 8));
  uint64_t sum = 0;
  // The digest is compared before the parts are read, so a cut or altered file is normally refused
  // without parsing them.
  if (!tail.U64(sum) || sum != Fnv(body)) return false;
  In in(body.substr(kMagicBytes));
  uint32_t format = 0;
  if (!in.U32(format) || format != kFormat || !in.U64(out.Manifest)) return false;
  // The order, public then PMs, is that of WriteState. Bytes left over at the end count as an
  // error.
  if (!GetAnalysis(in, Analysis::Public, out.Of[0]) || !GetAnalysis(in, Analysis::Pms, out.Of[1]) ||
      !in.AtEnd()) {
    // Clears what was read up to the failure, so the caller gets an empty state whenever the
    // result is false.
    out = SiteState{};
    return false;
  }
  return true;
}

}  // namespace site
