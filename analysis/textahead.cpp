// The headers of a walk's texts, read and parsed ahead on worker threads.
//
// The index is cut into jobs of consecutive entries. A job reads its
// entries and the bytes of their texts in one large read (a text by itself
// when they lie far apart) and parses each wanted text's header. The walk
// keeps a window of depth jobs from the one it stands in; job n lives in
// slot n % depth. When the walk moves into a later job, the slots behind
// it are queued for the jobs beyond the window. A job that no worker has
// taken yet when the walk needs it is run by the walk itself, so a single
// core works too; while a worker still runs the job the walk needs, the
// walk runs a later queued one. A job's results are read only after its state was seen
// under the mutex.
//
// Nothing here raises an error: a text that could not be read or is not
// what the entry names is left to the walk, which reads it itself with the
// usual checks, so errors arise in index order as in a plain walk.
#include "analysis/textahead.h"

#include <algorithm>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/exitchain.h"
#include "platform/threads.h"

namespace korval::textahead {

namespace {

// Jobs are large enough that handing them over costs little against their
// work (about 1 MB of texts at 2 KB a text).
constexpr size_t kJobEntries = 512;
// Texts that lie within this span from the first of a run of them are read
// at once; the span fits a core's own cache, so they are parsed from there.
constexpr size_t kChunkBytes = 256 * 1024;
constexpr int kMaxWorkers = 4;
// The kernel copies out of the page cache several times faster into a
// buffer that starts at a page.
constexpr size_t kBufferAlign = 4096;

struct AlignedDelete {
  void operator()(unsigned char* p) const { ::operator delete[](p, std::align_val_t(kBufferAlign)); }
};

enum class JobState { Free, Queued, Running, Done };

struct Item {
  int32_t pos = 0;
  uint16_t len = 0;
  bool ready = false;
  MsgHeader header;
};

struct Job {
  int64_t number = -1;
  JobState state = JobState::Free;
  size_t count = 0;
  std::vector<v7disk::ParEntry> entries;
  std::vector<Item> items;
};

// A thread's buffer for the texts of one read.
using Chunk = std::unique_ptr<unsigned char[], AlignedDelete>;

Chunk NewChunk() {
  return Chunk(new (std::align_val_t(kBufferAlign)) unsigned char[kChunkBytes + v7disk::kTextLimit]);
}

std::mutex mutex;
std::condition_variable queued;    // a job was queued, or stop
std::condition_variable finished;  // a job was done
bool stop = false;
std::vector<Job> jobs;
std::vector<std::thread> workers;
TextWanted wantedFn = nullptr;
int64_t jobCount = 0;

// The walk's side, touched by its thread only.
int workerCount = 0;
int64_t depth = 0;
bool started = false;
int64_t first = 0;
Job* current = nullptr;
int64_t currentNumber = -1;
Chunk walkChunk;

framework::ExitStep savedExitStep = nullptr;
bool exitStepInstalled = false;

Job& SlotOf(int64_t number) { return jobs[static_cast<size_t>(number % depth)]; }

bool Wanted(const v7disk::ParEntry& e) { return e.State != 'X' && wantedFn(e); }

void Parse(Item& item, const unsigned char* text) {
  const unsigned char* pos = text;
  ReadHeader(pos, text + item.len, item.header);
  item.ready = true;
}

// The items from i on that one read can serve: those up to the first that
// does not lie within the chunk span from item i's start. Returns the end
// of the run; hi receives the end of the bytes they need.
size_t RunOfItems(const Job& job, size_t i, int64_t& hi) {
  const int64_t lo = job.items[i].pos;
  hi = lo + job.items[i].len;
  size_t k = i + 1;
  for (; k < job.count; ++k) {
    const Item& item = job.items[k];
    if (item.len == 0) continue;
    const int64_t end = int64_t{item.pos} + item.len;
    if (item.pos < lo || end > lo + static_cast<int64_t>(kChunkBytes)) break;
    hi = std::max(hi, end);
  }
  return k;
}

// Reads the job's entries and texts and parses the wanted ones.
void RunJob(Job& job, unsigned char* chunk) {
  job.count = v7disk::ReadParEntriesAt(job.number * static_cast<int64_t>(kJobEntries), kJobEntries,
                                       job.entries.data());
  for (size_t i = 0; i < job.count; ++i) {
    const v7disk::ParEntry& e = job.entries[i];
    Item& item = job.items[i];
    item.ready = false;
    item.len = 0;
    if (!Wanted(e) || e.DataPos < 0 || e.DataLen == 0) continue;
    item.pos = e.DataPos;
    item.len = static_cast<uint16_t>(std::min<size_t>(e.DataLen, v7disk::kTextLimit));
  }
  for (size_t i = 0; i < job.count;) {
    if (job.items[i].len == 0) {
      ++i;
      continue;
    }
    int64_t hi = 0;
    const int64_t lo = job.items[i].pos;
    const size_t end = RunOfItems(job, i, hi);
    const int64_t got =
        static_cast<int64_t>(v7disk::ReadDataAt(lo, chunk, static_cast<size_t>(hi - lo)));
    for (; i < end; ++i) {
      Item& item = job.items[i];
      if (item.len != 0 && item.pos + int64_t{item.len} <= lo + got) Parse(item, chunk + (item.pos - lo));
    }
  }
}

Job* LowestQueued() {
  Job* best = nullptr;
  for (Job& j : jobs)
    if (j.state == JobState::Queued && (!best || j.number < best->number)) best = &j;
  return best;
}

void WorkerLoop() {
  const Chunk chunk = NewChunk();
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    Job* next = nullptr;
    queued.wait(lock, [&] { return stop || (next = LowestQueued()) != nullptr; });
    if (stop) return;
    next->state = JobState::Running;
    lock.unlock();
    RunJob(*next, chunk.get());
    lock.lock();
    next->state = JobState::Done;
    finished.notify_all();
  }
}

void StartWorkers() {
  if (!workers.empty()) return;
  for (int i = 0; i < workerCount; ++i) {
    std::thread t;
    if (!platform::StartWorkerThread(t, &WorkerLoop)) break;  // the walk runs what is left
    workers.push_back(std::move(t));
  }
}

void Queue(Job& job, int64_t number) {
  job.number = number;
  job.count = 0;
  job.state = number < jobCount ? JobState::Queued : JobState::Free;
}

void AwaitIdle(std::unique_lock<std::mutex>& lock, Job& job) {
  finished.wait(lock, [&] { return job.state != JobState::Running; });
}

void AllocateJobs() {
  if (!jobs.empty()) return;
  jobs.resize(static_cast<size_t>(depth));
  for (Job& j : jobs) {
    j.entries.resize(kJobEntries);
    j.items.resize(kJobEntries);
  }
}

// Starts the window at job number.
void Restart(std::unique_lock<std::mutex>& lock, int64_t number) {
  AllocateJobs();
  for (Job& j : jobs) {
    AwaitIdle(lock, j);
    j.state = JobState::Free;
  }
  started = true;
  first = number;
  for (int64_t n = number; n < number + depth; ++n) Queue(SlotOf(n), n);
  StartWorkers();
  queued.notify_all();
}

// Moves the window's start to job number; the slots behind it go on ahead.
void Advance(std::unique_lock<std::mutex>& lock, int64_t number) {
  if (first >= number) return;
  for (; first < number; ++first) {
    Job& j = SlotOf(first);
    AwaitIdle(lock, j);
    Queue(j, first + depth);
  }
  queued.notify_all();
}

// Runs a queued job on the walk's thread.
void RunHere(std::unique_lock<std::mutex>& lock, Job& job) {
  job.state = JobState::Running;
  lock.unlock();
  if (!walkChunk) walkChunk = NewChunk();
  RunJob(job, walkChunk.get());
  lock.lock();
  job.state = JobState::Done;
}

// The job, done: by a worker, or here when none has taken it yet. While a
// worker still runs it, the walk runs a later queued job instead of
// waiting, so that with few workers both share the reading and parsing.
Job& Await(std::unique_lock<std::mutex>& lock, int64_t number) {
  Job& j = SlotOf(number);
  for (;;) {
    if (j.state == JobState::Done) return j;
    if (Job* next = j.state == JobState::Queued ? &j : LowestQueued()) {
      RunHere(lock, *next);
      continue;
    }
    finished.wait(lock, [&] { return j.state == JobState::Done; });
  }
}

void Select(int64_t number) {
  std::unique_lock<std::mutex> lock(mutex);
  if (!started || number < first || number >= first + depth) Restart(lock, number);
  Advance(lock, number);
  current = &Await(lock, number);
  currentNumber = number;
}

// The items a walk takes next were written on other cores: they are asked
// into this core's cache a few texts ahead of their turn.
constexpr size_t kItemsAhead = 12;
constexpr size_t kTextsAhead = 6;
constexpr size_t kCacheLine = 64;

void Prefetch(const Job& job, size_t i) {
  if (i + kItemsAhead < job.count) {
    const auto* p = reinterpret_cast<const char*>(&job.items[i + kItemsAhead]);
    for (size_t off = 0; off < sizeof(Item); off += kCacheLine) __builtin_prefetch(p + off);
  }
  if (i + kTextsAhead < job.count) {
    const MsgHeader& h = job.items[i + kTextsAhead].header;
    __builtin_prefetch(h.Von.data());
    __builtin_prefetch(h.An.data());
  }
}

void ExitStep() {
  framework::ReinstateExitStep(savedExitStep);
  End();
}

}  // namespace

