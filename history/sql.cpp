// The SQLite layer of the store: the only file that includes sqlite3.h.
#include "history/sql.h"

#include <sqlite3.h>

namespace history {

struct Db::Impl {
  sqlite3* db = nullptr;
  int last = SQLITE_OK;  // the result of the last call that failed or ran
};

namespace {

sqlite3_stmt* Raw(void* stmt) { return static_cast<sqlite3_stmt*>(stmt); }

// What a damaged or hostile file may not make the library do.
void Harden(sqlite3* db) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_exec(db, "PRAGMA cell_size_check = ON", nullptr, nullptr, nullptr);
}

// Only the main thread uses SQLite: no mutexes, no memory statistics.
void Initialize() {
  static const bool done = [] {
    sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return sqlite3_initialize() == SQLITE_OK;
  }();
  (void)done;
}

}  // namespace

Db::Db() : impl_(std::make_unique<Impl>()) {}

Db::~Db() {
  if (impl_->db) sqlite3_close_v2(impl_->db);
}

bool Db::Open(const std::string& hostPath, bool write, int busyTimeoutMs) {
  Initialize();
  const int flags = (write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
                    SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  impl_->last = sqlite3_open_v2(hostPath.c_str(), &impl_->db, flags, nullptr);
  if (impl_->last != SQLITE_OK) return false;
  sqlite3_busy_timeout(impl_->db, busyTimeoutMs);
  Harden(impl_->db);
  return true;
}

bool Db::OpenMemory() {
  Initialize();
  impl_->last = sqlite3_open_v2(":memory:", &impl_->db,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX,
                                nullptr);
  return impl_->last == SQLITE_OK;
}

bool Db::Exec(const char* sql) {
  impl_->last = sqlite3_exec(impl_->db, sql, nullptr, nullptr, nullptr);
  return impl_->last == SQLITE_OK;
}

bool Db::Integer(const char* sql, int64_t& value) {
  Statement s(*this, sql);
  if (!s.Step()) return false;
  value = s.Int(0);
  return true;
}

bool Db::WalMode() {
  Statement s(*this, "PRAGMA journal_mode = WAL");
  return s.Step() && s.Text(0) == "wal";
}

std::string Db::Message() const {
  if (!impl_->db) return sqlite3_errstr(impl_->last);
  return sqlite3_errmsg(impl_->db);
}

bool Db::Busy() const {
  return (impl_->last & 0xFF) == SQLITE_BUSY || (impl_->last & 0xFF) == SQLITE_LOCKED;
}

bool Db::Corrupt() const {
  return (impl_->last & 0xFF) == SQLITE_CORRUPT || (impl_->last & 0xFF) == SQLITE_NOTADB;
}

int64_t Db::LastRowId() const { return sqlite3_last_insert_rowid(impl_->db); }
int64_t Db::Changes() const { return sqlite3_changes64(impl_->db); }
void Db::Sleep(int milliseconds) { sqlite3_sleep(milliseconds); }

Statement::Statement(Db& db, const char* sql) : db_(db) {
  sqlite3_stmt* stmt = nullptr;
  last_ = sqlite3_prepare_v3(db.impl().db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  db.impl().last = last_;
  stmt_ = stmt;
}

Statement::~Statement() { sqlite3_finalize(Raw(stmt_)); }

void Statement::BindInt(int index, int64_t value) {
  if (stmt_) sqlite3_bind_int64(Raw(stmt_), index, value);
}

void Statement::BindText(int index, const std::string& value) {
  if (stmt_)
    sqlite3_bind_text64(Raw(stmt_), index, value.data(), value.size(), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
}

void Statement::BindBlob(int index, const std::string& value) {
  if (stmt_) sqlite3_bind_blob64(Raw(stmt_), index, value.data(), value.size(), SQLITE_TRANSIENT);
}

void Statement::BindStaticText(int index, std::string_view value) {
  if (stmt_)
    sqlite3_bind_text64(Raw(stmt_), index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
}

void Statement::BindStaticBlob(int index, std::string_view value) {
  // An empty view may have no bytes at all; it is bound as an empty blob.
  if (stmt_)
    sqlite3_bind_blob64(Raw(stmt_), index, value.empty() ? "" : value.data(), value.size(),
                        SQLITE_STATIC);
}

bool Statement::Step() {
  if (!stmt_) return false;
  last_ = sqlite3_step(Raw(stmt_));
  if (last_ != SQLITE_ROW) db_.impl().last = last_;
  return last_ == SQLITE_ROW;
}

bool Statement::Done() const { return stmt_ && last_ == SQLITE_DONE; }

bool Statement::Run() { return !Step() && Done(); }

void Statement::Reset() {
  if (!stmt_) return;
  sqlite3_reset(Raw(stmt_));
  sqlite3_clear_bindings(Raw(stmt_));
  last_ = SQLITE_OK;
}

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(Raw(stmt_), column) == SQLITE_NULL;
}

ValueType Statement::Type(int column) const {
  switch (sqlite3_column_type(Raw(stmt_), column)) {
    case SQLITE_INTEGER: return ValueType::Int;
    case SQLITE_FLOAT: return ValueType::Real;
    case SQLITE_TEXT: return ValueType::Text;
    case SQLITE_BLOB: return ValueType::Blob;
    default: return ValueType::Null;
  }
}

bool Statement::IsInt(int column) const {
  return sqlite3_column_type(Raw(stmt_), column) == SQLITE_INTEGER;
}

bool Statement::IsText(int column) const {
  const int type = sqlite3_column_type(Raw(stmt_), column);
  return type == SQLITE_TEXT || type == SQLITE_BLOB;
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(Raw(stmt_), column); }

std::string Statement::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(Raw(stmt_), column);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<size_t>(sqlite3_column_bytes(Raw(stmt_), column)))
              : std::string();
}

std::string Statement::Blob(int column) const {
  const void* blob = sqlite3_column_blob(Raw(stmt_), column);
  return blob ? std::string(static_cast<const char*>(blob),
                            static_cast<size_t>(sqlite3_column_bytes(Raw(stmt_), column)))
              : std::string();
}

std::string_view Statement::View(int column) const {
  const void* blob = sqlite3_column_blob(Raw(stmt_), column);
  return blob ? std::string_view(static_cast<const char*>(blob),
                                 static_cast<size_t>(sqlite3_column_bytes(Raw(stmt_), column)))
              : std::string_view();
}

size_t Statement::Bytes(int column) const {
  return static_cast<size_t>(sqlite3_column_bytes(Raw(stmt_), column));
}

}  // namespace history
