// The result model of the current run.
#include "results/model.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace results {

namespace {

// The texts of every Name, in an open-addressed table of their hashes
// (linear probing, at most half full); never shrinks, so handles stay valid.
class NameTable {
 public:
  const std::string* Find(std::string_view text) {
    const size_t hash = std::hash<std::string_view>()(text);
    std::lock_guard<std::mutex> hold(lock_);
    if (2 * (count_ + 1) > slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (!slot.Text) {
        texts_.emplace_back(text);
        slot = {hash, &texts_.back()};
        ++count_;
        return slot.Text;
      }
      if (slot.Hash == hash && *slot.Text == text) return slot.Text;
    }
  }

 private:
  struct Slot {
    size_t Hash = 0;
    const std::string* Text = nullptr;
  };

  void Grow() {
    std::vector<Slot> old(std::max<size_t>(1024, 2 * slots_.size()));
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (!slot.Text) continue;
      size_t i = slot.Hash & mask;
      while (slots_[i].Text) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::mutex lock_;
  std::vector<Slot> slots_;
  std::deque<std::string> texts_;  // stable addresses
  size_t count_ = 0;
};

NameTable& Names() {
  static NameTable* table = new NameTable;  // outlives every static Name
  return *table;
}

const std::string* Intern(std::string_view text) {
  static const std::string* const empty = new std::string;
  if (text.empty()) return empty;
  return Names().Find(text);
}

constexpr size_t kReservedMessages = 65536;

// The model's state: the run's result, and whether it keeps the messages.
struct ModelState {
  Result current;
  bool keep = false;
};
ModelState model;

}  // namespace

Name::Name() : text_(Intern({})) {}
Name::Name(std::string_view text) : text_(Intern(text)) {}

void Begin(const RunInfo& info, bool keepMessages) {
  model.current = Result{};
  model.current.Info = info;
  model.current.Homes = {BoxId{info.OwnBoxName, info.OwnBoxMark}};
  model.keep = keepMessages;
  // Room for a base's whole index at once: no copies while the walk adds
  // its messages, and pages not written stay out of the resident set.
  if (model.keep) model.current.Messages.reserve(kReservedMessages);
}

void CountWalked() { ++model.current.Counts.Walked; }

void CountSkipped(Skip reason) { ++model.current.Counts.Skipped[static_cast<int>(reason)]; }

void AddMessage(Message message) {
  ++model.current.Counts.Evaluated;
  if (model.keep) model.current.Messages.push_back(std::move(message));
}

const Result& Current() { return model.current; }

void WantTrend(TrendUnit unit) { model.current.Trend = unit; }

void Adopt(Result result) {
  model.current = std::move(result);
  model.keep = true;
}

}  // namespace results