void Begin(TextWanted wanted) {
  End();
  if (!exitStepInstalled) {
    // Installed after the message base's own step, so the workers stop
    // before its files close.
    savedExitStep = framework::InstallExitStep(&ExitStep);
    exitStepInstalled = true;
  }
  wantedFn = wanted;
  jobCount = (v7disk::ParCount() + static_cast<int64_t>(kJobEntries) - 1) /
             static_cast<int64_t>(kJobEntries);
  workerCount = std::clamp(platform::UsableCores() - 1, 0, kMaxWorkers);
  depth = 2 * workerCount + 2;
}

const MsgHeader* Take(const v7disk::ParEntry* entry) {
  if (!wantedFn) return nullptr;
  const int64_t pos = v7disk::ParPosition(entry);
  if (pos < 0) return nullptr;
  const int64_t number = pos / static_cast<int64_t>(kJobEntries);
  // Only the jobs planned at the start are ever run.
  if (number >= jobCount) return nullptr;
  if (number != currentNumber) Select(number);
  const auto i = static_cast<size_t>(pos % static_cast<int64_t>(kJobEntries));
  if (i >= current->count) return nullptr;
  Prefetch(*current, i);
  const Item& item = current->items[i];
  if (!item.ready || item.pos != entry->DataPos || item.len != entry->DataLen) return nullptr;
  return &item.header;
}

void End() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  queued.notify_all();
  for (std::thread& t : workers) {
    if (t.get_id() == std::this_thread::get_id())
      t.detach();  // an end of the run raised on a worker
    else
      t.join();
  }
  workers.clear();
  jobs.clear();
  walkChunk.reset();
  stop = false;
  wantedFn = nullptr;
  started = false;
  first = 0;
  current = nullptr;
  currentNumber = -1;
}

}  // namespace korval::textahead
