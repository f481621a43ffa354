// The headers of a walk's texts, read and parsed ahead on worker threads.
//
// The index is cut into jobs of consecutive entries. A job reads its
// entries and parses each wanted text's header: where the text lies, when
// the thread has a view of the data file, else from the bytes of the texts
// read in one large read (a text by itself when they lie far apart). The walk
// keeps a window of depth jobs from the one it stands in; job n lives in
// slot n % depth. When the walk moves into a later job, the slots behind
// it are queued for the jobs beyond the window. A job that no worker has
// taken yet when the walk needs it is run by the walk itself, so a single
// core works too; while a worker still runs the job the walk needs, the
// walk runs a later queued one. A job's results are read only after its
// state was seen under the mutex. With one worker the worker makes the
// slots; until they are made the walk reads its texts in place itself.
//
// Threads and memory come before the slots are first looked at under the
// mutex (the threads wait for them until then), and nothing done under it
// allocates or can end the run: an end of the run that stops
// the workers never finds the mutex held by the thread it runs on (and if it
// did, it lets it go). On the workers a failed allocation throws and leaves
// the text to the walk.
#include "analysis/textahead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/threads.h"
#include "runtime/exitchain.h"

namespace korval {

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
  void operator()(unsigned char* p) const {
    ::operator delete[](p, std::align_val_t(kBufferAlign));
  }
};

enum class JobState { Free, Queued, Running, Done };

struct Item {
  int32_t pos = 0;
  uint16_t len = 0;
  bool ready = false;
  MsgHeader header;
  TextAhead::TextNames names;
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
  return Chunk(
      new (std::align_val_t(kBufferAlign)) unsigned char[kChunkBytes + v7disk::kTextLimit]);
}

void Parse(Item& item, const unsigned char* text, TextAhead::NameText names) {
  const unsigned char* pos = text;
  ReadHeader(pos, text + item.len, item.header);
  if (names) names(item.header, item.names);
  item.ready = true;
}

// The items from i on that one read can serve: those up to the first that
// does not lie within the chunk span from item i's start (items prepared
// already are passed over). Returns the end of the run; hi receives the end
// of the bytes they need.
size_t RunOfItems(const Job& job, size_t i, int64_t& hi) {
  const int64_t lo = job.items[i].pos;
  hi = lo + job.items[i].len;
  size_t k = i + 1;
  for (; k < job.count; ++k) {
    const Item& item = job.items[k];
    if (item.len == 0 || item.ready) continue;
    const int64_t end = int64_t{item.pos} + item.len;
    if (item.pos < lo || end > lo + static_cast<int64_t>(kChunkBytes)) break;
    hi = std::max(hi, end);
  }
  return k;
}

// Reads the job's entries, and the spans of the texts that wanted names.
void ReadEntries(Job& job, TextAhead::TextWanted wanted) {
  job.count = v7disk::ReadParEntriesAt(job.number * static_cast<int64_t>(kJobEntries), kJobEntries,
                                       job.entries.data());
  for (size_t i = 0; i < job.count; ++i) {
    const v7disk::ParEntry& e = job.entries[i];
    Item& item = job.items[i];
    item.ready = false;
    item.len = 0;
    if (e.State == 'X' || !wanted(e) || e.DataPos < 0 || e.DataLen == 0) continue;
    item.pos = e.DataPos;
    item.len = static_cast<uint16_t>(std::min<size_t>(e.DataLen, v7disk::kTextLimit));
  }
}

// A header parsed where its text lies. A failed allocation is noted and
// thrown again once the read of the view has ended.
struct InPlaceParse {
  Item* item;
  bool outOfMemory;
};

void ParseInPlace(v7disk::TextSpan text, void* context) {
  auto& parse = *static_cast<InPlaceParse*>(context);
  try {
    const unsigned char* pos = text.begin;
    ReadHeader(pos, text.end, parse.item->header);
  } catch (const std::bad_alloc&) {
    parse.outOfMemory = true;
  }
}

// The texts ahead of the one parsed in place whose first lines are asked
// into the cache.
constexpr size_t kInPlaceAhead = 4;

