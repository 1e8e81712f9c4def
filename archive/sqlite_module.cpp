// The entry of the SQLite module: the back end over libsqlite3, for a
// program that loads it only when a run opens an archive.

#include "archive/connection.h"

extern "C" __attribute__((visibility("default"))) nipt::archive::Connection*
nipt_archive_sqlite_connect(const std::string& path, const nipt::archive::ConnectOptions& options,
                            std::optional<std::string> user) {
  return nipt::archive::ConnectSqlite(path, options, std::move(user)).release();
}
