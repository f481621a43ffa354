// The table of configuration variables: filled in the order the files name
// them, sorted by name once loading is done, released at CloseConfig.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace v7config::detail {

struct Variable {
  std::string name;  // upper case
  bool requested = false;
  std::string value;  // raw value text, environment references expanded
};

class VariableTable {
 public:
  // While loading: the variable of that name, appended when new. Its value
  // is the caller's to set.
  Variable& Define(const std::string& name);
  // While loading: the variable of that name, null when there is none.
  Variable* Loaded(const std::string& name);
  // Ends loading: sorts by name (bytes compared as unsigned codes).
  void EndLoading();

  // After loading: the variable of that upper-case name, null when none.
  Variable* Find(const std::string& key);
  // After loading: the variable of that name, inserted in order when new.
  Variable& Insert(const std::string& key);

  // Gives the entries back; Count keeps the number that there were.
  void Release();
  bool Released() const { return released_; }
  // Every variable the phase had, released or not: a late request tells
  // "no variables at all" from "table released" by it.
  size_t Count() const { return count_; }
  const std::vector<Variable>& Entries() const { return entries_; }

 private:
  std::vector<Variable> entries_;
  std::unordered_map<std::string, size_t> loadIndex_;
  size_t count_ = 0;
  bool released_ = false;
};

}  // namespace v7config::detail