// Parses the wanted texts that the view holds where they lie (no copy out
// of the page cache); the others stay for the reads.
void ParseJobInPlace(Job& job, v7disk::AheadView& view, TextAhead::NameText names) {
  for (size_t i = 0; i < job.count; ++i) {
    Item& item = job.items[i];
    if (i + kInPlaceAhead < job.count && job.items[i + kInPlaceAhead].len != 0)
      view.Prefetch(job.items[i + kInPlaceAhead].pos, job.items[i + kInPlaceAhead].len);
    if (item.len == 0) continue;
    InPlaceParse parse{&item, false};
    const bool whole = view.Read(item.pos, item.len, ParseInPlace, &parse);
    if (parse.outOfMemory) throw std::bad_alloc();
    if (!whole) continue;
    if (names) names(item.header, item.names);
    item.ready = true;
  }
}

// Reads the job's entries and texts and parses the wanted ones: in place
// where the view holds them, the rest from reads. On a worker a header that
// finds no memory stays unprepared, and so do those after it.
void RunJob(Job& job, unsigned char* chunk, v7disk::AheadView* view, TextAhead::TextWanted wanted,
            TextAhead::NameText names) {
  ReadEntries(job, wanted);
  try {
    if (view) ParseJobInPlace(job, *view, names);
    for (size_t i = 0; i < job.count;) {
      if (job.items[i].len == 0 || job.items[i].ready) {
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
        if (item.len != 0 && !item.ready && item.pos + int64_t{item.len} <= lo + got)
          Parse(item, chunk + (item.pos - lo), names);
      }
    }
  } catch (const std::bad_alloc&) {
  }
}

// With one worker (two cores) the texts are parsed where they lie: the
// worker and the walk share the jobs, and the copy out of the page cache
// was half of each one's work. With more workers the copies stay: the
// threads' views would hold a large page each in the resident set, and
// letting a view go interrupts every core the process runs on.
bool InPlaceAhead(int workerCount) { return workerCount == 1; }

// The items a walk takes next were written on other cores: they are asked
// into this core's cache a few texts ahead of their turn. Inlined where it
// is called, or the compiler drops the call (see PrefetchAhead in v7disk).
constexpr size_t kItemsAhead = 12;
constexpr size_t kTextsAhead = 6;
constexpr size_t kCacheLine = 64;

[[gnu::always_inline]] inline void Prefetch(const Job& job, size_t i) {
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

// The exit chain's hold on the read-ahead that lives. Its step is installed
// with the first one, after the message base's own step, so the workers stop
// before the base's files close.
struct ExitHold {
  framework::ExitStep saved = nullptr;
  bool installed = false;
  std::atomic<TextAhead*> living{nullptr};
};

ExitHold exitHold;

void StopAtExit() {
  framework::ReinstateExitStep(exitHold.saved);
  if (TextAhead* living = exitHold.living.load()) living->Stop();
}

}  // namespace

struct TextAhead::Pool {
  Pool(TextWanted wantedFn, NameText namesFn)
      : wanted(wantedFn),
        names(namesFn),
        jobCount((v7disk::ParCount() + static_cast<int64_t>(kJobEntries) - 1) /
                 static_cast<int64_t>(kJobEntries)),
        workerCount(std::clamp(platform::UsableCores() - 1, 0, kMaxWorkers)),
        depth(2 * workerCount + 2),
        slotsOnWorker(InPlaceAhead(workerCount)) {}
  ~Pool() { Stop(); }

  const MsgHeader* Take(const v7disk::ParEntry* entry, const TextNames** taken);
  void Begin();
  void Stop();

 private:
  class Held;

  bool Prepare();
  void MakeSlots();
  void SlotsMade(Held& held);
  void StartWorkers();
  void WorkerLoop();
  bool Select(int64_t number, size_t index);
  const MsgHeader* ReadHere(const v7disk::ParEntry& entry, const TextNames** taken);
  Job& SlotOf(int64_t number) { return jobs[static_cast<size_t>(number % depth)]; }
  Job* LowestQueued();
  void Queue(Job& job, int64_t number);
  void AwaitIdle(Held& held, Job& job);
  void Restart(Held& held, int64_t number);
  void Advance(Held& held, int64_t number);
  void RunHere(Held& held, Job& job);
  Job& Await(Held& held, int64_t number);

