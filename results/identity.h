// What makes an evaluated message the same in two results: the box that
// received it (its run evaluated it), its kind, its peer box, its number,
// its writing and its exchange time. The merge counts such a message once,
// and the history store keys its messages by exactly these fields.
#pragma once

#include <cstdint>
#include <string>

#include "results/model.h"
#include "util/datetime.h"

namespace results {

struct MessageIdentity {
  uint32_t Home = 0;  // index into the result's Homes
  char Kind = kNetwork;
  std::string Box;  // the peer box
  uint16_t MsgNo = 0;
  int32_t Written = 0;    // IdentityMinutes of the writing time
  int32_t Exchanged = 0;  // IdentityMinutes of the exchange time
  bool operator==(const MessageIdentity&) const = default;
};

// A time point as one count of minutes, as the identity holds it.
constexpr int32_t IdentityMinutes(int32_t day, int32_t minute) {
  return day * v7time::kMinutesPerDay + minute;
}

// The same identity, field by field (no text is copied).
inline bool SameIdentity(const Message& a, const Message& b) {
  return a.Home == b.Home && a.Kind == b.Kind && a.MsgNo == b.MsgNo && a.Box == b.Box &&
         a.WrittenDay == b.WrittenDay && a.WrittenMinute == b.WrittenMinute &&
         a.ExchDay == b.ExchDay && a.ExchMinute == b.ExchMinute;
}

inline MessageIdentity IdentityOf(const Message& m) {
  return {m.Home,
          m.Kind,
          m.Box,
          m.MsgNo,
          IdentityMinutes(m.WrittenDay, m.WrittenMinute),
          IdentityMinutes(m.ExchDay, m.ExchMinute)};
}

}  // namespace results
