// nipt_review: the review and sign-off of stored runs, from the command line.
// See the README, "Review and sign-off".

#include <clocale>
#include <cstdio>
#include <exception>
#include <map>

#include "platform/standard_descriptors.h"
#include "review/command.h"

int main(int argc, char** argv) {
  nipt::platform::OpenClosedStandardDescriptors();
  std::setlocale(LC_ALL, "");
  using namespace nipt::review;
  Options options;
  CLI::App app{"The review and sign-off of runs stored by nipt_batch --archive.", "nipt_review"};
  app.require_subcommand(1);
  app.add_option("--archive", options.archive,
                 "a SQLite file or a postgresql:// URI (default: $NIPT_ARCHIVE)")
      ->envname("NIPT_ARCHIVE");
  std::map<CLI::App*, Command> commands;
  for (auto add : {AddRuns, AddShow, AddDecide, AddSign, AddAudit, AddVerify, AddOutcome, AddQuality, AddSigners,
                   AddInit, AddExport,
#ifdef NIPT_WITH_REPORT
                   AddReport,
#endif
       }) {
    Command command = add(app, options);
    commands.emplace(command.sub, std::move(command));
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kFailed;
  }
  try {
    for (auto& [sub, command] : commands) {
      if (!sub->parsed()) continue;
      if (command.runWithoutArchive) return command.runWithoutArchive(options, stdout);
      nipt::archive::Archive archive = nipt::archive::Archive::Open(options.archive);
      const int status = command.run(archive, options, stdout);
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "nipt_review: cannot write the output\n");
        return kFailed;
      }
      return status;
    }
  } catch (const nipt::archive::RefusedError& e) {
    std::fprintf(stderr, "nipt_review: %s\n", e.what());
    return kRefused;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nipt_review: %s\n", e.what());
    return kFailed;
  }
  return kFailed;
}
