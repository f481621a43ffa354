// The result model: every evaluated message of a run with its time points
// and run times, and the count of walked entries by what became of them.
// The analyses fill it beside their sums; every renderer reads it.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace results {

// A text that many messages share (a box, a writer), held once: the value
// is kept in a table of the process that lives to its end, and a Name is a
// handle to it that reads as the text. Equal texts have equal handles. Any
// thread may make a Name.
class Name {
 public:
  Name();
  Name(std::string_view text);  // NOLINT: reads as the text it holds
  Name(const std::string& text) : Name(std::string_view(text)) {}
  Name(const char* text) : Name(std::string_view(text)) {}

  const std::string& str() const { return *text_; }
  operator const std::string&() const { return *text_; }
  operator std::string_view() const { return *text_; }
  bool empty() const { return text_->empty(); }
  size_t size() const { return text_->size(); }
  const char* c_str() const { return text_->c_str(); }
  // The identity of the text, for hashing.
  const void* Handle() const { return text_; }

  friend bool operator==(const Name& a, const Name& b) { return a.text_ == b.text_; }
  friend bool operator==(const Name& a, std::string_view b) { return *a.text_ == b; }
  friend std::strong_ordering operator<=>(const Name& a, const Name& b) {
    return a.text_ == b.text_ ? std::strong_ordering::equal : *a.text_ <=> *b.text_;
  }

 private:
  const std::string* text_;
};

enum class Analysis { Public, Pms };

// The kinds of evaluated message.
constexpr char kNetwork = 'N';  // public, from a VolpNet box, arrived here
constexpr char kLocal = 'L';    // public, written in this box
constexpr char kPm = 'P';       // personal, written here into the net

constexpr int32_t kNone = -1;  // a time point or run time that does not apply

// Time points are day numbers (day 1 = 1 January 1978) and minutes of day;
// run times are minutes. Network: W written, E arrived here (the index's
// exchange time), WA. Local: W, E the exchange that sent it, WE. PM: W, E,
// A arrived in the target box, WE, WA, EA.
struct Message {
  char Kind = kNetwork;
  uint16_t MsgNo = 0;  // the index entry's own 16-bit field
  // The peer box: the sender box of a network message (behind "@" in the
  // VON line), the target box of a PM (behind "@" in the AN line); trimmed
  // and upper-cased. Empty for local messages and where none is named.
  Name Box;
  Name Writer;  // the VON line, code page 437
  int32_t WrittenDay = 0, WrittenMinute = 0;
  int32_t ExchDay = 0, ExchMinute = 0;
  int32_t ArrivalDay = kNone, ArrivalMinute = kNone;
  int32_t WE = kNone, WA = kNone, EA = kNone;
  // The box whose run evaluated the message: an index into Result::Homes.
  uint32_t Home = 0;
};

// Why a walked entry was not evaluated.
enum class Skip {
  Deleted,           // deleted or invalid index entry
  NotCandidate,      // local author not eligible; PM not written here by a user
  NoArrival,         // PM without a known arrival
  NoWrittenTime,     // no usable writing date in the header
  MinuteOutOfRange,  // writing (or exchange) minute no time of day
  WeekFilter,        // outside /W+ or /W-
  SenderBox,         // network message from no VolpNet box
};
constexpr int kSkipReasons = 7;

struct Coverage {
  uint32_t Walked = 0;     // index entries from the first day of the window on
  uint32_t Evaluated = 0;  // messages in the model
  uint32_t Skipped[kSkipReasons] = {};
};

// The run that produced the model.
struct RunInfo {
  Analysis Kind = Analysis::Public;
  uint16_t Days = 7;
  uint16_t BlockHours = 1;
  bool WeekFilter = false;
  bool WeekdaysOnly = false;
  bool Listing = false;
  int32_t NowDay = 0, NowMinute = 0;
  int32_t FirstDay = kNone;  // first exchange day of the window; kNone: from the first entry
  int32_t LastDay = kNone;   // last exchange day; kNone: no end
  std::string OwnBoxName;    // code page 437
  char OwnBoxMark = 0;
};

// A box that ran an analysis: its own name (code page 437) and mark.
// Results of schema version 1 do not name it: Known is false.
struct BoxId {
  std::string Name;
  char Mark = 0;
  bool Known = true;
  bool operator==(const BoxId&) const = default;
};

struct Precomputed;

// The periods of --trend: none, calendar weeks (Monday first) or months.
enum class TrendUnit { None, Week, Month };

struct Result {
  RunInfo Info;
  Coverage Counts;
  std::vector<Message> Messages;  // in index order
  // The boxes whose runs gave the messages: the own box for a run, every
  // input's box for a merge.
  std::vector<BoxId> Homes;
  uint32_t MergedInputs = 0;  // results merged into this one; 0 for a run
  uint32_t Duplicates = 0;    // messages that more than one input held
  // Figures computed where the messages are (a history store); Messages is
  // then empty. Read through results/precomputed.h.
  std::shared_ptr<const Precomputed> Figures;
  TrendUnit Trend = TrendUnit::None;  // the periods the outputs add (--trend)
};

// Starts a run's model; with keepMessages false only the counts are kept
// (the text report needs no message list).
void Begin(const RunInfo& info, bool keepMessages);
void CountWalked();
void CountSkipped(Skip reason);
void AddMessage(Message message);
const Result& Current();
// Replaces the model (a merge of stored results).
void Adopt(Result result);
// The periods that the outputs of the current model add.
void WantTrend(TrendUnit unit);

}  // namespace results
