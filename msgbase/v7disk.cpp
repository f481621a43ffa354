// Module v7disk: the two message bases (index ".PAR" of 80-byte entries,
// texts in ".DAT") and the user list VUSER.DAT. Everything is read-only.
#include "msgbase/v7disk.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/module.h"
#include "framework/paths.h"
#include "platform/doserror.h"
#include "platform/files.h"
#include "runtime/exitchain.h"
#include "runtime/runtime.h"
#include "screen/video.h"
#include "util/conout.h"

namespace v7disk {

// The decoders rely on the fixed record sizes of the box's files.
static_assert(kUserRecordSize == 1024, "user record must be 1024 bytes");
static_assert(kParEntrySize == 80, "index entry must be 80 bytes");

namespace {

constexpr char kNoBase = ' ';
constexpr uint16_t kLastRecNo = 0xFFFF;
constexpr int kTooManyMessages = 94;
constexpr size_t kUserBlockRecords = 32;

platform::RecordFile parFile;
platform::RecordFile datFile;
platform::RecordFile userFile;

char currentBase = kNoBase;
std::string parName;
std::string datName;

// The walk's window of consecutive entries, read in one block.
std::unique_ptr<ParEntry[]> parWindow;
unsigned char windowBytes[kParWindowEntries * kParEntrySize];
uint16_t windowFirst = 1;
uint16_t windowLast = 0;
uint16_t currentRec = 0;
ParEntry singleRec;

unsigned char textBuffer[kTextLimit + 1];

// The part of the data file that texts are read from in place: a window
// that moves along with the walk, so that neither the address space nor the
// resident pages grow with the file. It starts at a multiple of kViewStep,
// so a large page of the page cache is mapped at once, and reaches a step
// further than a text can start within the first step. Unusable (the
// texts are read into textBuffer) when the file cannot be mapped.
constexpr int64_t kViewStep = 2 * 1024 * 1024;
constexpr size_t kViewBytes = 2 * kViewStep;
// A view of the data file, and the start of the span it could not map
// last (-1: none).
struct TextView {
  platform::MappedView mapped;
  int64_t unmappedStep = -1;
};
TextView textView;
bool viewUsable = false;
bool viewTried = false;

// The file position of the window's first entry.
int64_t windowFilePos = 0;
// The data file's size as it was opened, for the views of the threads that
// read ahead (the file's own size is taken again on the walk's thread).
int64_t datOpenedSize = 0;

// The whole entries of the index as it was opened: the walk covers these,
// entries the mailbox appends while it runs are left for the next run.
int64_t parCount = 0;

// The user list is read several records per call; records are handed out
// one by one from the block.
std::vector<unsigned char> userBlock;
size_t userBlockCount = 0;
size_t userBlockNext = 0;
std::vector<bool> userEligible;

framework::ExitStep savedExitStep = nullptr;

uint16_t Get16(const unsigned char* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }

int16_t GetSigned16(const unsigned char* b) { return static_cast<int16_t>(Get16(b)); }

int32_t GetSigned32(const unsigned char* b) {
  uint32_t v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
               (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return static_cast<int32_t>(v);
}

void EnsureWindow() {
  if (!parWindow) parWindow = std::make_unique<ParEntry[]>(kParWindowEntries);
}

void AssignPar(char base) {
  currentBase = base;
  std::string stem =
      base == 'A' ? framework::MittAllgPath + "MSG-ALLG" : framework::MittPersPath + "MSG-PERS";
  parName = stem + ".PAR";
  datName = stem + ".DAT";
}

ParEntry* ParInWindow(uint16_t n) {
  if (n >= windowFirst && n <= windowLast) return &parWindow[n - windowFirst];
  return nullptr;
}

// Reads up to a window of entries starting at file position currentRec - 1,
// none beyond the index as it was opened. False at its end.
bool RefillWindow() {
  int64_t wanted = static_cast<int64_t>(currentRec) - 1;
  if (parFile.Position() != wanted) diag::IoCheck(parFile.Seek(wanted));
  if (wanted >= parCount) return false;
  const auto count = static_cast<size_t>(std::min<int64_t>(kParWindowEntries, parCount - wanted));
  size_t got = 0;
  diag::IoCheck(parFile.ReadUpTo(windowBytes, count, got));
  if (got == 0) return false;
  windowFilePos = wanted;
  for (size_t i = 0; i < got; ++i)
    DecodeParEntryInto(windowBytes + i * kParEntrySize, parWindow[i]);
  windowFirst = parWindow[0].RecNo;
  windowLast = static_cast<uint16_t>(windowFirst + got - 1);
  return true;
}

// Texts are read in place when the start of the data file can be mapped
// and lies in the page cache; a file that must come from the disk is read
// (its read-ahead is faster than faults on a view). The view is made when
// it is first asked for, so a walk whose texts are all read ahead makes
// none.
void OpenView() {
  viewTried = true;
  textView.unmappedStep = -1;
  viewUsable = datFile.SizeInBytes() > 0 && textView.mapped.Map(datFile, 0, kViewBytes);
}

// One text read in place, then the first byte of the page behind the
// text's last page: a page still in the file after the read shows that the
// whole text was in it during the read.
struct InPlace {
  TextSpan text;
  const volatile unsigned char* probe;
  TextReader read;
  void* context;
};

void ReadProbed(void* p) {
  const InPlace& in = *static_cast<const InPlace*>(p);
  in.read(in.text, in.context);
  (void)*in.probe;
}

// The start of the page after the one that holds the byte at (at >= 0):
// where a read in place probes that a text's last page is whole.
int64_t PageAfter(int64_t at, int64_t page) { return at / page * page + page; }

// Places the text of length bytes at pos in view (in.text, in.probe),
// mapping the viewBytes from the text's step of a file of fileSize bytes
// where the view does not hold it. False where the text is to be read: in
// the file's last page (the bytes behind its end read as zeros and tell
// nothing of its size), reaching beyond the span, or in a span not wholly
// in the page cache (tried again in the next span).
bool PlaceText(TextView& view, int64_t fileSize, size_t viewBytes, int64_t pos, size_t length,
               InPlace& in) {
  const auto page = static_cast<int64_t>(platform::PageBytes());
  const int64_t probe = PageAfter(pos + static_cast<int64_t>(length) - 1, page);
  if (probe >= fileSize) return false;
  platform::MappedView& mapped = view.mapped;
  const auto span = static_cast<size_t>(probe + 1 - pos);
  if (!mapped.Holds(pos, span)) {
    const int64_t start = pos - pos % kViewStep;
    if (pos - start + static_cast<int64_t>(span) > static_cast<int64_t>(viewBytes)) return false;
    if (start == view.unmappedStep || !mapped.Map(datFile, fileSize, start, viewBytes) ||
        !mapped.Holds(pos, span)) {
      view.unmappedStep = start;
      mapped.Unmap();
      return false;
    }
  }
  in.text = {mapped.At(pos), mapped.At(pos) + length};
  in.probe = mapped.At(probe);
  return true;
}

// The texts of the walk's next entries are asked into the cache while this
// one is read: their first lines and the pages behind them, once well
// ahead and once again shortly before their turn (an early ask alone
// leaves a part of the misses). Inlined where it is called: the compiler
// takes a function whose only effects are prefetches for one without
// effects and drops the calls to it.
constexpr int64_t kPrefetchFar = 8;
constexpr int64_t kPrefetchNear = 2;
constexpr int64_t kCacheLine = 64;

[[gnu::always_inline]] inline void PrefetchEntry(int64_t index, int64_t page) {
  if (index > windowLast - windowFirst) return;
  const ParEntry& e = parWindow[static_cast<size_t>(index)];
  const int64_t len = std::min<int64_t>(e.DataLen, kTextLimit);
  const platform::MappedView& mapped = textView.mapped;
  if (len == 0 || !mapped.Holds(e.DataPos, static_cast<size_t>(len))) return;
  __builtin_prefetch(mapped.At(e.DataPos));
  __builtin_prefetch(mapped.At(e.DataPos) + kCacheLine);
  const int64_t probe = PageAfter(e.DataPos + len - 1, page);
  if (mapped.Holds(probe, 1)) __builtin_prefetch(mapped.At(probe));
}

[[gnu::always_inline]] inline void PrefetchAhead(const ParEntry* entry, int64_t page) {
  const int64_t at = ParPosition(entry);
  if (at < 0) return;
  PrefetchEntry(at - windowFilePos + kPrefetchFar, page);
  PrefetchEntry(at - windowFilePos + kPrefetchNear, page);
}

[[noreturn]] void ShortText(int error) {
  platform::RecordFileError(error, datFile.FullPath());
  diag::IoCheck(error);
  __builtin_unreachable();
}

// Limits the entry's length to the text buffer's and stores it back; the
// text must lie wholly within the data file (else error 100). A text beyond
// its size as last seen is checked against the file as it is now: the
// mailbox writes a text before the entry that names it. A text of length 0
// needs no byte of the file.
size_t CheckedLength(ParEntry& entry) {
  if (entry.DataLen > kTextLimit) entry.DataLen = static_cast<uint16_t>(kTextLimit);
  if (entry.DataLen == 0) return 0;
  if (entry.DataPos < 0) ShortText(platform::kReadFault);
  const int64_t end = static_cast<int64_t>(entry.DataPos) + entry.DataLen;
  if (end > datFile.SizeInBytes()) {
    diag::IoCheck(datFile.UpdateSize());
    if (end > datFile.SizeInBytes()) ShortText(platform::kReadFault);
  }
  return entry.DataLen;
}

// The text of the entry, read into textBuffer. Bytes that are no longer in
// the file (it shrank since it was opened) are a short read, as if the text
// had been short from the start.
const unsigned char* LocateText(ParEntry& entry) {
  const size_t length = CheckedLength(entry);
  if (length == 0) return textBuffer;
  diag::IoCheck(datFile.Seek(entry.DataPos));
  diag::IoCheck(datFile.Read(textBuffer, length));
  return textBuffer;
}

// The index and data file just opened: the walk stands before the first
// entry, with the sizes as opened.
void TakeOpenedSizes() {
  windowFirst = 1;
  windowLast = 0;
  viewTried = false;
  datOpenedSize = datFile.SizeInBytes();
  parCount = parFile.SizeInRecords();
}

ParEntry* FirstFromDay(int32_t day) {
  currentRec = 0;
  ParEntry* entry = NextPar();
  // A window start before the first day: every entry qualifies.
  if (day < 0) return entry;
  while (entry && !(entry->ExchDay >= 0 && entry->ExchDay >= day)) entry = NextPar();
  return entry;
}

ParEntry* ByRecordNumber(int32_t value) {
  if (value < 0 || value > kLastRecNo) return nullptr;
  currentRec = static_cast<uint16_t>(value);
  if (ParEntry* e = ParInWindow(currentRec)) return e;
  if (value > parCount) {
    diag::IoCheck(parFile.Seek(parCount));
    return nullptr;
  }
  diag::IoCheck(parFile.Seek(value - 1));
  unsigned char bytes[kParEntrySize];
  diag::IoCheck(parFile.Read(bytes, 1));
  singleRec = DecodeParEntry(bytes);
  return &singleRec;
}

void ExitStep() {
  framework::ReinstateExitStep(savedExitStep);
  ClosePar();
  CloseUL();
  parWindow.reset();
}

}  // namespace

// Field by field where the entry is kept: an entry made in a temporary and
// copied costs a stalled load of the bytes just stored, per entry.
void DecodeParEntryInto(const unsigned char* b, ParEntry& e) {
  e.State = static_cast<char>(b[0]);
  e.RecNo = Get16(b + 1);
  e.MsgNo = Get16(b + 3);
  e.Origin = static_cast<char>(b[5]);
  e.UserNo = GetSigned16(b + 11);
  e.ExchDay = GetSigned16(b + 13);
  e.ExchMinute = GetSigned16(b + 15);
  e.DataPos = GetSigned32(b + 17);
  e.DataLen = Get16(b + 21);
  e.ArrivalState = static_cast<char>(b[71]);
  e.ArrivalDay = GetSigned16(b + 72);
  e.ArrivalMinute = GetSigned16(b + 74);
}

ParEntry DecodeParEntry(const unsigned char* b) {
  ParEntry e;
  DecodeParEntryInto(b, e);
  return e;
}

void Start() {
  framework::RegisterModule("v7disk");
  framework::RegisterFile(parFile, false);
  framework::RegisterFile(datFile, false);
  framework::RegisterFile(userFile, false);
  savedExitStep = framework::InstallExitStep(&ExitStep);
  EnsureWindow();
  currentBase = kNoBase;
}

void ClosePar() {
  if (currentBase == kNoBase) return;
  textView.mapped.Unmap();
  viewUsable = false;
  viewTried = false;
  datFile.Close();
  parFile.Close();
  parCount = 0;
  datOpenedSize = 0;
  currentBase = kNoBase;
}

void ResPar(char base) {
  v7video::PushStatusText(std::string("ResPar-") + base);
  EnsureWindow();
  if (base == currentBase && parFile.IsOpen()) {
    diag::IoCheck(parFile.Seek(0));
  } else {
    ClosePar();
    AssignPar(base);
    diag::IoCheck(parFile.Open(parName, kParEntrySize, true));
    diag::IoCheck(datFile.Open(datName, 1, true));
    TakeOpenedSizes();
    // Record numbers are 16 bits wide: more entries cannot be addressed.
    if (parCount > kLastRecNo) diag::EndRunWithError(kTooManyMessages);
  }
  currentRec = 0;
  v7video::PopStatusText();
}

bool OpenParAhead(char base) {
  if (base == currentBase && parFile.IsOpen()) return true;
  const platform::FileErrorInfo before = platform::LastFileError();
  ClosePar();
  AssignPar(base);
  if (parFile.Open(parName, kParEntrySize, true) == 0 && datFile.Open(datName, 1, true) == 0) {
    TakeOpenedSizes();
    if (parCount <= kLastRecNo) {
      currentRec = 0;
      return true;
    }
  }
  ClosePar();
  platform::RestoreFileError(before);
  return false;
}

ParEntry* GetParDir(char base, char mode, int32_t value) {
  v7video::PushStatusText(std::string("GetParDir-") + mode);
  if (base != 'A' && base != 'P') diag::EndRunWithError(201);
  if (value == 0) {
    v7video::PopStatusText();
    return nullptr;
  }
  ResPar(base);
  // The walk goes on from the position it reached. With a sound index that
  // is the entry's RecNo; a damaged RecNo must not send it back over entries
  // it has already handed out.
  ParEntry* result = mode == 'D' ? FirstFromDay(value) : ByRecordNumber(value);
  v7video::PopStatusText();
  return result;
}

ParEntry* NextPar() {
  if (!parFile.IsOpen() || !parWindow) return nullptr;
  // Record numbers are 16 bits wide: an index cannot go on beyond the last.
  if (currentRec == kLastRecNo) return nullptr;
  ++currentRec;
  if (ParEntry* e = ParInWindow(currentRec)) return e;
  if (!RefillWindow()) return nullptr;
  return ParInWindow(currentRec);
}

bool ParValid(const ParEntry* entry) { return entry != nullptr && entry->State != 'X'; }

const unsigned char* GetData(ParEntry* entry) {
  v7video::PushStatusText("GetData");
  LocateText(*entry);
  textBuffer[entry->DataLen] = kEndMark;
  v7video::PopStatusText();
  return textBuffer;
}

TextSpan GetText(ParEntry* entry) {
  v7video::PushStatusText("GetData");
  const unsigned char* text = LocateText(*entry);
  v7video::PopStatusText();
  return {text, text + entry->DataLen};
}

bool ReadTextInPlace(ParEntry* entry, TextReader read, void* context) {
  if (!viewTried) OpenView();
  if (!viewUsable) return false;
  const size_t length = CheckedLength(*entry);
  if (length == 0) return false;
  InPlace in{{}, nullptr, read, context};
  if (!PlaceText(textView, datFile.SizeInBytes(), kViewBytes, entry->DataPos, length, in))
    return false;
  PrefetchAhead(entry, static_cast<int64_t>(platform::PageBytes()));
  return textView.mapped.Read(ReadProbed, &in);
}

bool TextsInPlace() {
  if (!viewTried) OpenView();
  return viewUsable;
}

size_t CheckText(ParEntry* entry) {
  v7video::PushStatusText("GetData");
  const size_t length = CheckedLength(*entry);
  v7video::PopStatusText();
  return length;
}

int64_t ParPosition(const ParEntry* entry) {
  if (!parWindow || windowLast < windowFirst || entry < parWindow.get() ||
      entry - parWindow.get() > windowLast - windowFirst)
    return -1;
  return windowFilePos + (entry - parWindow.get());
}

int64_t ParCount() { return parFile.IsOpen() ? parCount : 0; }

size_t ReadParEntriesAt(int64_t pos, size_t count, ParEntry* out) {
  unsigned char bytes[kParWindowEntries * kParEntrySize];
  if (pos < 0 || pos >= parCount) return 0;
  count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), parCount - pos));
  size_t done = 0;
  while (done < count) {
    const size_t want = std::min(count - done, kParWindowEntries);
    size_t got = 0;
    if (parFile.ReadBytesAt((pos + static_cast<int64_t>(done)) * kParEntrySize, bytes,
                            want * kParEntrySize, got) != 0)
      break;
    const size_t whole = got / kParEntrySize;
    for (size_t i = 0; i < whole; ++i) DecodeParEntryInto(bytes + i * kParEntrySize, out[done + i]);
    done += whole;
    if (whole < want) break;
  }
  return done;
}

