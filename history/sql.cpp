// The SQLite layer of the store: the only file that includes sqlite3.h.
#include "history/sql.h"

#include <sqlite3.h>

#include <cerrno>

#include "platform/files.h"

namespace history {

// What a connection and its statements share: a Statement writes its result codes into last
// through Db::impl(), so Busy, Corrupt, Denied and NeedsRecovery judge the latest outcome of
// either.
struct Db::Impl {
  sqlite3* db = nullptr;
  int last = SQLITE_OK;  // the result of the last call that failed or ran
  // An immutable connection's stand-in for SQLite's shared lock.
  platform::RangeReadLock shared;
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
  // The static runs its initializer once, however often a database is opened. sqlite3_config is
  // refused after sqlite3_initialize, so the settings come first, and Open and OpenMemory call
  // this before they touch SQLite.
  static const bool done = [] {
    sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return sqlite3_initialize() == SQLITE_OK;
  }();
  (void)done;
}

}  // namespace

Db::Db() : impl_(std::make_unique<Impl>()) {}

// The connection is closed before the lock that stands in for its own.
Db::~Db() {
  // The body runs before impl_ is destroyed, and the lock goes with impl_. A statement still alive
  // keeps the SQLite connection going until it is finalized.
  if (impl_->db) sqlite3_close_v2(impl_->db);
}

namespace {

// A file URI of a host path: every byte that a URI gives a meaning to is
// escaped.
std::string FileUri(const std::string& hostPath, const char* query) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const char c : hostPath) {
    // Where char is signed, a byte such as 0x84 would be negative and index before kHex; as
    // unsigned it gives 8 and 4, so "%84".
    const auto b = static_cast<unsigned char>(c);
    if (b == '%' || b == '?' || b == '#' || b <= 0x20 || b >= 0x7F) {
      uri += '%';
      uri += kHex[b >> 4];
      uri += kHex[b & 15];
    } else {
      uri += c;
    }
  }
  // The query is added unescaped, so that its '?' ends the path.
  return uri + query;
}

// SQLite's lock bytes on Unix: a reader's shared lock is a read lock on
// the 510 bytes from 2 past the pending byte; a writer's exclusive lock, as
// a change of the journal mode needs it, is a write lock on them.
constexpr int64_t kPendingByte = 0x40000000;
// The range runs from 0x40000002 to 0x400001FF, both included: 2 + 510 - 1 = 511 = 0x1FF past the
// pending byte.
constexpr int64_t kSharedFirst = kPendingByte + 2;
constexpr int64_t kSharedSize = 510;

// The shared lock, waited for as the busy timeout waits.
bool TakeShared(platform::RangeReadLock& lock, const std::string& hostPath, int busyTimeoutMs) {
  // Counts the sleeps asked for, not the time passed. A timeout of 0 tries once; 25 tries at 0,
  // 10, 20 and 30 and then gives up.
  for (int waited = 0;; waited += 10) {
    if (lock.Take(hostPath, kSharedFirst, kSharedSize)) return true;
    if (waited >= busyTimeoutMs) return false;
    sqlite3_sleep(10);
  }
}

}  // namespace

