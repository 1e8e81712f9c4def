// The FluFFyPipe summary reader on any file contents (the first byte is not
// used). See pipeline_csv_fuzz.h for what is checked.

#include <cstdint>

#include "fuzz/pipeline_csv_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const nipt::fuzz::CsvFormat format{
      nipt::pipeline::PipelineFormat::FluFFy,
      {"SampleID", "FF_Formatted", "QCFlag", "Zscore_21", "Zscore_18", "Zscore_13"},
      {},
      false};
  nipt::fuzz::RunCsvTarget(format, data, size);
  return 0;
}
