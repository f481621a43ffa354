// Exchange-log scanner.
//
// A selected line (columns counted from 1):
//   10 "S", 11-15 message number, 17-24 box name (blank padded),
//   26 "A", 28-35 date dd.mm.yy, 37-41 time hh:mm, 46 "#";
// the line is at least 50 characters long.
#include "msgbase/netlog.h"

#include <limits>

#include "framework/paths.h"
#include "platform/files.h"
#include "runtime/runtime.h"
#include "util/conout.h"
#include "util/datetime.h"
#include "util/text.h"

namespace korval {
namespace {

constexpr size_t kMinSelectedLength = 50;
constexpr int32_t kNoRecord = -1;
constexpr size_t kMsgNoSlots = 65536;

// The module's state: the arrivals read from the exchange log, and the
// index of the first record per message number, kNoRecord when none (the
// same answer as walking the records in file order, without the walk).
struct NetLogState {
  std::vector<LogArrival> arrivals;
  std::vector<int32_t> firstRecord;
};
NetLogState netLog;

// The text of columns first..last (counted from 1); the line is long enough.
std::string_view Columns(std::string_view line, size_t first, size_t last) {
  return line.substr(first - 1, last - first + 1);
}

char Column(std::string_view line, size_t col) { return line[col - 1]; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Paths that differ in ASCII case only name one directory (lookups ignore it too).
bool SamePathText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

void ApplyLogPathRule() {
  if (SamePathText(framework::LogPath, framework::VolpPath))
    framework::LogPath = framework::VolpNetPath;
}

void AddRecord(const LogArrival& record) {
  if (netLog.firstRecord[record.MsgNo] == kNoRecord)
    netLog.firstRecord[record.MsgNo] = static_cast<int32_t>(netLog.arrivals.size());
  netLog.arrivals.push_back(record);
}

void ScanFile(const std::string& path, const std::string& ownBoxName, uint16_t& lineCounter) {
  platform::TextReader reader;
  diag::IoCheck(reader.Open(path, kLogReadBuffer));
  std::string line;
  for (;;) {
    bool atEnd = false;
    diag::IoCheck(reader.ReadLine(line, kLogLineCapacity, atEnd));
    if (atEnd) break;
    ++lineCounter;
    if (lineCounter % 128 == 0) conout::ShowCounter(lineCounter);
    LogArrival record;
    if (SelectLogLine(line, ownBoxName, record)) AddRecord(record);
  }
  reader.Close();
}

}  // namespace

bool SelectLogLine(std::string_view line, const std::string& ownBoxName, LogArrival& record) {
  if (line.size() < kMinSelectedLength) return false;
  if (Column(line, 10) != 'S' || Column(line, 26) != 'A' || Column(line, 46) != '#') return false;
  if (text::TrimRight(Columns(line, 17, 24)) != ownBoxName) return false;

  int32_t number = 0;
  if (!text::ReadNumber(Columns(line, 11, 15), number)) number = 0;
  if (number < 0 || number > std::numeric_limits<uint16_t>::max()) return false;

  record.MsgNo = static_cast<uint16_t>(number);
  record.ArrivalDay = v7time::ParseDateText(Columns(line, 28, 35));
  record.ArrivalMinute = v7time::ParseTimeText(Columns(line, 37, 41));
  return true;
}

std::vector<std::string> LogFileNames() {
  std::vector<std::string> names{"VOLPNET.LOG"};
  for (int day = 1; day <= 7; ++day) names.push_back("VNLOG." + v7time::WeekdayAbbrev(day));
  return names;
}

void NetLogInit() {
  conout::WriteStatus("NetLogInit ");
  conout::Flush();
  netLog.arrivals.clear();
  netLog.firstRecord.assign(kMsgNoSlots, kNoRecord);
  uint16_t lineCounter = 0;
  ApplyLogPathRule();
  const std::string& ownBoxName = framework::OwnBoxName();
  for (const std::string& name : LogFileNames())
    ScanFile(framework::LogPath + name, ownBoxName, lineCounter);
  conout::EndCounter(lineCounter);
}

void MatchLogArrival(v7disk::ParEntry& entry) {
  if (netLog.firstRecord.empty()) return;
  const int32_t index = netLog.firstRecord[entry.MsgNo];
  if (index == kNoRecord) return;
  const LogArrival& record = netLog.arrivals[static_cast<size_t>(index)];
  entry.ArrivalState = 'A';
  entry.ArrivalDay = record.ArrivalDay;
  entry.ArrivalMinute = record.ArrivalMinute;
}

void NetLogRelease() {
  std::vector<LogArrival>().swap(netLog.arrivals);
  std::vector<int32_t>().swap(netLog.firstRecord);
}

const std::vector<LogArrival>& LogArrivals() { return netLog.arrivals; }

size_t LogArrivalCount() { return netLog.arrivals.size(); }

}  // namespace korval
