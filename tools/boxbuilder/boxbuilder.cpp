// Writing a box installation: configuration, VOLPVAR.DAT, user and group
// lists, both message bases and the exchange log.
#include "tools/boxbuilder/boxbuilder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace boxbuilder {

namespace {

// Entry m - 1 holds the days before month m in a year without 29 February, so entry m is also the
// last day of month m; DateOf searches the table by that second reading.
constexpr int kCumulativeDays[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr size_t kParEntrySize = 80;
constexpr size_t kUserRecordSize = 1024;
constexpr size_t kUserStatusOffset = 45;
constexpr size_t kGroupRecordSize = 512;
constexpr size_t kGroupNameOffset = 464;
// The count byte at 464 and 40 characters end at offset 504, short of the number stored at 507.
constexpr size_t kGroupNameCapacity = 40;
constexpr size_t kVolpVarSize = 100;
// Characters start at offset 64, so 36 of them end exactly at the end of the 100-byte record.
constexpr size_t kBoxNameCapacity = 36;

// Plain division by four is enough: 2000 was a leap year, and int16_t day numbers counted from
// 1978 end in 2067, before 2100.
bool IsLeap(int year) { return year % 4 == 0; }
int YearLength(int year) { return IsLeap(year) ? 366 : 365; }

// Low byte first, whatever the byte order of the host. The caller must have sized rec already,
// since operator[] does not grow it.
void Put16(std::string& rec, size_t offset, uint16_t v) {
  rec[offset] = static_cast<char>(v & 0xFF);
  rec[offset + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string& rec, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) rec[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Replaces an existing file. Empty bytes still create a file of length zero, which WriteBox uses
// for logs without lines. The directory must exist.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + path.string());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string VolpVarBytes(const Box& box) {
  std::string rec(kVolpVarSize, '\0');
  rec[62] = box.ownBoxMark;
  size_t n = std::min(box.ownBoxName.size(), kBoxNameCapacity);
  rec[63] = static_cast<char>(n);
  // Replacing n characters with n characters keeps the record length, so the fixed offsets stay
  // valid.
  rec.replace(64, n, box.ownBoxName.substr(0, n));
  return rec;
}

std::string UserListBytes(const Box& box) {
  std::string bytes;
  bytes.reserve(box.userStatus.size() * kUserRecordSize);
  for (size_t i = 0; i < box.userStatus.size(); ++i) {
    std::string rec(kUserRecordSize, '\0');
    // A counted user name at the record's start, as the box keeps it.
    std::string name = "User " + std::to_string(i + 1);
    rec[0] = static_cast<char>(name.size());
    rec.replace(1, name.size(), name);
    // The name written above ends well before this offset, so the two never overlap.
    rec[kUserStatusOffset] = box.userStatus[i];
    bytes += rec;
  }
  return bytes;
}

std::string GroupListBytes(const Box& box) {
  std::string bytes;
  for (size_t i = 0; i < box.groups.size(); ++i) {
    std::string rec(kGroupRecordSize, '\0');
    size_t n = std::min(box.groups[i].size(), kGroupNameCapacity);
    rec[kGroupNameOffset] = static_cast<char>(n);
    rec.replace(kGroupNameOffset + 1, n, box.groups[i].substr(0, n));
    // The group's number, counted from 1, wraps at 512: the 512th group stores 0 and the 513th
    // stores 1.
    Put16(rec, 507, static_cast<uint16_t>((i + 1) % 512));
    bytes += rec;
  }
  return bytes;
}

// Writes one base: the index entries and the texts concatenated in order.
void WriteBase(const std::vector<Entry>& entries, const std::filesystem::path& stem) {
  std::string index, data;
  index.reserve(entries.size() * kParEntrySize);
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    // Taken before the text is appended, so it is the text's start: after a first text of 30 bytes
    // the second entry gets 30.
    int32_t pos = static_cast<int32_t>(data.size());
    // The optional fields change only what the index claims. The entry keeps its place in the
    // index and its text is still appended, so a test can describe an inconsistent base.
    uint16_t recNo = e.recNo.value_or(static_cast<uint16_t>(i + 1));
    int32_t dataPos = e.dataPos.value_or(pos);
    uint16_t dataLen = e.dataLen.value_or(static_cast<uint16_t>(e.text.size()));
    index += EncodeEntry(e, recNo, dataPos, dataLen);
    data += e.text;
  }
  WriteBytes(stem.string() + ".PAR", index);
  WriteBytes(stem.string() + ".DAT", data);
}

std::string LogFileBytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

}  // namespace

// Day 1 is 1 January 1978. For 15.03.2024 the 46 full years give 16801, then 15 + 59 for the date
// and 1 for the leap day make 16876.
int16_t DayNumberOf(int year, int month, int day) {
  int n = day;
  for (int y = 1978; y < year; ++y) n += YearLength(y);
  if (month >= 1 && month <= 12) n += kCumulativeDays[month - 1];
  if (IsLeap(year) && month > 2) n += 1;
  return static_cast<int16_t>(n);
}

// The inverse of DayNumberOf from day 1 on; smaller numbers are treated as day 1.
void DateOf(int16_t dayNumber, int& year, int& month, int& day) {
  int n = dayNumber < 1 ? 1 : dayNumber;
  year = 1978;
  while (n > YearLength(year)) {
    n -= YearLength(year);
    ++year;
  }
  bool leap = IsLeap(year);
  // Day 60 of a leap year has no place in the table, so it is answered here; later days move down
  // by one to fit it. Day 75 of 2024 becomes 74, and 74 - 59 gives 15 March.
  if (leap && n == 60) {
    month = 2;
    day = 29;
    return;
  }
  if (leap && n > 60) --n;
  month = 1;
  while (month < 12 && kCumulativeDays[month] < n) ++month;
  day = n - kCumulativeDays[month - 1];
}

std::string DateText(int16_t dayNumber) {
  int y, m, d;
  DateOf(dayNumber, y, m, d);
  char buf[16];
  // Two digits per field keep the text at eight characters, the width ArrivalLogLine reserves for
  // it.
  std::snprintf(buf, sizeof buf, "%02d.%02d.%02d", d % 100, m % 100, y % 100);
  return buf;
}

std::string TimeText(int minute) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", (minute / 60) % 100, minute % 60);
  return buf;
}