size_t ReadDataAt(int64_t pos, unsigned char* dest, size_t bytes) {
  size_t got = 0;
  if (datFile.ReadBytesAt(pos, dest, bytes, got) != 0) return 0;
  return got;
}

struct AheadView::View : TextView {};

AheadView::AheadView() : view_(std::make_unique<View>()) {}

AheadView::~AheadView() = default;

// A thread ahead of the walk maps one large page's span of the file at a
// time (one fault maps it whole): the pages that the views of all threads
// hold are part of the process's resident set. A text that reaches beyond
// the span is read.
constexpr size_t kAheadViewBytes = kViewStep;

bool AheadView::Read(int64_t pos, size_t length, TextReader read, void* context) {
  if (length == 0 || pos < 0) return false;
  InPlace in{{}, nullptr, read, context};
  if (!PlaceText(*view_, datOpenedSize, kAheadViewBytes, pos, length, in)) return false;
  return view_->mapped.Read(ReadProbed, &in);
}

void AheadView::Prefetch(int64_t pos, size_t length) const {
  const platform::MappedView& mapped = view_->mapped;
  if (length == 0 || !mapped.Holds(pos, 2 * kCacheLine)) return;
  __builtin_prefetch(mapped.At(pos));
  __builtin_prefetch(mapped.At(pos) + kCacheLine);
  const auto page = static_cast<int64_t>(platform::PageBytes());
  const int64_t probe = PageAfter(pos + static_cast<int64_t>(length) - 1, page);
  if (mapped.Holds(probe, 1)) __builtin_prefetch(mapped.At(probe));
}

