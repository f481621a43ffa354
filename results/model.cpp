// The result model of the current run.
#include "results/model.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace results {

namespace {

// The texts of every Name, in an open-addressed table of their hashes
// (linear probing, at most half full); never shrinks, so handles stay valid.
// Any thread may intern. A text already there is found without the lock: a
// slot is filled once (its hash, then its text published), and a table that
// grew is kept, so a reader still probing it finds what it held; a text not
// found there is looked up again under the lock in the table of now.
// Nothing is allocated under the lock: where memory runs out on the walk's
// thread the run ends there, and it must not end holding a lock that the
// read-ahead's workers wait for (the end of the run waits for them).
class NameTable {
 public:
  const std::string* Find(std::string_view text) {
    const size_t hash = std::hash<std::string_view>()(text);
    if (const std::string* known = Probe(*table_.load(std::memory_order_acquire), hash, text))
      return known;
    auto fresh = std::make_unique<const std::string>(text);
    std::unique_ptr<Table> larger;  // made without the lock where the table must grow
    for (;;) {
      std::unique_lock<std::mutex> hold(lock_);
      Table* table = table_.load(std::memory_order_relaxed);
      if (const std::string* known = Probe(*table, hash, text)) return known;
      if (2 * (count_ + 1) > table->size) {
        if (!larger || larger->size != 2 * table->size) {
          const size_t size = 2 * table->size;
          hold.unlock();
          larger = std::make_unique<Table>(size);
          continue;
        }
        table = Grow(*table, std::move(larger));
      }
      Place(*table, hash, fresh.get());
      ++count_;
      return fresh.release();  // kept to the end of the process, as the table
    }
  }

 private:
  struct Slot {
    std::atomic<size_t> Hash{0};
    std::atomic<const std::string*> Text{nullptr};
  };
  struct Table {
    explicit Table(size_t n) : size(n), slots(new Slot[n]) {}
    size_t size;
    std::unique_ptr<Slot[]> slots;
    std::unique_ptr<Table> older;  // kept for readers still probing it
  };

  static const std::string* Probe(const Table& table, size_t hash, std::string_view text) {
    const size_t mask = table.size - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = table.slots[i];
      const std::string* known = slot.Text.load(std::memory_order_acquire);
      if (!known) return nullptr;
      if (slot.Hash.load(std::memory_order_relaxed) == hash && *known == text) return known;
    }
  }

  // Under the lock; the table has a free slot.
  static void Place(Table& table, size_t hash, const std::string* text) {
    const size_t mask = table.size - 1;
    size_t i = hash & mask;
    while (table.slots[i].Text.load(std::memory_order_relaxed)) i = (i + 1) & mask;
    table.slots[i].Hash.store(hash, std::memory_order_relaxed);
    table.slots[i].Text.store(text, std::memory_order_release);
  }

  // Under the lock: every text of the newest table into larger, which
  // becomes the newest and is published.
  Table* Grow(const Table& old, std::unique_ptr<Table> larger) {
    for (size_t i = 0; i < old.size; ++i) {
      const Slot& slot = old.slots[i];
      if (const std::string* text = slot.Text.load(std::memory_order_relaxed))
        Place(*larger, slot.Hash.load(std::memory_order_relaxed), text);
    }
    larger->older = std::move(newest_);
    newest_ = std::move(larger);
    table_.store(newest_.get(), std::memory_order_release);
    return newest_.get();
  }

  static constexpr size_t kFirstSize = 1024;

  std::mutex lock_;
  std::unique_ptr<Table> newest_ = std::make_unique<Table>(kFirstSize);
  std::atomic<Table*> table_{newest_.get()};  // the newest, for readers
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
  // The name table is made here, before the read-ahead's workers name
  // texts: a static first made on a worker's call would hold them at its
  // guard while the walk's thread, short of memory making it, ends the run
  // and waits for them.
  (void)Names();
  (void)Intern({});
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