  // Fixed at the start.
  const TextWanted wanted;
  const NameText names;
  const int64_t jobCount;
  const int workerCount;
  const int64_t depth;
  // With one worker it makes the slots (their first writes take a while)
  // while the walk reads its first texts in place; else the walk does.
  const bool slotsOnWorker;

  // Shared with the workers. The slots are made by one thread before any
  // other looks at them (slotsReady, set under mutex); their states, stop,
  // and the window (started, first) are read and written under mutex.
  std::mutex mutex;
  std::condition_variable queued;    // a job was queued, or stop
  std::condition_variable finished;  // a job was done
  bool stop = false;
  bool slotsReady = false;
  std::atomic<bool> slotsSeen{false};  // slotsReady, for the walk's look without the mutex
  bool beginAhead = false;             // Begin asked for the first jobs before the slots were made
  bool started = false;
  int64_t first = 0;
  std::vector<Job> jobs;
  // The thread that holds mutex; none (the default id) while it is free.
  std::atomic<std::thread::id> holder{};

  // The walk's side, touched by its thread only.
  bool prepared = false;
  bool usable = false;
  Item walkItem;  // a text the walk read in place before the slots were made
  Job* current = nullptr;
  int64_t currentNumber = -1;
  Chunk walkChunk;
  std::unique_ptr<v7disk::AheadView> walkView;

  // The workers, started and stopped under stopping.
  std::mutex stopping;
  std::vector<std::thread> workers;
};

