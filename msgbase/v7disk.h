// Module v7disk: the message bases (".PAR" index, ".DAT" texts) and the
// user list VUSER.DAT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace v7disk {

// One index entry, decoded field by field from its 80 little-endian bytes.
// The walk relies on the entry at file position k (from 1) having RecNo k
// and on ExchDay not decreasing from one entry to the next.
struct ParEntry {
  char State = 0;             // 'X': deleted; anything else: a valid entry
  uint16_t RecNo = 0;         // the entry's own record number, 1 for the first
  uint16_t MsgNo = 0;         // message number: the listings' "Id", the exchange log's key
  char Origin = 0;            // the own box's mark for a message written here
  int16_t UserNo = 0;         // written here: the author's user record (from 1); <= 0: none
  int16_t ExchDay = 0;        // day number of the exchange
  int16_t ExchMinute = 0;     // minute of day of the exchange
  int32_t DataPos = 0;        // byte position of the text in the .DAT file
  uint16_t DataLen = 0;       // length of the text in bytes
  char ArrivalState = 0;      // 'A': arrival in the target box known
  int16_t ArrivalDay = 0;     // day number of the arrival in the target box
  int16_t ArrivalMinute = 0;  // minute of day of that arrival
};

constexpr size_t kParEntrySize = 80;
constexpr size_t kParWindowEntries = 64;
constexpr size_t kTextLimit = 16383;
constexpr size_t kUserRecordSize = 1024;
constexpr size_t kUserStatusOffset = 45;
constexpr unsigned char kEndMark = 26;

ParEntry DecodeParEntry(const unsigned char* bytes);
// The same into e, field by field (a walk's window decodes in place).
void DecodeParEntryInto(const unsigned char* bytes, ParEntry& e);

// The module start: registers the three files, installs the exit step that
// closes them, allocates the walk's window; no base is open afterwards.
void Start();

// The walk. Entries it hands out point into its 64-entry window (or, for
// one read by record number, a single buffer) and stay valid until the next
// call that refills it; changes to them stay in memory. A failed read ends
// the run with its I/O error number.

// Opens base 'A' (public, MittAllgPath MSG-ALLG) or any other letter
// (personal, MittPersPath MSG-PERS), or rewinds the index when that base is
// open already; the walk then stands before the first entry. The entries the
// index holds now are the ones the walk covers (appended ones wait for the
// next run); more than 65,535 end the run with error 94.
void ResPar(char base);
// ResPar for base ('A' or 'P', else error 201), then one entry or nullptr.
// Mode 'D': the first entry whose ExchDay is at least value (a negative
// value: the first entry), found by walking on with NextPar. Any other mode:
// the entry with record number value (nullptr beyond the index), from the
// window or read on its own; the walk goes on behind it.
// Value 0 gives nullptr at once, without opening the base.
ParEntry* GetParDir(char base, char mode, int32_t value);
// Opens base as ResPar does, ahead of the walk, so that the walk's
// read-ahead can start before the run's other work (the exchange log's
// scan): nothing is shown or recorded, and a base that does not open so (a
// file missing, locked or unreadable, more than 65,535 entries) stays closed
// for ResPar to report in its turn. ResPar then rewinds it: the entries the
// index holds now are the ones the walk covers. False: no base is open.
bool OpenParAhead(char base);
// The entry after the one the walk stands on; nullptr at the end of the
// index as ResPar found it, after record number 65,535, or with no base open.
ParEntry* NextPar();
// True for an entry that is there and not deleted ('X').
bool ParValid(const ParEntry* entry);
// The entry's text followed by the end mark 26 (valid until the next call).
const unsigned char* GetData(ParEntry* entry);

// A text where it lies, begin..end, with no end mark behind it.
struct TextSpan {
  const unsigned char* begin = nullptr;
  const unsigned char* end = nullptr;
};
// The entry's text as GetData reads it (DataLen limited to 16383 and stored
// back, error 100 when it does not lie wholly in the data file), handed out
// without a copy; valid until the next GetData, GetText or change of base.
TextSpan GetText(ParEntry* entry);
void ClosePar();

// The entry's text read where it lies in the data file, without a copy:
// read gets its bytes and runs while they are at hand. The length is
// limited and checked as by GetText. False when the text is not read so (no
// view of the data file, a text at the file's end or of length 0, or the
// mailbox cut the file below the text's end while it was read): the caller
// reads it with GetText, which gives what a read of it gives (error 100 for
// a text no longer wholly in the file). A true return means the text lay
// wholly in the file while read ran; after a false one, what read made of
// the bytes is to be dropped (read must take any bytes: those of a cut page
// read as zeros).
using TextReader = void (*)(TextSpan text, void* context);
bool ReadTextInPlace(ParEntry* entry, TextReader read, void* context);
// True when the open base's texts are read in place (the data file mapped).
bool TextsInPlace();

// GetText without the bytes: the length limited and stored back, error 100
// when the text does not lie wholly in the data file (a text beyond its size
// at the open is checked against the file as it is now).
size_t CheckText(ParEntry* entry);
// The file position (from 0) of an entry the walk handed out, or -1 when it
// is not one of the walk's window.
int64_t ParPosition(const ParEntry* entry);
// The number of whole entries in the open index as it was opened; the walk
// hands out none beyond them (an index of more than 65,535 entries ends the
// run in ResPar with error 94).
int64_t ParCount();

// Reads for threads that work ahead of the walk, safe from any thread while
// the base is open; they record no error and leave the walk's positions
// alone. Up to count entries from file position pos on, none beyond
// ParCount (fewer at the end or on a fault); up to bytes of the data file
// from pos on (0 on a fault).
size_t ReadParEntriesAt(int64_t pos, size_t count, ParEntry* out);
size_t ReadDataAt(int64_t pos, unsigned char* dest, size_t bytes);

// A view of the open base's data file for one thread that works ahead of
// the walk: texts read where they lie, as ReadTextInPlace reads them, but
// checked against the file's size as it was opened (no error is recorded,
// no size is taken again). Each thread has its own: a page that the
// mailbox cut under one view reads as zeros in that view only. Made and
// used on one thread while the base is open; it goes before the base
// changes or closes.
class AheadView {
 public:
  AheadView();
  ~AheadView();
  AheadView(const AheadView&) = delete;
  AheadView& operator=(const AheadView&) = delete;

  // Reads the length bytes at pos (a length already limited) in place.
  // False where ReadTextInPlace would be false, and for a text beyond the
  // file's size at the open: such a text is read by ReadDataAt.
  bool Read(int64_t pos, size_t length, TextReader read, void* context);
  // Asks the first lines of the length bytes at pos into the cache, and the
  // page behind their last page that Read probes, where the view holds them.
  void Prefetch(int64_t pos, size_t length) const;

 private:
  struct View;
  std::unique_ptr<View> view_;
};

void ResUL();
// The next user record (1024 bytes), or nullptr at the end of the list.
const unsigned char* NextUL();
void CloseUL();
void UsrInit();
// True when user record n (counted from 1) exists and is not marked "P".
bool UserEligible(int32_t n);

}  // namespace v7disk
