// A thin layer over SQLite for the store: a connection and its prepared
// statements. No SQLite type shows here; history/sql.cpp is the one file
// that includes SQLite's header. Every call that fails leaves the reason
// in Db::Message().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace history {

// The type of a value read.
enum class ValueType { Int, Real, Text, Blob, Null };

class Db {
 public:
  Db();
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Opens a database file, never through a symbolic link; with write it is
  // created where there is none. Defensive: no triggers, views or schema
  // functions of the file run, and page damage is looked for. Immutable
  // reads the file alone, without locks or companion files: only while
  // the caller keeps every writer off it.
  bool Open(const std::string& hostPath, bool write, int busyTimeoutMs, bool immutable = false);
  // An immutable connection's first bytes of the file, read under its
  // lock; empty for other connections.
  std::string LockedStart(size_t bytes) const;
  bool OpenMemory();
  bool Exec(const char* sql);
  // The integer the statement's first row starts with.
  bool Integer(const char* sql, int64_t& value);
  // Sets the journal mode ("delete", "wal"); true when the file has it.
  bool JournalMode(const char* mode);
  // The connection cannot write the file (no write permission, a
  // read-only file system).
  bool ReadOnly() const;
  std::string Message() const;
  // The last failure was a lock that the busy timeout did not outwait.
  bool Busy() const;
  // The last failure found the file damaged or no database.
  bool Corrupt() const;
  // The last failure was a permission the system refused.
  bool Denied() const;
  // The last failure was the journal of an interrupted writer, which this
  // read-only connection cannot roll back.
  bool NeedsRecovery() const;
  int64_t LastRowId() const;
  int64_t Changes() const;
  static void Sleep(int milliseconds);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// A prepared statement. A statement that failed to prepare fails every
// step. Parameters count from 1, columns from 0.
class Statement {
 public:
  Statement(Db& db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void BindInt(int index, int64_t value);
  void BindText(int index, const std::string& value);
  void BindBlob(int index, const std::string& value);
  // Bound without a copy: the bytes must stay until the statement is reset.
  void BindStaticText(int index, std::string_view value);
  void BindStaticBlob(int index, std::string_view value);
  // Steps once: true with a row at hand; false at the end or on failure.
  bool Step();
  // After Step gave false: true when the rows ran out, false on failure.
  bool Done() const;
  // Steps a statement that gives no rows; true when it completed.
  bool Run();
  // Makes the statement ready to run again; the bindings are cleared.
  void Reset();
  // Makes the statement ready to run again with its bindings as they are.
  void Rewind();
  void BindNull(int index);

  bool IsNull(int column) const;
  ValueType Type(int column) const;
  // An integer column.
  bool IsInt(int column) const;
  // A text or blob column.
  bool IsText(int column) const;
  int64_t Int(int column) const;
  std::string Text(int column) const;
  std::string Blob(int column) const;
  // A text or blob column's bytes, valid until the next step or reset.
  std::string_view View(int column) const;
  size_t Bytes(int column) const;

 private:
  Db& db_;
  void* stmt_ = nullptr;
  int last_ = 0;
};

}  // namespace history
