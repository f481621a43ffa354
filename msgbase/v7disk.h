// Module v7disk: the message bases (".PAR" index, ".DAT" texts) and the
// user list VUSER.DAT.
#pragma once

#include <cstddef>
#include <cstdint>

namespace v7disk {

// One index entry, decoded field by field from its 80 little-endian bytes.
struct ParEntry {
  char State = 0;           // 'X': deleted
  uint16_t RecNo = 0;
  uint16_t MsgNo = 0;
  char Origin = 0;
  int16_t UserNo = 0;
  int16_t ExchDay = 0;
  int16_t ExchMinute = 0;
  int32_t DataPos = 0;
  uint16_t DataLen = 0;
  char ArrivalState = 0;    // 'A': arrival in the target box known
  int16_t ArrivalDay = 0;
  int16_t ArrivalMinute = 0;
};

constexpr size_t kParEntrySize = 80;
constexpr size_t kParWindowEntries = 64;
constexpr size_t kTextLimit = 16383;
constexpr size_t kUserRecordSize = 1024;
constexpr size_t kUserStatusOffset = 45;
constexpr unsigned char kEndMark = 26;

ParEntry DecodeParEntry(const unsigned char* bytes);

void Start();

void ResPar(char base);
// Mode 'D': the first entry whose ExchDay is at least value; other modes:
// the entry with record number value. Value 0 gives none. nullptr = none.
ParEntry* GetParDir(char base, char mode, int32_t value);
ParEntry* NextPar();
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

void ResUL();
// The next user record (1024 bytes), or nullptr at the end of the list.
const unsigned char* NextUL();
void CloseUL();
void UsrInit();
// True when user record n (counted from 1) exists and is not marked "P".
bool UserEligible(int32_t n);

}  // namespace v7disk
