// Exchange-log scanner: the arrival records of the own box from VOLPNET.LOG
// and VNLOG.So .. VNLOG.Sa, matched to personal-message index entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/v7disk.h"

namespace korval {

struct LogArrival {
  uint16_t MsgNo = 0;
  int16_t ArrivalDay = 0;
  int16_t ArrivalMinute = 0;
};

// Lines of the log are read as texts of at most this many characters.
constexpr size_t kLogLineCapacity = 255;
constexpr size_t kLogReadBuffer = 16384;

// Tests one log line column by column. A selected line fills record and
// gives true. Columns 11-15 that are no whole number give message number 0;
// a number outside 0..65535 cannot be a message number: the line is not
// selected.
bool SelectLogLine(std::string_view line, const std::string& ownBoxName, LogArrival& record);

// Reads the eight log files in their fixed order into the arrival table,
// with progress on the console. A file that cannot be opened or read ends
// the run with its DOS error number.
void NetLogInit();

// Sets the entry's arrival from the first log record of its message number,
// if there is one (in memory only).
void MatchLogArrival(v7disk::ParEntry& entry);

// Gives the arrival table back.
void NetLogRelease();

// The records in file order, and their count.
const std::vector<LogArrival>& LogArrivals();
size_t LogArrivalCount();

// The log file names in reading order.
std::vector<std::string> LogFileNames();

}  // namespace korval