bool Db::Open(const std::string& hostPath, bool write, int busyTimeoutMs, bool immutable) {
  Initialize();
  // Lets one Db be opened again, as OpenReader and OpenAndExamine do. The pointer is cleared
  // because a lock not obtained below returns before a new connection is stored.
  if (impl_->db) sqlite3_close_v2(impl_->db), impl_->db = nullptr;
  impl_->shared.Release();
  // Extended result codes are asked for because NeedsRecovery and Denied tell apart cases that
  // share one primary code.
  int flags = (write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
              SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  const std::string name = immutable ? FileUri(hostPath, "?immutable=1") : hostPath;
  if (immutable) {
    flags |= SQLITE_OPEN_URI;
    // The lock comes before the open, as an immutable connection takes none itself. Without it the
    // result is SQLITE_BUSY, so Busy() holds and OpenAndExamine tries again while its clock runs.
    if (!TakeShared(impl_->shared, hostPath, busyTimeoutMs))
      return impl_->last = SQLITE_BUSY, false;
  }
  // A failed open usually still gives a handle. It is kept so that Message and Denied can ask it
  // for the reason; the next Open or the destructor closes it.
  impl_->last = sqlite3_open_v2(name.c_str(), &impl_->db, flags, nullptr);
  if (impl_->last != SQLITE_OK) return false;
  sqlite3_busy_timeout(impl_->db, busyTimeoutMs);
  Harden(impl_->db);
  return true;
}

std::string Db::LockedStart(size_t bytes) const { return impl_->shared.ReadStart(bytes); }

// For a fresh Db, as in SchemaRowsOf: an earlier connection is not closed here.
bool Db::OpenMemory() {
  Initialize();
  impl_->last =
      sqlite3_open_v2(":memory:", &impl_->db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX, nullptr);
  return impl_->last == SQLITE_OK;
}

// Runs several statements separated by semicolons and stops at the first that fails; what the
// earlier ones did stays until the caller's transaction is rolled back.
bool Db::Exec(const char* sql) {
  impl_->last = sqlite3_exec(impl_->db, sql, nullptr, nullptr, nullptr);
  return impl_->last == SQLITE_OK;
}

// False also when the statement gives no row; value is then left as it was.
bool Db::Integer(const char* sql, int64_t& value) {
  Statement s(*this, sql);
  if (!s.Step()) return false;
  value = s.Int(0);
  return true;
}

bool Db::JournalMode(const char* mode) {
  Statement s(*this, (std::string("PRAGMA journal_mode = ") + mode).c_str());
  // SQLite answers with the mode now in force, which is the old one where the change was not
  // possible, so a row alone proves nothing. The answer is in lower case, and mode must be too.
  return s.Step() && s.Text(0) == mode;
}

// SQLite can open a file read-only although writing was asked for, so AppendOnce checks this after
// a successful Open.
bool Db::ReadOnly() const { return impl_->db && sqlite3_db_readonly(impl_->db, "main") == 1; }

std::string Db::Message() const {
  // Without a connection, as after a lock not obtained, only the general text of the code is left.
  if (!impl_->db) return sqlite3_errstr(impl_->last);
  return sqlite3_errmsg(impl_->db);
}

bool Db::Busy() const {
  // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517 = 2 * 256 +
  // 5, and 517 & 0xFF is 5, SQLITE_BUSY.
  return (impl_->last & 0xFF) == SQLITE_BUSY || (impl_->last & 0xFF) == SQLITE_LOCKED;
}

bool Db::Corrupt() const {
  return (impl_->last & 0xFF) == SQLITE_CORRUPT || (impl_->last & 0xFF) == SQLITE_NOTADB;
}

bool Db::Denied() const {
  const int code = impl_->last & 0xFF;
  if (code == SQLITE_PERM || code == SQLITE_AUTH) return true;
  // These three codes have other causes too, such as a missing directory, so the system's error
  // number decides.
  if (code != SQLITE_CANTOPEN && code != SQLITE_READONLY && code != SQLITE_IOERR) return false;
  const int error = impl_->db ? sqlite3_system_errno(impl_->db) : 0;
  return error == EACCES || error == EPERM || error == EROFS ||
         impl_->last == SQLITE_READONLY_DIRECTORY;
}

bool Db::NeedsRecovery() const {
  // Compared in full: the low byte of all four is just SQLITE_READONLY.
  return impl_->last == SQLITE_READONLY_ROLLBACK || impl_->last == SQLITE_READONLY_RECOVERY ||
         impl_->last == SQLITE_READONLY_CANTINIT || impl_->last == SQLITE_READONLY_CANTLOCK;
}

int64_t Db::LastRowId() const { return sqlite3_last_insert_rowid(impl_->db); }
// After an INSERT OR IGNORE of one row this is 1 if it was added and 0 if its key was there
// already; the callers' checksums and counts rest on that.
int64_t Db::Changes() const { return sqlite3_changes64(impl_->db); }
void Db::Sleep(int milliseconds) { sqlite3_sleep(milliseconds); }

Statement::Statement(Db& db, const char* sql) : db_(db) {
  sqlite3_stmt* stmt = nullptr;
  last_ = sqlite3_prepare_v3(db.impl().db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  // Success is stored too, so preparing a statement wipes the code of an earlier failure.
  db.impl().last = last_;
  stmt_ = stmt;
}

Statement::~Statement() { sqlite3_finalize(Raw(stmt_)); }

void Statement::BindInt(int index, int64_t value) {
  // Without a prepared statement nothing is bound; the failure shows at the next Step.
  if (stmt_) sqlite3_bind_int64(Raw(stmt_), index, value);
}

void Statement::BindText(int index, const std::string& value) {
  if (stmt_)
    sqlite3_bind_text64(Raw(stmt_), index, value.data(), value.size(), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
}

void Statement::BindBlob(int index, const std::string& value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary may be passed, as
  // BoxIds does.
  if (stmt_) sqlite3_bind_blob64(Raw(stmt_), index, value.data(), value.size(), SQLITE_TRANSIENT);
}

void Statement::BindStaticText(int index, std::string_view value) {
  if (stmt_)
    sqlite3_bind_text64(Raw(stmt_), index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
}

// A null pointer would bind SQL NULL, which a NOT NULL column refuses.
void Statement::BindStaticBlob(int index, std::string_view value) {
  // An empty view may have no bytes at all; it is bound as an empty blob.
  if (stmt_)
    sqlite3_bind_blob64(Raw(stmt_), index, value.empty() ? "" : value.data(), value.size(),
                        SQLITE_STATIC);
}

bool Statement::Step() {
  if (!stmt_) return false;
  last_ = sqlite3_step(Raw(stmt_));
  // A row leaves the connection's code alone; the end of the rows and failures replace it.
  if (last_ != SQLITE_ROW) db_.impl().last = last_;
  return last_ == SQLITE_ROW;
}

bool Statement::Done() const { return stmt_ && last_ == SQLITE_DONE; }

// A statement that gives a row counts as not completed.
bool Statement::Run() { return !Step() && Done(); }

void Statement::Reset() {
  if (!stmt_) return;
  // SQLite takes new bindings only after a reset. Parameters not bound again are NULL from here
  // on.
  sqlite3_reset(Raw(stmt_));
  sqlite3_clear_bindings(Raw(stmt_));
  last_ = SQLITE_OK;
}

// For callers that bind every parameter anew, as MessageWriter::Flush does with the 64 * 14 = 896
// of a full batch.
void Statement::Rewind() {
  if (!stmt_) return;
  sqlite3_reset(Raw(stmt_));
  last_ = SQLITE_OK;
}

void Statement::BindNull(int index) {
  if (stmt_) sqlite3_bind_null(Raw(stmt_), index);
}

bool Statement::IsNull(int column) const {
  // Like the readers below, this needs a row at hand. Ask for the type before reading the value,
  // since a conversion by SQLite can leave the type undefined.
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
  // A blob counts as well, because the store keeps names as BLOB and the kind as TEXT.
  return type == SQLITE_TEXT || type == SQLITE_BLOB;
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(Raw(stmt_), column); }

std::string Statement::Text(int column) const {
  // The text is fetched before its length, as a conversion can change the byte count. Taking the
  // length from SQLite keeps NUL bytes inside the text.
  const unsigned char* text = sqlite3_column_text(Raw(stmt_), column);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<size_t>(sqlite3_column_bytes(Raw(stmt_), column)))
              : std::string();
}

std::string Statement::Blob(int column) const {
  const void* blob = sqlite3_column_blob(Raw(stmt_), column);
  // SQLite gives a null pointer for an empty blob as for NULL, so both become an empty string;
  // IsNull tells them apart.
  return blob ? std::string(static_cast<const char*>(blob),
                            static_cast<size_t>(sqlite3_column_bytes(Raw(stmt_), column)))
              : std::string();
}

// Copies nothing, so MigrateFrom1 can bind these bytes straight into its insert, which runs before
// the source statement steps on.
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
