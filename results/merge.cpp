// The union of stored results and the net matrix.
#include "results/merge.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "results/identity.h"

namespace results {

namespace {

// What makes a message the same in two inputs: results/identity.h.
bool SameMessage(const Message& a, const Message& b) { return SameIdentity(a, b); }

size_t HashOf(const Message& m) {
  uint64_t h = reinterpret_cast<uintptr_t>(m.Box.Handle());
  for (uint64_t v : {uint64_t{m.Home}, uint64_t(uint8_t(m.Kind)), uint64_t{m.MsgNo},
                     uint64_t(uint32_t(m.WrittenDay)), uint64_t(uint32_t(m.WrittenMinute)),
                     uint64_t(uint32_t(m.ExchDay)), uint64_t(uint32_t(m.ExchMinute))})
    h = (h ^ v) * 0x100000001b3ULL;
  return static_cast<size_t>(h ^ (h >> 29));
}

// A run without --to walked to the end of its index: up to its day, or to
// its first day where that lies later.
int32_t LastDayOf(const RunInfo& info) {
  return info.LastDay != kNone ? info.LastDay : std::max(info.NowDay, info.FirstDay);
}

void AddCoverage(Coverage& sum, const Coverage& part) {
  sum.Walked += part.Walked;
  for (int i = 0; i < kSkipReasons; ++i) sum.Skipped[i] += part.Skipped[i];
}

// Options and window of the merge: the earliest first and the latest last
// day; block hours of the first input; a weekday filter only where all
// inputs had the same.
RunInfo MergedInfo(const std::vector<RunInfo>& inputs, const std::vector<BoxId>& homes) {
  RunInfo info = inputs.front();
  info.Listing = false;
  info.LastDay = LastDayOf(info);
  for (const RunInfo& i : inputs) {
    if (i.FirstDay == kNone || (info.FirstDay != kNone && i.FirstDay < info.FirstDay))
      info.FirstDay = i.FirstDay;
    info.LastDay = std::max(info.LastDay, LastDayOf(i));
    if (std::tie(i.NowDay, i.NowMinute) > std::tie(info.NowDay, info.NowMinute))
      info.NowDay = i.NowDay, info.NowMinute = i.NowMinute;
    if (i.WeekFilter != info.WeekFilter || i.WeekdaysOnly != info.WeekdaysOnly)
      info.WeekFilter = info.WeekdaysOnly = false;
    info.Days = std::max(info.Days, i.Days);
  }
  if (info.FirstDay != kNone)
    info.Days = static_cast<uint16_t>(std::clamp(info.LastDay - info.FirstDay + 1, 0, 32767));
  std::vector<std::string> names;
  std::set<std::string> named;
  for (const BoxId& home : homes)
    if (home.Known && named.insert(home.Name).second) names.push_back(home.Name);
  info.OwnBoxName.clear();
  for (const std::string& name : names)
    info.OwnBoxName += (info.OwnBoxName.empty() ? "" : ", ") + name;
  for (const BoxId& home : homes)
    if (home.Mark != homes.front().Mark) info.OwnBoxMark = 0;
  return info;
}

}  // namespace

bool EarlierWindow(const RunInfo& a, const RunInfo& b) {
  return std::tie(a.FirstDay, a.NowDay, a.NowMinute) < std::tie(b.FirstDay, b.NowDay, b.NowMinute);
}

void Merger::Reserve(size_t messages) {
  merged_.Messages.reserve(merged_.Messages.size() + messages);
}

// Rebuilds the table, larger, over the messages before the one at end.
void Merger::Grow(size_t end) {
  size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
  while (size * 7 < merged_.Messages.capacity() * 10) size *= 2;
  slots_.assign(size, 0);
  const size_t mask = size - 1;
  for (size_t i = 0; i < end; ++i) {
    size_t at = HashOf(merged_.Messages[i]) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<uint32_t>(i + 1);
  }
}

// Whether an earlier message equals the one at index (the last one); if
// not, it is entered.
bool Merger::Seen(size_t index) {
  if (10 * (index + 1) > 7 * slots_.size()) Grow(index);
  const Message& m = merged_.Messages[index];
  const size_t mask = slots_.size() - 1;
  size_t at = HashOf(m) & mask;
  for (; slots_[at] != 0; at = (at + 1) & mask)
    if (SameMessage(merged_.Messages[slots_[at] - 1], m)) return true;
  slots_[at] = static_cast<uint32_t>(index + 1);
  return false;
}

uint32_t Merger::HomeIndex(const BoxId& home) {
  const auto key = std::make_tuple(home.Name, home.Mark, home.Known);
  const auto found = homeIndex_.find(key);
  if (found != homeIndex_.end()) return found->second;
  const auto index = static_cast<uint32_t>(merged_.Homes.size());
  merged_.Homes.push_back(home);
  homeIndex_.emplace(key, index);
  return index;
}

bool Merger::Fits(const Result& in) const {
  const auto fits = [](uint64_t a, uint64_t b) { return a + b <= UINT32_MAX; };
  const Coverage &sum = merged_.Counts, &part = in.Counts;
  bool ok = fits(sum.Walked, part.Walked) && fits(merged_.Duplicates, in.Duplicates) &&
            fits(merged_.MergedInputs, std::max<uint32_t>(1, in.MergedInputs)) &&
            fits(merged_.Messages.size(), in.Messages.size());
  for (int i = 0; i < kSkipReasons; ++i) ok = ok && fits(sum.Skipped[i], part.Skipped[i]);
  return ok;
}

void Merger::Add(Result in) {
  std::vector<uint32_t> homeOf;
  homeOf.reserve(in.Homes.size());
  for (const BoxId& home : in.Homes) homeOf.push_back(HomeIndex(home));
  AddCoverage(merged_.Counts, in.Counts);
  merged_.MergedInputs += std::max<uint32_t>(1, in.MergedInputs);
  merged_.Duplicates += in.Duplicates;
  std::vector<Message>& out = merged_.Messages;
  if (out.capacity() < out.size() + in.Messages.size())
    out.reserve(std::max(out.size() + in.Messages.size(), out.capacity() * 3 / 2));
  for (const Message& m : in.Messages) {
    out.push_back(m);
    out.back().Home = m.Home < homeOf.size() ? homeOf[m.Home] : 0;
    if (Seen(out.size() - 1)) {
      out.pop_back();
      ++merged_.Duplicates;
      --merged_.Counts.Walked;  // walked in two inputs, evaluated once
    }
  }
  in.Messages = {};
  infos_.push_back(std::move(in.Info));
}

Result Merger::Finish() {
  Result merged = std::move(merged_);
  merged_ = Result{};
  slots_ = {};
  homeIndex_.clear();
  if (infos_.empty()) return merged;
  merged.Counts.Evaluated = static_cast<uint32_t>(merged.Messages.size());
  merged.Info = MergedInfo(infos_, merged.Homes);
  infos_.clear();
  return merged;
}

Result Merge(std::vector<Result> inputs) {
  if (inputs.empty()) return Result{};
  std::stable_sort(inputs.begin(), inputs.end(),
                   [](const Result& a, const Result& b) { return EarlierWindow(a.Info, b.Info); });
  Merger merger;
  size_t total = 0;
  for (const Result& in : inputs) total += in.Messages.size();
  merger.Reserve(total);
  for (Result& in : inputs) merger.Add(std::move(in));
  return merger.Finish();
}

NetMatrix NetMatrixOf(const Result& result) {
  NetMatrix matrix;
  if (result.Info.Kind != Analysis::Public) return matrix;
  // The run times by sender (grouped by the name's handle, one per text,
  // then in the order of the texts) and by receiving home.
  std::vector<std::pair<Name, std::map<uint32_t, std::vector<int32_t>>>> cells;
  std::unordered_map<const void*, size_t> senderIndex;
  std::vector<uint32_t> homes;
  for (size_t h = 0; h < result.Homes.size(); ++h)
    if (result.Homes[h].Known) homes.push_back(static_cast<uint32_t>(h));
  const void* last = nullptr;
  std::map<uint32_t, std::vector<int32_t>>* byHomeOfLast = nullptr;
  for (const Message& m : result.Messages) {
    if (m.Kind != kNetwork || m.Home >= result.Homes.size() || !result.Homes[m.Home].Known)
      continue;
    if (!byHomeOfLast || m.Box.Handle() != last) {
      const auto [it, fresh] = senderIndex.try_emplace(m.Box.Handle(), cells.size());
      if (fresh) cells.emplace_back(m.Box, std::map<uint32_t, std::vector<int32_t>>());
      last = m.Box.Handle();
      byHomeOfLast = &cells[it->second].second;
    }
    (*byHomeOfLast)[m.Home].push_back(m.WA);
  }
  std::sort(cells.begin(), cells.end(),
            [](const auto& a, const auto& b) { return a.first.str() < b.first.str(); });
  std::stable_sort(homes.begin(), homes.end(), [&](uint32_t a, uint32_t b) {
    const BoxId &x = result.Homes[a], &y = result.Homes[b];
    return std::tie(x.Name, x.Mark) < std::tie(y.Name, y.Mark);
  });
  for (uint32_t h : homes) matrix.Receivers.push_back(result.Homes[h]);
  for (auto& [sender, byHome] : cells) {
    matrix.Senders.push_back(sender.str());
    std::vector<Summary> row;
    for (uint32_t h : homes) row.push_back(Summarize(std::move(byHome[h])));
    matrix.Cells.push_back(std::move(row));
  }
  return matrix;
}

}  // namespace results