std::string WeekdayText(int16_t dayNumber) {
  static const char* const kNames[7] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  // Day 1 was a Sunday. The second modulo is needed because C++ remainders can be negative: day 0
  // gives -1, then 6, "Sa".
  int k = ((dayNumber - 1) % 7 + 7) % 7;
  return kNames[k];
}

// Sets dayNumber only on success.
bool ParseDate(const std::string& text, int16_t& dayNumber) {
  int d, m, y;
  char tail;
  // A result of 3 means that nothing followed the year. "1.2.2024" also has eight characters, but
  // %c picks up the 2 after "20" and the result is 4.
  if (text.size() != 8 || std::sscanf(text.c_str(), "%2d.%2d.%2d%c", &d, &m, &y, &tail) != 3)
    return false;
  if (d < 1 || d > 31 || m < 1 || m > 12) return false;
  int year;
  // Two-digit years from 80 are 19yy and those up to 67 are 20yy; 68 to 79 are refused.
  if (y >= 80)
    year = 1900 + y;
  else if (y <= 67)
    year = 2000 + y;
  else
    return false;
  dayNumber = DayNumberOf(year, m, d);
  return true;
}

bool ParseTime(const std::string& text, int& minute) {
  int h, m;
  char tail;
  // As in ParseDate, the extra %c detects trailing characters; minute is left alone on failure.
  if (text.size() != 5 || std::sscanf(text.c_str(), "%2d:%2d%c", &h, &m, &tail) != 2) return false;
  if (h < 0 || h > 23 || m < 0 || m > 59) return false;
  minute = h * 60 + m;
  return true;
}

