#include "provenance/read_digest.h"

namespace nipt::provenance {

ReadDigest::ReadDigest(io::InputFile& file) : file_(file) {
  file_.ObserveReads([this](std::string_view bytes) { sha_.Update(bytes); });
}

ReadDigest::~ReadDigest() { file_.ObserveReads({}); }

std::string ReadDigest::Hex() {
  if (hex_.empty()) hex_ = ToHex(sha_.Finish());
  return hex_;
}

void ReadDigest::Check(std::string_view before, std::string_view name) {
  if (Hex() != before) {
    throw io::InputError(std::string(name) +
                         " changed while the run read it: the SHA-256 taken before is not that "
                         "of the bytes read; run again once it is complete");
  }
}

}  // namespace nipt::provenance
