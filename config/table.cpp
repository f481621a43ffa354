// The variable table: a name index while loading, a sorted vector and
// binary search afterwards.
#include "config/table.h"

#include <algorithm>

namespace v7config::detail {

namespace {

bool NameBefore(const Variable& v, const std::string& key) { return v.name < key; }

}  // namespace

Variable& VariableTable::Define(const std::string& name) {
  auto it = loadIndex_.find(name);
  if (it == loadIndex_.end()) {
    it = loadIndex_.emplace(name, entries_.size()).first;
    entries_.push_back(Variable{name, false, {}});
    ++count_;
  }
  return entries_[it->second];
}

Variable* VariableTable::Loaded(const std::string& name) {
  const auto it = loadIndex_.find(name);
  return it == loadIndex_.end() ? nullptr : &entries_[it->second];
}

void VariableTable::EndLoading() {
  // Names are unique; std::string compares bytes as unsigned codes.
  std::sort(entries_.begin(), entries_.end(),
            [](const Variable& a, const Variable& b) { return a.name < b.name; });
  loadIndex_.clear();
}

Variable* VariableTable::Find(const std::string& key) {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key, NameBefore);
  return it != entries_.end() && it->name == key ? &*it : nullptr;
}

Variable& VariableTable::Insert(const std::string& key) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key, NameBefore);
  if (it == entries_.end() || it->name != key) {
    it = entries_.insert(it, Variable{key, false, {}});
    ++count_;
  }
  return *it;
}

void VariableTable::Release() {
  entries_.clear();
  entries_.shrink_to_fit();
  released_ = true;
}

}  // namespace v7config::detail
