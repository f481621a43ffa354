// The result model of the current run.
#include "results/model.h"

#include <mutex>
#include <unordered_set>
#include <utility>

namespace results {

namespace {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// The texts of every Name; never shrinks, so handles stay valid.
struct NameTable {
  std::mutex lock;
  std::unordered_set<std::string, TextHash, std::equal_to<>> texts;
};

NameTable& Names() {
  static NameTable* table = new NameTable;  // outlives every static Name
  return *table;
}

const std::string* Intern(std::string_view text) {
  static const std::string* const empty = new std::string;
  if (text.empty()) return empty;
  NameTable& table = Names();
  std::lock_guard<std::mutex> hold(table.lock);
  auto it = table.texts.find(text);
  if (it == table.texts.end()) it = table.texts.emplace(text).first;
  return &*it;
}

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
