// Loading the largest shipped table, from its file and from memory: the
// difference is what opening and reading the file costs.

#include <fstream>
#include <iterator>
#include <string>

#include <benchmark/benchmark.h>

#include "tables/risk_table_file.h"

namespace {

const std::string kT18 = std::string(NIPT_TABLE_DATA_DIR) + "/T18risk.txt";

void BM_LoadT18FromFile(benchmark::State& state) {
  for (auto _ : state) {
    nipt::RiskTable table;
    nipt::LoadRiskTable(kT18, table, 26, 11);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_LoadT18FromFile);

void BM_LoadT18FromMemory(benchmark::State& state) {
  std::ifstream in(kT18, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (auto _ : state) {
    nipt::RiskTable table;
    nipt::TableTextReader reader(text);
    nipt::LoadRiskTable(reader, table, 26, 11);
    benchmark::DoNotOptimize(table);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadT18FromMemory);

}  // namespace
