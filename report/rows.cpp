// The row buffer and the converted texts of names.
#include "report/rows.h"

#include <utility>

namespace korval {

namespace {

constexpr size_t kPartBytes = 64 * 1024;

size_t SlotOf(const void* handle, size_t mask) {
  const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
  // The low address bits hardly differ between aligned objects, so they are dropped before the
  // multiplication spreads the rest. The mask works only while the table size is a power of two.
  return static_cast<size_t>((bits >> 4) * 0x9E3779B97F4A7C15ull >> 20) & mask;
}

}  // namespace

RowBuffer::RowBuffer(std::function<void(std::string_view)> write)
    : write_(std::move(write)), buffer_(kPartBytes) {}

void RowBuffer::Make(size_t n) {
  Flush();
  // Only a row larger than the whole buffer makes it grow. Pointers from an earlier Room are then
  // invalid.
  if (n > buffer_.size()) buffer_.resize(n);
}

void RowBuffer::Flush() {
  if (used_ > 0) write_(std::string_view(buffer_.data(), used_));
  used_ = 0;
}

NameTexts::NameTexts(std::function<std::string(const results::Name&)> convert)
    : convert_(std::move(convert)), slots_(256) {}

const std::string& NameTexts::Of(const results::Name& name) {
  const size_t mask = slots_.size() - 1;
  // The search ends because at least half of the slots are empty.
  for (size_t i = SlotOf(name.Handle(), mask);; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.Handle == name.Handle()) return texts_[slot.Text];
    if (slot.Handle) continue;
    texts_.push_back(convert_(name));
    slots_[i] = {name.Handle(), texts_.size() - 1};
    const size_t at = texts_.size() - 1;
    // The 129th name doubles the 256 slots. Grow replaces slots_, so only the index into texts_ is
    // used afterwards.
    if (2 * texts_.size() > slots_.size()) Grow();
    return texts_[at];
  }
}

void NameTexts::Grow() {
  std::vector<Slot> old(2 * slots_.size());
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (!slot.Handle) continue;
    size_t i = SlotOf(slot.Handle, mask);
    while (slots_[i].Handle) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

}  // namespace korval
