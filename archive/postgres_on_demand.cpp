// ConnectPostgres for a program that has libpq as a module (nipt_batch):
// the module is loaded at the first connection to a server.

#include "archive/connection.h"
#include "io/shared_module.h"

namespace nipt::archive {

std::unique_ptr<Connection> ConnectPostgres(const std::string& uri) {
  using Entry = Connection* (*)(const std::string&);
  static const auto connect = [] {
    try {
      return reinterpret_cast<Entry>(io::ModuleEntry("nipt_archive_postgres",
                                                     "nipt_archive_postgres_connect",
                                                     "PostgreSQL module"));
    } catch (const std::exception& e) {
      throw ArchiveError(e.what());
    }
  }();
  return std::unique_ptr<Connection>(connect(uri));
}

}  // namespace nipt::archive
