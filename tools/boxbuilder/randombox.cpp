// A random but realistic box: users, public and personal bases with
// non-decreasing exchange days, and an exchange log. The same seed always
// gives the same box (plain mt19937 output, no library distributions).
#include <algorithm>
#include <random>

#include "tools/boxbuilder/boxbuilder.h"

namespace boxbuilder {

namespace {

constexpr int kDaysSpread = 10;
constexpr int kMinutesPerDay = 1440;

class Dice {
 public:
  explicit Dice(uint32_t seed) : rng_(seed) {}
  // A value in lo..hi (inclusive).
  int Between(int lo, int hi) {
    if (hi <= lo) return lo;
    return lo + static_cast<int>(rng_() % static_cast<uint32_t>(hi - lo + 1));
  }
  bool Chance(int percent) { return Between(1, 100) <= percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<size_t>(Between(0, static_cast<int>(items.size()) - 1))];
  }

 private:
  std::mt19937 rng_;
};

const std::vector<std::string> kFirstNames = {
    "Hans",  "Erika", "Jens",   "Petra",     "Uwe",       "Sabine",    "Klaus",
    "Heike", "Olaf",  "Birgit", "J\x81rgen", "B\x84rbel", "G\x81nter", "Monika"};
const std::vector<std::string> kLastNames = {"Muster",
                                             "Schmidt",
                                             "Meyer",
                                             "Wagner",
                                             "Becker",
                                             "Hoffmann",
                                             "Sch\x84"
                                             "fer",
                                             "Koch",
                                             "Richter",
                                             "Klein",
                                             "Wei\xE1",
                                             "Gro\xE1"};
const std::vector<std::string> kShortBoxes = {"XY", "K2", "ABC", "HH", "B1", "MUC", "KI", "HB3"};
const std::vector<std::string> kLongBoxes = {"FIDO", "ABCD", "X.ZER", "MAUS.ZER", "FIDO 2:240/5"};
const std::vector<std::string> kWords = {"Hallo",
                                         "zusammen",
                                         "heute",
                                         "habe",
                                         "ich",
                                         "eine",
                                         "Frage",
                                         "zum",
                                         "Modem",
                                         "Tausch",
                                         "Netz",
                                         "Box",
                                         "Gr\x81\xE1"
                                         "e",
                                         "die",
                                         "Nachricht",
                                         "kam",
                                         "sp\x84t",
                                         "an",
                                         "und",
                                         "der",
                                         "Sysop",
                                         "meint",
                                         "es",
                                         "liegt",
                                         "am",
                                         "Poll",
                                         "wieder"};

struct Instant {
  int16_t day;
  int minute;
};

Instant FromMinutes(int total) {
  return {static_cast<int16_t>(total / kMinutesPerDay), total % kMinutesPerDay};
}

// The dice fall in the order of the statements, the last name first: the
// operands of one expression are evaluated in an order each compiler
// chooses for its CPU, and every box would differ between them.
std::string PersonName(Dice& dice) {
  const std::string last = dice.Pick(kLastNames);
  return dice.Pick(kFirstNames) + " " + last;
}

std::string NetworkSender(Dice& dice) {
  std::string name = PersonName(dice);
  int kind = dice.Between(1, 100);
  if (kind <= 80) return name + " @ " + dice.Pick(kShortBoxes);
  if (kind <= 92) return name + " @ " + dice.Pick(kLongBoxes);
  return name;  // no box at all
}

// Body lines until the text reaches at least target bytes.
std::string Body(Dice& dice, size_t headerSize, size_t target) {
  std::string body;
  while (headerSize + body.size() < target) {
    std::string line;
    int words = dice.Between(4, 12);
    for (int w = 0; w < words; ++w) {
      if (w) line += ' ';
      line += dice.Pick(kWords);
    }
    body += line + "\r";
  }
  return body;
}

// The AN line: a public text is to all or to someone; a PM goes to someone
// at a box, taken from the message number so that the dice fall as for a
// public text.
std::string Recipient(Dice& dice, uint16_t msgNo, bool personal) {
  const bool toAll = dice.Chance(50);
  if (!personal) return toAll ? std::string("ALLE") : PersonName(dice);
  const std::string box = kShortBoxes[msgNo % kShortBoxes.size()];
  return (toAll ? std::string("Sysop") : PersonName(dice)) + " @ " + box;
}

// A text with the usual header lines and a padded body.
std::string Text(Dice& dice, const std::string& von, Instant written, size_t minBytes,
                 size_t maxBytes, uint16_t msgNo, const std::string& ownBox,
                 bool personal = false) {
  std::string header = "VON: " + von + " (" + WeekdayText(written.day) + ", " +
                       DateText(written.day) + " " + TimeText(written.minute) + ")\r";
  header += "AN: " + Recipient(dice, msgNo, personal) + "\r";
  if (dice.Chance(60)) header += "MID: <" + std::to_string(msgNo) + "@" + ownBox + ">\r";
  if (dice.Chance(30)) header += "BOX: " + ownBox + "\r";
  header += "\r";
  size_t target = static_cast<size_t>(
      dice.Between(static_cast<int>(minBytes), static_cast<int>(std::max(minBytes, maxBytes))));
  return header + Body(dice, header.size(), target);
}

// Exchange instants over the last days up to today, ascending.
std::vector<int> ExchangeMinutes(Dice& dice, size_t count, int16_t today) {
  int first = (today - kDaysSpread + 1) * kMinutesPerDay;
  int last = today * kMinutesPerDay + kMinutesPerDay - 1;
  std::vector<int> minutes(count);
  for (auto& m : minutes) m = dice.Between(first, last);
  std::sort(minutes.begin(), minutes.end());
  return minutes;
}

char UserStatus(Dice& dice) {
  int k = dice.Between(1, 100);
  if (k <= 15) return 'P';
  if (k <= 20) return 'p';
  if (k <= 30) return 'S';
  return ' ';
}

void FillPublic(Box& box, Dice& dice, size_t count, int16_t today, size_t minBytes,
                size_t maxBytes) {
  uint16_t msgNo = static_cast<uint16_t>(dice.Between(1000, 5000));
  for (int exch : ExchangeMinutes(dice, count, today)) {
    Entry e;
    e.msgNo = msgNo++;
    Instant ex = FromMinutes(exch);
    e.exchDay = ex.day;
    e.exchMinute = static_cast<int16_t>(ex.minute);
    std::string von;
    Instant written;
    if (dice.Chance(35) && !box.userStatus.empty()) {
      e.origin = box.ownBoxMark;
      e.userNo = static_cast<int16_t>(
          dice.Between(dice.Chance(5) ? 0 : 1, static_cast<int>(box.userStatus.size())));
      von = PersonName(dice);
      written = FromMinutes(exch - dice.Between(1, 720));
    } else {
      e.origin = dice.Chance(50) ? 'N' : 'V';
      von = NetworkSender(dice);
      written = FromMinutes(exch - dice.Between(5, 3000));
    }
    if (dice.Chance(4)) e.state = 'X';
    e.text = Text(dice, von, written, minBytes, maxBytes, e.msgNo, box.ownBoxName);
    box.publicBase.push_back(std::move(e));
  }
}

// Personal base: PMs written here (some with their arrival in the index,
// some only in the log, some unknown) and PMs received from the network.
// Returns the PMs that need an arrival line, with their arrival instants.
std::vector<std::pair<uint16_t, Instant>> FillPersonal(Box& box, Dice& dice, size_t count,
                                                       int16_t today, size_t minBytes,
                                                       size_t maxBytes) {
  std::vector<std::pair<uint16_t, Instant>> pending;
  uint16_t msgNo = static_cast<uint16_t>(dice.Between(20000, 30000));
  for (int exch : ExchangeMinutes(dice, count, today)) {
    Entry e;
    e.msgNo = msgNo++;
    Instant ex = FromMinutes(exch);
    e.exchDay = ex.day;
    e.exchMinute = static_cast<int16_t>(ex.minute);
    std::string von = PersonName(dice);
    Instant written = FromMinutes(exch - dice.Between(2, 900));
    if (dice.Chance(65) && !box.userStatus.empty()) {
      e.origin = box.ownBoxMark;
      e.userNo = static_cast<int16_t>(dice.Between(1, static_cast<int>(box.userStatus.size())));
      int arrivalAt = exch + dice.Between(3, 1500);
      Instant arrival = FromMinutes(arrivalAt);
      if (arrivalAt >= (today + 1) * kMinutesPerDay) {
        // Still under way: no arrival known yet.
      } else if (dice.Chance(40)) {
        e.arrivalState = 'A';
        e.arrivalDay = arrival.day;
        e.arrivalMinute = static_cast<int16_t>(arrival.minute);
      } else {
        pending.emplace_back(e.msgNo, arrival);
      }
    } else {
      e.origin = 'N';
      von += " @ " + dice.Pick(kShortBoxes);
    }
    if (dice.Chance(3)) e.state = 'X';
    e.text = Text(dice, von, written, minBytes, maxBytes, e.msgNo, box.ownBoxName, true);
    box.personalBase.push_back(std::move(e));
  }
  return pending;
}

// A log line that is no arrival for this box (another box, another record kind).
std::string UnrelatedLogLine(Dice& dice, const Box& box, int16_t today) {
  Instant at = FromMinutes(dice.Between((today - kDaysSpread + 1) * kMinutesPerDay,
                                        today * kMinutesPerDay + kMinutesPerDay - 1));
  int kind = dice.Between(1, 3);
  uint16_t no = static_cast<uint16_t>(dice.Between(1, 60000));
  if (kind == 1) return ArrivalLogLine(no, dice.Pick(kShortBoxes) + "BOX", at.day, at.minute);
  std::string line = ArrivalLogLine(no, box.ownBoxName, at.day, at.minute);
  if (kind == 2) {
    line[9] = 'E';  // a sent record
    return line;
  }
  return TimeText(at.minute) + ":00 Verbindung zu " + dice.Pick(kShortBoxes) + " beendet";
}

}  // namespace

