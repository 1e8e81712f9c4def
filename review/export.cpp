#include <memory>

#include "delivery/archive_run.h"
#include "delivery/export.h"
#include "platform/file_status.h"
#include "review/command.h"

namespace nipt::review {

namespace {

struct ExportOptions {
  delivery::ExportTargets targets;
  std::string settings;
};

}  // namespace

Command AddExport(CLI::App& app, Options& o) {
  auto e = std::make_shared<ExportOptions>();
  Command c;
  c.sub = app.add_subcommand("export", "deliver a signed run as HL7 v2 ORU^R01 messages and/or a FHIR R4 Bundle");
  c.sub->add_option("RUN", o.run, "the run's id")->required();
  c.sub->add_option("--hl7", e->targets.hl7, "the HL7 v2.5.1 messages, one per sample");
  c.sub->add_option("--fhir", e->targets.fhir, "the FHIR R4 Bundle (JSON)");
  c.sub->add_option("--settings", e->settings,
                    "the [lims] keys from this file (default: the settings the run was stored with)");
  c.run = [e](archive::Archive& a, const Options& o, std::FILE* out) {
    delivery::ExportRequest request{o.run, e->targets, e->settings, {}};
    // A SQLite archive is a file the outputs may not replace.
    platform::FileStatus st;
    if (o.archive.rfind("postgresql:", 0) != 0 && o.archive.rfind("postgres:", 0) != 0 &&
        platform::StatusOfPath(o.archive, st) == 0) {
      request.inputs.push_back(io::IdentityOf(o.archive, st));
    }
    try {
      const delivery::ExportSummary s = delivery::ExportRun(a, request);
      std::fprintf(out, "run %lld (signature %d) exported: %zu samples, %zu lines, %zu corrected\n",
                   static_cast<long long>(o.run), s.signature, s.samples, s.lines, s.corrected);
      return kDone;
    } catch (const delivery::NotSignedError& err) {
      std::fprintf(stderr, "nipt_review: %s\n", err.what());
      return kRefused;
    }
  };
  return c;
}

}  // namespace nipt::review
