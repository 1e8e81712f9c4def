// Which back end a target names: one place for every program, whichever
// way each back end reaches it (linked in, or a module loaded on demand).

#include "archive/connection.h"

namespace nipt::archive {

bool IsPostgresUri(const std::string& target) {
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Connection> Connect(const std::string& target, const ConnectOptions& options) {
  if (target.empty()) throw ArchiveError("no archive given (--archive DB or NIPT_ARCHIVE)");
  if (IsPostgresUri(target)) return ConnectPostgres(target);
  if (target.find("://") != std::string::npos) {
    throw ArchiveError("archive '" + target + "': not a file path and not a postgresql:// URI");
  }
  return ConnectSqlite(target, options, std::nullopt);
}

}  // namespace nipt::archive