// The pool's mutex held by the constructing thread, which the pool notes,
// so that a stop on the thread that holds it can let it go first.
class TextAhead::Pool::Held {
 public:
  explicit Held(Pool& pool) : pool_(pool), lock_(pool.mutex) { Note(); }
  ~Held() {
    if (lock_.owns_lock()) Forget();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  void Unlock() {
    Forget();
    lock_.unlock();
  }
  void Lock() {
    lock_.lock();
    Note();
  }
  template <typename Ready>
  void Wait(std::condition_variable& cv, Ready ready) {
    while (!ready()) {
      Forget();
      cv.wait(lock_);
      Note();
    }
  }

 private:
  void Note() { pool_.holder.store(std::this_thread::get_id()); }
  void Forget() { pool_.holder.store(std::thread::id()); }

  Pool& pool_;
  std::unique_lock<std::mutex> lock_;
};

// The workers, the walk's buffer and (or on the worker) the slots, once.
// The workers start first: a thread's start takes a while, and the slots'
// first writes run meanwhile. Without the memory nothing is read ahead.
bool TextAhead::Pool::Prepare() {
  if (prepared) return usable;
  prepared = true;
  StartWorkers();
  const bool here = !slotsOnWorker || workers.empty();
  try {
    const platform::AllocationFailureThrows throws;
    walkChunk = NewChunk();
    if (InPlaceAhead(workerCount)) walkView = std::make_unique<v7disk::AheadView>();
    if (here) MakeSlots();
  } catch (const std::bad_alloc&) {
    Stop();
    std::vector<Job>().swap(jobs);
    walkChunk.reset();
    walkView.reset();
    return false;
  }
  if (here) {
    Held held(*this);
    SlotsMade(held);
  }
  usable = true;
  return true;
}

void TextAhead::Pool::MakeSlots() {
  jobs.resize(static_cast<size_t>(depth));
  for (Job& j : jobs) {
    j.entries.resize(kJobEntries);
    j.items.resize(kJobEntries);
  }
}

// The slots may be looked at now; the first jobs go ahead where Begin
// asked for them.
void TextAhead::Pool::SlotsMade(Held& held) {
  slotsReady = true;
  slotsSeen.store(true, std::memory_order_release);
  if (beginAhead && !started) Restart(held, 0);
  queued.notify_all();
}

// As many workers as memory and threads allow; the walk runs what is left.
void TextAhead::Pool::StartWorkers() {
  const std::lock_guard<std::mutex> one(stopping);
  try {
    const platform::AllocationFailureThrows throws;
    workers.reserve(static_cast<size_t>(workerCount));
    for (int i = 0; i < workerCount; ++i) {
      std::thread t;
      if (!platform::StartWorkerThread(t, [this] { WorkerLoop(); })) break;
      workers.push_back(std::move(t));
    }
  } catch (const std::bad_alloc&) {
  }
}

void TextAhead::Pool::WorkerLoop() {
  Chunk chunk;
  std::unique_ptr<v7disk::AheadView> view;
  try {
    chunk = NewChunk();
    if (InPlaceAhead(workerCount)) view = std::make_unique<v7disk::AheadView>();
  } catch (const std::bad_alloc&) {
    return;  // the walk and the other workers take this one's share
  }
  if (slotsOnWorker) {
    try {
      MakeSlots();
    } catch (const std::bad_alloc&) {
      std::vector<Job>().swap(jobs);
      return;  // the walk reads every text itself
    }
  }
  Held held(*this);
  if (slotsOnWorker) SlotsMade(held);
  for (;;) {
    Job* next = nullptr;
    held.Wait(queued, [&] { return stop || (slotsReady && (next = LowestQueued()) != nullptr); });
    if (stop) return;
    next->state = JobState::Running;
    held.Unlock();
    RunJob(*next, chunk.get(), view.get(), wanted, names);
    held.Lock();
    next->state = JobState::Done;
    finished.notify_all();
  }
}

Job* TextAhead::Pool::LowestQueued() {
  Job* best = nullptr;
  for (Job& j : jobs)
    if (j.state == JobState::Queued && (!best || j.number < best->number)) best = &j;
  return best;
}

void TextAhead::Pool::Queue(Job& job, int64_t number) {
  job.number = number;
  job.count = 0;
  job.state = number < jobCount ? JobState::Queued : JobState::Free;
}

void TextAhead::Pool::AwaitIdle(Held& held, Job& job) {
  held.Wait(finished, [&] { return job.state != JobState::Running; });
}

// Starts the window at job number.
void TextAhead::Pool::Restart(Held& held, int64_t number) {
  for (Job& j : jobs) {
    AwaitIdle(held, j);
    j.state = JobState::Free;
  }
  started = true;
  first = number;
  for (int64_t n = number; n < number + depth; ++n) Queue(SlotOf(n), n);
  queued.notify_all();
}

// Moves the window's start to job number; the slots behind it go on ahead.
void TextAhead::Pool::Advance(Held& held, int64_t number) {
  if (first >= number) return;
  for (; first < number; ++first) {
    Job& j = SlotOf(first);
    AwaitIdle(held, j);
    Queue(j, first + depth);
  }
  queued.notify_all();
}

// Runs a queued job on the walk's thread.
void TextAhead::Pool::RunHere(Held& held, Job& job) {
  job.state = JobState::Running;
  held.Unlock();
  RunJob(job, walkChunk.get(), walkView.get(), wanted, names);
  held.Lock();
  job.state = JobState::Done;
}

// The job, done: by a worker, or here when none has taken it yet. While a
// worker still runs it, the walk runs a later queued job instead of
// waiting, so that with few workers both share the reading and parsing.
Job& TextAhead::Pool::Await(Held& held, int64_t number) {
  Job& j = SlotOf(number);
  for (;;) {
    if (j.state == JobState::Done) return j;
    if (Job* next = j.state == JobState::Queued ? &j : LowestQueued()) {
      RunHere(held, *next);
      continue;
    }
    held.Wait(finished, [&] { return j.state == JobState::Done; });
  }
}

void TextAhead::Pool::Begin() {
  if (!Prepare()) return;
  Held held(*this);
  if (started) return;
  if (slotsReady)
    Restart(held, 0);
  else
    beginAhead = true;
}

// Moves the walk into job number, at the entry index within it. False
// while the slots are not made yet, and there until the walk reaches the
// start of a job (the walk reads the texts of the one it stands in itself).
bool TextAhead::Pool::Select(int64_t number, size_t index) {
  if (!Prepare() || !slotsSeen.load(std::memory_order_acquire)) return false;
  Held held(*this);
  if (!started && index != 0) return false;
  if (!started || number < first || number >= first + depth) Restart(held, number);
  Advance(held, number);
  current = &Await(held, number);
  currentNumber = number;
  return true;
}

// The entry's text read in place by the walk itself, where its view holds
// it; nullptr: the caller reads it.
const MsgHeader* TextAhead::Pool::ReadHere(const v7disk::ParEntry& entry, const TextNames** taken) {
  if (!walkView || entry.DataPos < 0 || entry.DataLen == 0 || !wanted(entry)) return nullptr;
  walkItem.pos = entry.DataPos;
  walkItem.len = entry.DataLen;
  InPlaceParse parse{&walkItem, false};
  if (!walkView->Read(walkItem.pos, walkItem.len, ParseInPlace, &parse) || parse.outOfMemory)
    return nullptr;
  if (names) names(walkItem.header, walkItem.names);
  if (taken) *taken = names ? &walkItem.names : nullptr;
  return &walkItem.header;
}

const MsgHeader* TextAhead::Pool::Take(const v7disk::ParEntry* entry, const TextNames** taken) {
  const int64_t pos = v7disk::ParPosition(entry);
  if (pos < 0) return nullptr;
  const int64_t number = pos / static_cast<int64_t>(kJobEntries);
  // Only the jobs planned at the start are ever run.
  if (number >= jobCount) return nullptr;
  const auto i = static_cast<size_t>(pos % static_cast<int64_t>(kJobEntries));
  if (number != currentNumber && !Select(number, i)) return ReadHere(*entry, taken);
  if (i >= current->count) return nullptr;
  Prefetch(*current, i);
  const Item& item = current->items[i];
  if (!item.ready || item.pos != entry->DataPos || item.len != entry->DataLen) return nullptr;
  if (taken) *taken = names ? &item.names : nullptr;
  return &item.header;
}

void TextAhead::Pool::Stop() {
  const std::lock_guard<std::mutex> one(stopping);
  // The run ended on a thread while it held the mutex: it never returns to
  // where it took it.
  if (holder.load() == std::this_thread::get_id()) {
    holder.store(std::thread::id());
    mutex.unlock();
  }
  {
    const Held held(*this);
    stop = true;
  }
  queued.notify_all();
  for (std::thread& t : workers) {
    if (t.get_id() == std::this_thread::get_id())
      t.detach();  // the run ended on this worker
    else if (t.joinable())
      t.join();
  }
  workers.clear();
}

TextAhead::TextAhead(TextWanted wanted, NameText names) {
  if (!exitHold.installed) {
    exitHold.saved = framework::InstallExitStep(&StopAtExit);
    exitHold.installed = true;
  }
  exitHold.living.store(this);
  // On one core a worker would only take the walk's time; the walk reads
  // the texts in place where it can.
  if (platform::UsableCores() < 2 && v7disk::TextsInPlace()) return;
  try {
    const platform::AllocationFailureThrows throws;
    pool_ = std::make_unique<Pool>(wanted, names);
  } catch (const std::bad_alloc&) {
  }
}

TextAhead::~TextAhead() {
  TextAhead* self = this;
  exitHold.living.compare_exchange_strong(self, nullptr);
  Stop();
}

const MsgHeader* TextAhead::Take(const v7disk::ParEntry* entry, const TextNames** names) {
  if (names) *names = nullptr;
  return pool_ ? pool_->Take(entry, names) : nullptr;
}

void TextAhead::Begin() {
  if (pool_) pool_->Begin();
}

bool TextAhead::ReadsAhead() { return platform::UsableCores() >= 2; }

void TextAhead::Stop() {
  if (pool_) pool_->Stop();
}

}  // namespace korval