// Uses the recNo, dataPos and dataLen passed in, which WriteBase has already resolved, not the
// optional fields of e. Bytes not set here stay zero.
std::string EncodeEntry(const Entry& e, uint16_t recNo, int32_t dataPos, uint16_t dataLen) {
  std::string rec(kParEntrySize, '\0');
  rec[0] = e.state;
  Put16(rec, 1, recNo);
  Put16(rec, 3, e.msgNo);
  rec[5] = e.origin;
  Put16(rec, 11, static_cast<uint16_t>(e.userNo));
  // The cast keeps the bit pattern of a negative day: -5 is stored as FB FF.
  Put16(rec, 13, static_cast<uint16_t>(e.exchDay));
  Put16(rec, 15, static_cast<uint16_t>(e.exchMinute));
  Put32(rec, 17, static_cast<uint32_t>(dataPos));
  Put16(rec, 21, dataLen);
  rec[71] = e.arrivalState;
  Put16(rec, 72, static_cast<uint16_t>(e.arrivalDay));
  Put16(rec, 74, static_cast<uint16_t>(e.arrivalMinute));
  return rec;
}

const std::vector<std::string>& LogFileNames() {
  static const std::vector<std::string> kNames = {"VOLPNET.LOG", "VNLOG.So", "VNLOG.Mo",
                                                  "VNLOG.Di",    "VNLOG.Mi", "VNLOG.Do",
                                                  "VNLOG.Fr",    "VNLOG.Sa"};
  return kNames;
}

std::string MessageText(const std::string& von, int16_t writtenDay, int writtenMinute,
                        const std::string& body) {
  // Gives, for example, "VON: Hans Muster @ XY (Fr, 15.03.24 10:00)". Lines end in a bare CR,
  // unlike the CR LF of the logs.
  std::string text = "VON: " + von + " (" + WeekdayText(writtenDay) + ", " + DateText(writtenDay) +
                     " " + TimeText(writtenMinute) + ")\r";
  text += "AN: ALLE\r";
  text += "\r";
  text += body + "\r";
  return text;
}

std::string ArrivalLogLine(uint16_t msgNo, const std::string& boxName, int16_t day, int minute) {
  // Columns: 1-8 the time the link wrote the line, 10 "S", 11-15 number,
  // 17-24 box, 26 "A", 28-35 date, 37-41 time, 46 "#".
  std::string line(54, ' ');
  // Indexes are one less than the columns listed above. Each replacement has the same length as
  // what it replaces, so later columns do not shift.
  line.replace(0, 8, TimeText(minute) + ":00");
  line[9] = 'S';
  char num[8];
  std::snprintf(num, sizeof num, "%5u", static_cast<unsigned>(msgNo));
  line.replace(10, 5, num);
  // Cut to eight characters to stay clear of the "A" in column 26.
  std::string box = boxName.substr(0, 8);
  line.replace(16, box.size(), box);
  line[25] = 'A';
  line.replace(27, 8, DateText(day));
  line.replace(36, 5, TimeText(minute));
  line[45] = '#';
  line.replace(47, 7, "Ankunft");
  return line;
}

void WriteBox(const Box& box, const std::string& dir) {
  namespace fs = std::filesystem;
  // The path is written into the configuration, so it must not depend on the reader's working
  // directory.
  fs::path root = fs::absolute(dir);
  fs::path volp = root / "VOLP";
  fs::path net = volp / "NET";
  // Also creates the parent directories, and has to come before the first write.
  fs::create_directories(net);

  std::string cfg = "VolpPath := '" + volp.string() + "/'\r\n";
  for (const auto& line : box.configLines) cfg += line + "\r\n";
  WriteBytes(root / "korval.cfg", cfg);

  WriteBytes(volp / "VOLPVAR.DAT", VolpVarBytes(box));
  WriteBytes(volp / "VUSER.DAT", UserListBytes(box));
  if (!box.groups.empty()) WriteBytes(volp / "VGRUPPEN.DAT", GroupListBytes(box));
  WriteBase(box.publicBase, volp / "MSG-ALLG");
  WriteBase(box.personalBase, volp / "MSG-PERS");

  // Every standard log is created, empty if the box has no lines for it.
  for (const auto& name : LogFileNames()) {
    auto it = box.logs.find(name);
    WriteBytes(net / name, it == box.logs.end() ? std::string() : LogFileBytes(it->second));
  }
  // Logs under other names are written too; the standard ones are already done.
  for (const auto& [name, lines] : box.logs) {
    bool known = false;
    for (const auto& n : LogFileNames()) known = known || n == name;
    if (!known) WriteBytes(net / name, LogFileBytes(lines));
  }
}

}  // namespace boxbuilder
