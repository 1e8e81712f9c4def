// ArchiveStep of a build without the run archive (the Windows build: Debian
// has no SQLite or libpq for MinGW). A run asked to store itself stops
// before anything is computed, as one whose archive cannot be opened does.

#include "batch/archive_step.h"

#include "core/errors.h"

namespace nipt::batch {

class RunArchiveOutput {};

ArchiveStep::ArchiveStep(const CommandLine& line) : line_(line) {
  if (!line.archive.empty()) {
    throw Error("--archive '" + line.archive + "': the run archive is not in this build");
  }
}

ArchiveStep::~ArchiveStep() = default;

void ArchiveStep::Attach(Options&) {}
void ArchiveStep::Attach(PipelineOptions&) {}
int ArchiveStep::Finish(int status) { return status; }

}  // namespace nipt::batch
