// What makes an evaluated message the same in two results: the box that
// received it (its run evaluated it), its kind, its peer box, its number,
// its writing and its exchange time. The merge counts such a message once,
// and the history store keys its messages by exactly these fields.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "results/model.h"

namespace results {

struct MessageIdentity {
  uint16_t Home = 0;      // index into the result's Homes
  char Kind = kNetwork;
  std::string Box;        // the peer box
  uint16_t MsgNo = 0;
  int32_t Written = 0;    // day * 1440 + minute of day
  int32_t Exchanged = 0;  // day * 1440 + minute of day
  bool operator==(const MessageIdentity&) const = default;
};

// A time point as one count of minutes, as the identity holds it.
constexpr int32_t IdentityMinutes(int32_t day, int32_t minute) { return day * 1440 + minute; }

inline MessageIdentity IdentityOf(const Message& m) {
  return {m.Home, m.Kind, m.Box, m.MsgNo, IdentityMinutes(m.WrittenDay, m.WrittenMinute),
          IdentityMinutes(m.ExchDay, m.ExchMinute)};
}

struct MessageIdentityHash {
  size_t operator()(const MessageIdentity& id) const {
    size_t h = std::hash<std::string>()(id.Box);
    for (uint64_t v : {uint64_t{id.Home}, uint64_t(uint8_t(id.Kind)), uint64_t{id.MsgNo},
                       uint64_t(uint32_t(id.Written)), uint64_t(uint32_t(id.Exchanged))})
      h = h * 1000003u ^ std::hash<uint64_t>()(v);
    return h;
  }
};

}  // namespace results
