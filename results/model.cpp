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

Result current;
bool keep = false;

}  // namespace

Name::Name() : text_(Intern({})) {}
Name::Name(std::string_view text) : text_(Intern(text)) {}

void Begin(const RunInfo& info, bool keepMessages) {
  current = Result{};
  current.Info = info;
  current.Homes = {BoxId{info.OwnBoxName, info.OwnBoxMark}};
  keep = keepMessages;
}

void CountWalked() { ++current.Counts.Walked; }

void CountSkipped(Skip reason) { ++current.Counts.Skipped[static_cast<int>(reason)]; }

void AddMessage(Message message) {
  ++current.Counts.Evaluated;
  if (keep) current.Messages.push_back(std::move(message));
}

const Result& Current() { return current; }

void WantTrend(TrendUnit unit) { current.Trend = unit; }

void Adopt(Result result) {
  current = std::move(result);
  keep = true;
}

}  // namespace results
