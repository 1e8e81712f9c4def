// The VeriSeq results reader on any file contents; the first byte says
// which trisomies take their variation coefficient from the file (bits 0-2).
// See pipeline_csv_fuzz.h for what is checked.

#include <cstdint>

#include "fuzz/pipeline_csv_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const nipt::fuzz::CsvFormat format{
      nipt::pipeline::PipelineFormat::VeriSeq,
      {"SampleID", "SampleType", "QCFailure", "QCWarning", "FF_Formatted", "NCV_21", "NCV_18", "NCV_13"},
      {"Median_21", "Stdev_21", "Median_18", "Stdev_18", "Median_13", "Stdev_13"},
      true};
  nipt::fuzz::RunCsvTarget(format, data, size);
  return 0;
}