Box RandomBox(uint32_t seed, size_t entriesPerBase, int16_t today, size_t logLines, size_t minBytes,
              size_t maxBytes) {
  Dice dice(seed);
  Box box;
  box.ownBoxName = "KORVAL";
  box.ownBoxMark = 'K';
  int users = dice.Between(12, 40);
  for (int i = 0; i < users; ++i) box.userStatus.push_back(UserStatus(dice));
  box.groups = {"ALLGEMEIN", "TECHNIK", "B\x99RSE", "VOLPNET"};

  FillPublic(box, dice, entriesPerBase, today, minBytes, maxBytes);
  auto pending = FillPersonal(box, dice, entriesPerBase, today, minBytes, maxBytes);

  const auto& files = LogFileNames();
  for (auto& name : files) box.logs[name];
  size_t written = 0;
  for (const auto& [msgNo, arrival] : pending) {
    if (written >= logLines) break;
    if (dice.Chance(25)) continue;  // arrival never logged
    box.logs[dice.Pick(files)].push_back(
        ArrivalLogLine(msgNo, box.ownBoxName, arrival.day, arrival.minute));
    ++written;
  }
  for (; written < logLines; ++written)
    box.logs[dice.Pick(files)].push_back(UnrelatedLogLine(dice, box, today));
  // Arrivals and other lines interleave as the link writes them.
  for (auto& [name, lines] : box.logs)
    for (size_t i = lines.size(); i > 1; --i)
      std::swap(lines[i - 1], lines[static_cast<size_t>(dice.Between(0, static_cast<int>(i) - 1))]);
  return box;
}

}  // namespace boxbuilder
