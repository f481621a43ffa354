// A small sound box for the tests that damage or misuse an installation:
// one network and two local public messages (users 1 and 3), one personal
// message whose arrival is in VOLPNET.LOG, all exchanged on 15.03.24.
#pragma once

#include <cstdint>
#include <string>

#include "tools/boxbuilder/boxbuilder.h"

namespace soundbox {

inline constexpr const char* kNow = "2024-03-15T12:00";

inline int16_t Today() { return boxbuilder::DayNumberOf(2024, 3, 15); }

// An entry written and exchanged today at the given minutes.
inline boxbuilder::Entry MakeEntry(uint16_t msgNo, char origin, int16_t userNo,
                                   const std::string& von, int writtenMinute, int exchMinute) {
  boxbuilder::Entry e;
  e.msgNo = msgNo;
  e.origin = origin;
  e.userNo = userNo;
  e.exchDay = Today();
  e.exchMinute = static_cast<int16_t>(exchMinute);
  e.text = boxbuilder::MessageText(von, Today(), writtenMinute);
  return e;
}

inline boxbuilder::Box GoodBox() {
  boxbuilder::Box box;
  box.userStatus = {' ', ' ', ' '};
  box.publicBase = {MakeEntry(3001, 'N', 0, "Hans Muster @ XY", 620, 770),
                    MakeEntry(3002, 'K', 1, "Erika Beispiel", 845, 875),
                    MakeEntry(3003, 'K', 3, "Paul Probe", 900, 960)};
  box.personalBase = {MakeEntry(4001, 'K', 1, "Erika Beispiel", 600, 660)};
  box.logs["VOLPNET.LOG"] = {boxbuilder::ArrivalLogLine(4001, box.ownBoxName, Today(), 720)};
  return box;
}

}  // namespace soundbox
