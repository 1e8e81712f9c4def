// The SQLite back end: one file, the rollback journal, a full sync at every
// commit, so that a run stored is on the disk and a run half stored is not.

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "archive/connection.h"

namespace nipt::archive {
namespace {

std::string LoginName() {
  if (const passwd* pw = ::getpwuid(::geteuid())) return pw->pw_name;
  return "uid " + std::to_string(::geteuid());
}

// Who holds a POSIX lock on the file, from /proc/locks: "process 1234
// (nipt_batch, user anna)", or "" when no other process shows there.
std::string LockHolder(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  std::ifstream locks("/proc/locks");
  std::string line;
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", ::major(st.st_dev), ::minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  while (std::getline(locks, line)) {
    std::istringstream in(line);
    std::string number, kind, mode, type, pid, where;
    in >> number >> kind;
    if (kind == "->") in >> kind;
    in >> mode >> type >> pid >> where;
    if (where != device || pid == std::to_string(::getpid())) continue;
    std::string comm;
    std::ifstream(("/proc/" + pid + "/comm").c_str()) >> comm;
    std::string user;
    struct stat proc {};
    if (::stat(("/proc/" + pid).c_str(), &proc) == 0) {
      const passwd* pw = ::getpwuid(proc.st_uid);
      user = pw ? pw->pw_name : std::to_string(proc.st_uid);
    }
    return "process " + pid + (comm.empty() ? "" : " (" + comm + (user.empty() ? "" : ", user " + user) + ")");
  }
  return "";
}

class SqliteConnection final : public Connection {
 public:
  SqliteConnection(const std::string& path, const ConnectOptions& options, std::optional<std::string> user)
      : path_(path), waitMs_(options.lockWaitMilliseconds), user_(user ? *user : LoginName()) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      throw ArchiveError("archive '" + path + "' is not a regular file");
    }
    const int rc = sqlite3_open_v2(path.c_str(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      throw ArchiveError("cannot open archive '" + path + "': " + why);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, waitMs_);
    try {
      Script("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON");
    } catch (...) {
      sqlite3_close(db_);
      db_ = nullptr;
      throw;
    }
  }
  ~SqliteConnection() override {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }

  Backend backend() const override { return Backend::Sqlite; }
  const std::string& name() const override { return path_; }

  std::vector<Row> Query(const std::string& sql, const std::vector<Param>& params) override {
    sqlite3_stmt* s = Prepare(sql);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int at = static_cast<int>(i + 1);
      int rc = SQLITE_OK;
      if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
        rc = sqlite3_bind_int64(s, at, *n);
      } else if (const auto* t = std::get_if<std::string>(&params[i])) {
        rc = sqlite3_bind_text64(s, at, t->data(), t->size(), SQLITE_STATIC, SQLITE_UTF8);
      } else if (const auto* b = std::get_if<Bytes>(&params[i])) {
        rc = sqlite3_bind_blob64(s, at, b->data.data(), b->data.size(), SQLITE_STATIC);
      } else {
        rc = sqlite3_bind_null(s, at);
      }
      if (rc != SQLITE_OK) Fail(rc);
    }
    std::vector<Row> rows;
    for (;;) {
      const int rc = sqlite3_step(s);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        sqlite3_reset(s);
        Fail(rc);
      }
      const int n = sqlite3_column_count(s);
      Row row(static_cast<std::size_t>(n));
      for (int c = 0; c < n; ++c) {
        if (sqlite3_column_type(s, c) == SQLITE_NULL) continue;
        const void* data = sqlite3_column_blob(s, c);
        const int size = sqlite3_column_bytes(s, c);
        row[static_cast<std::size_t>(c)] = std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
      }
      rows.push_back(std::move(row));
    }
    sqlite3_reset(s);
    return rows;
  }

  void Script(const std::string& sql) override {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (message) sqlite3_free(message);
    if (rc != SQLITE_OK) Fail(rc);
  }

  void BeginWrite() override { Script("BEGIN IMMEDIATE"); }
  void Commit() override { Script("COMMIT"); }
  void Rollback() noexcept override {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  std::string User() override { return user_; }

 private:
  sqlite3_stmt* Prepare(const std::string& sql) {
    if (auto it = statements_.find(sql); it != statements_.end()) return it->second;
    sqlite3_stmt* s = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    if (rc != SQLITE_OK) Fail(rc);
    statements_.emplace(sql, s);
    return s;
  }

  [[noreturn]] void Fail(int rc) {
    const int primary = rc & 0xff;
    const std::string what = sqlite3_errmsg(db_);
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
      // The write lock of a write-ahead log is on its shared-memory file.
      std::string holder = LockHolder(path_ + "-shm");
      if (holder.empty()) holder = LockHolder(path_);
      throw ArchiveError("archive '" + path_ + "' is locked" + (holder.empty() ? "" : " by " + holder) +
                         "; waited " + std::to_string(waitMs_ / 1000) + " s");
    }
    if (primary == SQLITE_NOTADB) {
      throw ArchiveError("archive '" + path_ + "' is not an archive: " + what);
    }
    if (primary == SQLITE_CORRUPT) {
      throw ArchiveError("archive '" + path_ + "' is damaged: " + what);
    }
    if (primary == SQLITE_FULL) {
      throw ArchiveError("archive '" + path_ + "': disk full; nothing of this change was stored");
    }
    throw ArchiveError("archive '" + path_ + "': " + what);
  }

  std::string path_;
  int waitMs_;
  std::string user_;
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<Connection> ConnectSqlite(const std::string& path, const ConnectOptions& options,
                                          std::optional<std::string> user) {
  return std::make_unique<SqliteConnection>(path, options, std::move(user));
}

}  // namespace nipt::archive
