// Writing many rows (the messages of --csv and --json): one buffer that the
// rows are written into through a pointer, handed on in parts, and the
// converted text of each name made once.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "results/model.h"

namespace korval {

// The buffer of the rows. Room(n) gives the place for a row of at most n
// bytes, handing on what it holds first where that would not fit; Commit
// takes the row's end. What is left goes on at Flush.
class RowBuffer {
 public:
  explicit RowBuffer(std::function<void(std::string_view)> write);
  char* Room(size_t n) {
    if (used_ + n > buffer_.size()) Make(n);
    return buffer_.data() + used_;
  }
  void Commit(const char* end) { used_ = static_cast<size_t>(end - buffer_.data()); }
  void Flush();

 private:
  void Make(size_t n);

  std::function<void(std::string_view)> write_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

// The bytes of a text at p; the place after them.
inline char* Put(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}
// At most 20 bytes: a number as decimal digits.
inline char* PutNumber(char* p, int64_t value) { return std::to_chars(p, p + 20, value).ptr; }

// The text of each name as convert makes it, made once for each: names are
// interned, so the handle stands for the text.
class NameTexts {
 public:
  explicit NameTexts(std::function<std::string(const results::Name&)> convert);
  const std::string& Of(const results::Name& name);

 private:
  struct Slot {
    const void* Handle = nullptr;
    size_t Text = 0;  // index into texts_
  };
  void Grow();

  std::function<std::string(const results::Name&)> convert_;
  std::vector<Slot> slots_;        // open addressing, at most half full
  std::deque<std::string> texts_;  // stable: Of gives references into it
};

}  // namespace korval
