#include "batch/files_named.h"

#include "platform/file_status.h"
#include "provenance/table_load.h"

namespace nipt::batch {

std::vector<io::FileIdentity> FilesNamed(const std::vector<std::string>& paths,
                                         const std::string& tablesDir) {
  std::vector<std::string> all = paths;
  for (const std::string& table : provenance::TablePaths(tablesDir)) all.push_back(table);
  std::vector<io::FileIdentity> files;
  for (const std::string& path : all) {
    platform::FileStatus status;
    if (path.empty() || path == "-") {
      if (platform::StatusOfDescriptor(0, status) == 0 && status.kind == platform::FileKind::Regular) {
        files.push_back(io::IdentityOf("standard input", status));
      }
    } else if (platform::StatusOfPath(path, status) == 0) {
      files.push_back(io::IdentityOf(path, status));
    }
  }
  return files;
}

}  // namespace nipt::batch
