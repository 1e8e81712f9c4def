// ConnectSqlite for a program that has libsqlite3 as a module (nipt_batch):
// the module is loaded at the first SQLite archive a run opens, so that a
// run without --archive maps no libsqlite3.

#include "archive/connection.h"
#include "io/shared_module.h"

namespace nipt::archive {

std::unique_ptr<Connection> ConnectSqlite(const std::string& path, const ConnectOptions& options,
                                          std::optional<std::string> user) {
  using Entry = Connection* (*)(const std::string&, const ConnectOptions&, std::optional<std::string>);
  static const auto connect = [] {
    try {
      return reinterpret_cast<Entry>(io::ModuleEntry("nipt_archive_sqlite", "nipt_archive_sqlite_connect",
                                                     "SQLite module"));
    } catch (const std::exception& e) {
      throw ArchiveError(e.what());
    }
  }();
  return std::unique_ptr<Connection>(connect(path, options, std::move(user)));
}

}  // namespace nipt::archive