void ResUL() {
  v7video::PushStatusText("ResUL");
  CloseUL();
  diag::IoCheck(userFile.Open(framework::UserPath + "VUSER.DAT", kUserRecordSize, true));
  v7video::PopStatusText();
}

const unsigned char* NextUL() {
  if (!userFile.IsOpen()) return nullptr;
  if (userBlockNext >= userBlockCount) {
    if (userFile.AtEnd()) return nullptr;
    userBlock.resize(kUserBlockRecords * kUserRecordSize);
    size_t got = 0;
    diag::IoCheck(userFile.ReadUpTo(userBlock.data(), kUserBlockRecords, got));
    userBlockCount = got;
    userBlockNext = 0;
    if (got == 0) return nullptr;
  }
  return userBlock.data() + kUserRecordSize * userBlockNext++;
}

void CloseUL() {
  userFile.Close();
  userBlockCount = 0;
  userBlockNext = 0;
}

void UsrInit() {
  ResUL();
  conout::WriteStatus("UsrInit ");
  conout::Flush();
  userEligible.clear();
  uint32_t n = 0;
  while (const unsigned char* record = NextUL()) {
    ++n;
    if (n % 8 == 0) conout::ShowCounter(n);
    userEligible.push_back(record[kUserStatusOffset] != 'P');
  }
  conout::EndCounter(n);
}

bool UserEligible(int32_t n) {
  if (n < 1 || static_cast<size_t>(n) > userEligible.size()) return false;
  return userEligible[static_cast<size_t>(n) - 1];
}

}  // namespace v7disk
