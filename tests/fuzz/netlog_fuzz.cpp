// Exchange-log line reading, selection and the arrival table on any log
// text.
//
// Input: a buffer-size byte, a length byte and that many bytes of the own
// box name (stored in VOLPVAR.DAT as the box keeps it), then the log text.
// The text is read back with the text file reader at the chosen buffer size
// and compared with the line rules (LF, CR LF or lone CR end a line, 26
// ends the text, long lines are cut); every line is put through the
// selection, whose result is checked column by column; finally the whole
// scan runs on the text as VOLPNET.LOG and again as VNLOG.Sa, and the table
// must hold exactly the selected lines twice, the first copy winning.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "framework/paths.h"
#include "msgbase/netlog.h"
#include "msgbase/v7disk.h"
#include "platform/files.h"
#include "tests/fuzz/support/scratch.h"
#include "util/conout.h"
#include "util/text.h"

namespace {

constexpr size_t kVolpVarSize = 100;
constexpr size_t kNameOffset = 63;
constexpr size_t kNameMax = 36;
constexpr char kEndOfText = 26;

std::string scratch;  // ends with "/"

void Check(bool condition) {
  if (!condition) std::abort();
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr);
  Check(bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  Check(std::fclose(f) == 0);
}

// The lines of a text file as the box's text files are read.
std::vector<std::string> ExpectedLines(std::string_view text, size_t capacity) {
  std::vector<std::string> lines;
  std::string current;
  bool pending = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kEndOfText) break;
    if (c == '\n' || c == '\r') {
      lines.push_back(current);
      current.clear();
      pending = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    if (current.size() < capacity) current.push_back(c);
    pending = true;
  }
  if (pending) lines.push_back(current);
  return lines;
}

std::vector<std::string> ReaderLines(const std::string& path, size_t bufferSize, size_t capacity) {
  platform::TextReader reader;
  Check(reader.Open(path, bufferSize) == 0);
  std::vector<std::string> lines;
  for (;;) {
    std::string line;
    bool atEnd = false;
    Check(reader.ReadLine(line, capacity, atEnd) == 0);
    if (atEnd) break;
    Check(line.size() <= capacity);
    lines.push_back(line);
  }
  reader.Close();
  return lines;
}

// The selection's result against the columns of the line.
void CheckSelection(const std::string& line, const std::string& ownName, bool selected) {
  const bool columnsMatch = line.size() >= 50 && line[9] == 'S' && line[25] == 'A' &&
                            line[45] == '#' && text::TrimRight(line.substr(16, 8)) == ownName;
  if (selected) Check(columnsMatch);
  if (!columnsMatch) Check(!selected);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch = fuzzsupport::MakeScratchDir("korval-netlog-fuzz") + "/";
  // A LogPath other than VolpPath is read as it is.
  framework::VolpPath = scratch;
  framework::VolpNetPath = scratch;
  framework::LogPath = scratch + "LOG/";
  Check(mkdir(framework::LogPath.c_str(), 0700) == 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t bufferSize = data[0] < 128 ? 1 + data[0] % 64 : korval::kLogReadBuffer;
  const size_t nameLength = data[1];
  const size_t stored = std::min(nameLength, size - 2);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);

  std::string volpVar(kVolpVarSize, '\0');
  volpVar[62] = 'K';
  volpVar[kNameOffset] = static_cast<char>(nameLength);
  volpVar.replace(kNameOffset + 1, std::min(stored, kVolpVarSize - kNameOffset - 1),
                  rest.substr(0, std::min(stored, kVolpVarSize - kNameOffset - 1)));
  WriteWholeFile(scratch + "VOLPVAR.DAT", volpVar);
  framework::ReadVolpVar();
  const std::string ownName = framework::OwnBoxName();
  Check(ownName.size() <= kNameMax);

  const std::string_view text = rest.substr(stored);
  const std::vector<std::string> names = korval::LogFileNames();
  Check(names.size() == 8);
  for (const std::string& name : names)
    WriteWholeFile(framework::LogPath + name,
                   name == "VOLPNET.LOG" || name == "VNLOG.Sa" ? text : std::string_view());

  const std::vector<std::string> lines = ExpectedLines(text, korval::kLogLineCapacity);
  Check(ReaderLines(framework::LogPath + "VOLPNET.LOG", bufferSize, korval::kLogLineCapacity) ==
        lines);

  std::vector<korval::LogArrival> selected;
  for (const std::string& line : lines) {
    korval::LogArrival record;
    const bool ok = korval::SelectLogLine(line, ownName, record);
    CheckSelection(line, ownName, ok);
    if (ok) selected.push_back(record);
  }

  korval::NetLogInit();
  conout::Flush();
  const auto& table = korval::LogArrivals();
  Check(korval::LogArrivalCount() == 2 * selected.size() && table.size() == 2 * selected.size());
  for (size_t i = 0; i < selected.size(); ++i) {
    for (const korval::LogArrival& copy : {table[i], table[selected.size() + i]})
      Check(copy.MsgNo == selected[i].MsgNo && copy.ArrivalDay == selected[i].ArrivalDay &&
            copy.ArrivalMinute == selected[i].ArrivalMinute);
    // The first record of a message number wins.
    const auto first =
        std::find_if(selected.begin(), selected.end(),
                     [&](const korval::LogArrival& r) { return r.MsgNo == selected[i].MsgNo; });
    v7disk::ParEntry entry;
    entry.MsgNo = selected[i].MsgNo;
    korval::MatchLogArrival(entry);
    Check(entry.ArrivalState == 'A' && entry.ArrivalDay == first->ArrivalDay &&
          entry.ArrivalMinute == first->ArrivalMinute);
  }
  korval::NetLogRelease();
  return 0;
}
