// korval-mkbox: writes a VOLP box installation for trying out and testing
// korval.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "report/version.h"
#include "tools/boxbuilder/boxbuilder.h"

namespace {

const char kUsage[] =
    "Usage:\n"
    "  korval-mkbox --demo DIR\n"
    "      A small demo box dated today (local clock, or KORVAL_NOW when set).\n"
    "  korval-mkbox --seed N --entries N [--logs N] [--min-bytes N]\n"
    "        [--max-bytes N] [--today YYYY-MM-DD] DIR\n"
    "      A random box: N entries in each base over the last ten days.\n"
    "  korval-mkbox --describe FILE DIR\n"
    "      A box from a description, one item per line ('#' starts a comment):\n"
    "        box NAME MARK                 own box name and mark character\n"
    "        user STATUS                   one user record; STATUS is one\n"
    "                                      character, '-' for a blank\n"
    "        group NAME                    one VGRUPPEN.DAT record\n"
    "        cfg LINE                      a further line of korval.cfg\n"
    "        pub MSGNO ORIGIN USERNO EXCH WRITTEN VON\n"
    "                                      a public entry; EXCH and WRITTEN are\n"
    "                                      'dd.mm.yy hh:mm', VON the rest of the\n"
    "                                      line (the text's sender)\n"
    "        pm MSGNO ORIGIN USERNO EXCH ARRIVAL WRITTEN VON\n"
    "                                      a personal entry; ARRIVAL is\n"
    "                                      'dd.mm.yy hh:mm' or '-' (unknown)\n"
    "        xpub ... / xpm ...            the same, marked deleted ('X')\n"
    "        arrival FILE MSGNO DATE TIME  an arrival line for the own box\n"
    "        log FILE LINE                 a raw line of a log file\n"
    "      FILE is one of VOLPNET.LOG, VNLOG.So .. VNLOG.Sa; arrival lines use\n"
    "      the box name of the last box line before them.\n"
    "  korval-mkbox --help | --version\n";

[[noreturn]] void Usage(const std::string& problem = {}) {
  if (!problem.empty()) std::cerr << "korval-mkbox: " << problem << "\n";
  std::cerr << kUsage;
  std::exit(2);
}

bool ReadCount(const std::string& s, long long lo, long long hi, long long& value) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(s.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && value >= lo && value <= hi;
}

// YYYY-MM-DD, optionally followed by "T" and a time.
bool ReadIsoDay(const std::string& s, int16_t& day) {
  int y, m, d;
  if (s.size() < 10 || std::sscanf(s.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return false;
  if (s.size() > 10 && s[10] != 'T') return false;
  if (y < 1980 || y > 2067 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  day = boxbuilder::DayNumberOf(y, m, d);
  return true;
}

int16_t Today() {
  if (const char* now = std::getenv("KORVAL_NOW")) {
    int16_t day;
    if (!ReadIsoDay(now, day)) Usage("KORVAL_NOW is not YYYY-MM-DD[THH:MM[:SS]]");
    return day;
  }
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return boxbuilder::DayNumberOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

void Write(const boxbuilder::Box& box, const std::string& dir) {
  try {
    boxbuilder::WriteBox(box, dir);
  } catch (const std::exception& e) {
    std::cerr << "korval-mkbox: " << e.what() << "\n";
    std::exit(1);
  }
}

int Demo(const std::string& dir) {
  boxbuilder::Box box = boxbuilder::RandomBox(1993, 120, Today(), 90, 250, 1200);
  Write(box, dir);
  std::cout << "Demo box written to " << dir << "; run korval and korval /P there.\n";
  return 0;
}

int Random(const std::vector<std::string>& args) {
  long long seed = -1, entries = -1, logs = 0, minBytes = 200, maxBytes = 800;
  int16_t today = 0;
  bool haveToday = false;
  std::string dir;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) Usage(a + " needs a value");
      return args[++i];
    };
    if (a == "--seed") {
      if (!ReadCount(value(), 0, 0xFFFFFFFFLL, seed)) Usage("bad --seed");
    } else if (a == "--entries") {
      if (!ReadCount(value(), 0, 65535, entries)) Usage("bad --entries (0..65535)");
    } else if (a == "--logs") {
      if (!ReadCount(value(), 0, 10000000, logs)) Usage("bad --logs");
    } else if (a == "--min-bytes") {
      if (!ReadCount(value(), 0, 65535, minBytes)) Usage("bad --min-bytes (0..65535)");
    } else if (a == "--max-bytes") {
      if (!ReadCount(value(), 0, 65535, maxBytes)) Usage("bad --max-bytes (0..65535)");
    } else if (a == "--today") {
      if (!ReadIsoDay(value(), today)) Usage("bad --today (YYYY-MM-DD, 1980..2067)");
      haveToday = true;
    } else if (a.rfind("--", 0) == 0 || !dir.empty()) {
      Usage("unexpected argument " + a);
    } else {
      dir = a;
    }
  }
  if (seed < 0 || entries < 0 || dir.empty()) Usage("--seed, --entries and DIR are needed");
  if (minBytes > maxBytes) Usage("--min-bytes is above --max-bytes");
  if (!haveToday) today = Today();
  Write(boxbuilder::RandomBox(static_cast<uint32_t>(seed), static_cast<size_t>(entries), today,
                              static_cast<size_t>(logs), static_cast<size_t>(minBytes),
                              static_cast<size_t>(maxBytes)),
        dir);
  return 0;
}

// One description line, split into words; the rest of the line after the
// n-th word is kept for free text.
struct DescLine {
  std::vector<std::string> words;
  std::string raw;
  int number = 0;

  // The text after the first n words, one separating blank dropped.
  std::string RestAfter(size_t n) const {
    size_t pos = 0;
    for (size_t w = 0; w < n; ++w) {
      pos = raw.find_first_not_of(" \t", pos);
      pos = raw.find_first_of(" \t", pos);
      if (pos == std::string::npos) return {};
    }
    return pos + 1 <= raw.size() ? raw.substr(pos + 1) : std::string();
  }
};

[[noreturn]] void BadLine(const DescLine& l, const std::string& why) {
  std::cerr << "korval-mkbox: description line " << l.number << ": " << why << "\n";
  std::exit(2);
}

void ReadInstant(const DescLine& l, size_t at, int16_t& day, int16_t& minute) {
  int m = 0;
  if (at + 1 >= l.words.size() || !boxbuilder::ParseDate(l.words[at], day) ||
      !boxbuilder::ParseTime(l.words[at + 1], m))
    BadLine(l, "expected 'dd.mm.yy hh:mm' at word " + std::to_string(at + 1));
  minute = static_cast<int16_t>(m);
}

uint16_t ReadMsgNo(const DescLine& l, const std::string& s) {
  long long v;
  if (!ReadCount(s, 0, 65535, v)) BadLine(l, "bad message number " + s);
  return static_cast<uint16_t>(v);
}

boxbuilder::Entry ReadEntry(const DescLine& l, bool personal) {
  size_t minWords = personal ? 10 : 9;
  if (l.words.size() < minWords) BadLine(l, "too few words");
  boxbuilder::Entry e;
  e.state = l.words[0][0] == 'x' ? 'X' : ' ';
  e.msgNo = ReadMsgNo(l, l.words[1]);
  if (l.words[2].size() != 1) BadLine(l, "ORIGIN must be one character");
  e.origin = l.words[2][0];
  long long userNo;
  if (!ReadCount(l.words[3], -32768, 32767, userNo)) BadLine(l, "bad user number");
  e.userNo = static_cast<int16_t>(userNo);
  ReadInstant(l, 4, e.exchDay, e.exchMinute);
  size_t at = 6;
  if (personal) {
    if (l.words[at] == "-") {
      at += 1;
    } else {
      ReadInstant(l, at, e.arrivalDay, e.arrivalMinute);
      e.arrivalState = 'A';
      at += 2;
    }
  }
  int16_t wDay, wMinute;
  ReadInstant(l, at, wDay, wMinute);
  std::string von = l.RestAfter(at + 2);
  if (von.empty()) BadLine(l, "VON missing");
  e.text = boxbuilder::MessageText(von, wDay, wMinute);
  return e;
}

bool IsLogFile(const std::string& name) {
  for (const auto& n : boxbuilder::LogFileNames())
    if (n == name) return true;
  return false;
}

int Describe(const std::string& file, const std::string& dir) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "korval-mkbox: cannot read " << file << "\n";
    return 1;
  }
  boxbuilder::Box box;
  for (const auto& name : boxbuilder::LogFileNames()) box.logs[name];
  std::string raw;
  DescLine l;
  while (std::getline(in, raw)) {
    ++l.number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    l.raw = raw;
    l.words.clear();
    std::istringstream ws(raw);
    for (std::string w; ws >> w;) l.words.push_back(w);
    if (l.words.empty() || l.words[0][0] == '#') continue;
    const std::string& kind = l.words[0];
    if (kind == "box") {
      if (l.words.size() != 3 || l.words[2].size() != 1) BadLine(l, "expected 'box NAME MARK'");
      box.ownBoxName = l.words[1];
      box.ownBoxMark = l.words[2][0];
    } else if (kind == "user") {
      if (l.words.size() != 2 || l.words[1].size() != 1) BadLine(l, "expected 'user STATUS'");
      box.userStatus.push_back(l.words[1] == "-" ? ' ' : l.words[1][0]);
    } else if (kind == "group") {
      box.groups.push_back(l.RestAfter(1));
    } else if (kind == "cfg") {
      box.configLines.push_back(l.RestAfter(1));
    } else if (kind == "pub" || kind == "xpub") {
      box.publicBase.push_back(ReadEntry(l, false));
    } else if (kind == "pm" || kind == "xpm") {
      box.personalBase.push_back(ReadEntry(l, true));
    } else if (kind == "arrival") {
      if (l.words.size() != 5 || !IsLogFile(l.words[1]))
        BadLine(l, "expected 'arrival FILE MSGNO DATE TIME'");
      int16_t day, minute;
      ReadInstant(l, 3, day, minute);
      box.logs[l.words[1]].push_back(
          boxbuilder::ArrivalLogLine(ReadMsgNo(l, l.words[2]), box.ownBoxName, day, minute));
    } else if (kind == "log") {
      if (l.words.size() < 2 || !IsLogFile(l.words[1])) BadLine(l, "expected 'log FILE LINE'");
      box.logs[l.words[1]].push_back(l.RestAfter(2));
    } else {
      BadLine(l, "unknown item " + kind);
    }
  }
  Write(box, dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) Usage();
  if (args[0] == "--help" || args[0] == "-h") {
    std::cout << kUsage;
    return 0;
  }
  if (args[0] == "--version") {
    std::cout << "korval-mkbox " << korval::Version << "\n";
    return 0;
  }
  if (args[0] == "--demo") {
    if (args.size() != 2) Usage("--demo takes one directory");
    return Demo(args[1]);
  }
  if (args[0] == "--describe") {
    if (args.size() != 3) Usage("--describe takes FILE and DIR");
    return Describe(args[1], args[2]);
  }
  return Random(args);
}
