// A whole Compute on the initial texts, through a window that holds its
// texts in an array, as the Qt window holds them in its widgets.

#include <array>
#include <string>

#include <benchmark/benchmark.h>

#include "core/compute.h"

namespace nipt {
namespace {

class ArrayWindow final : public WindowPort {
 public:
  ArrayWindow() {
    for (int f = 0; f < 13; ++f) texts_[f] = std::string(InitialText(static_cast<Field>(f)));
  }
  FieldText ReadField(Field f) override { return ToFieldText(texts_[static_cast<int>(f)]); }
  void WriteField(Field f, const std::string& text) override {
    std::string& held = texts_[static_cast<int>(f)];
    if (held != text) held = text;
  }
  bool IsChecked(CheckBox box) override { return box == CheckBox::CheckBox2 && additional; }
  std::string Label11Caption() override { return label_; }
  void SetLabel11Caption(const std::string& c) override { label_ = c; }
  void ShowMessage(const std::string&) override {}
  void ReportFaultyField(Field) override {}
  std::optional<std::string> ShowSaveDialog(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  void Reset(Field f) { texts_[static_cast<int>(f)] = std::string(InitialText(f)); }
  bool additional = false;

 private:
  std::array<std::string, 13> texts_;
  std::string label_ = "Table used";
};

void BM_NormalUpperTail(benchmark::State& s) {
  ExtendedReal x = 2;
  for (auto _ : s) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(NormalUpperTail(x));
  }
}
BENCHMARK(BM_NormalUpperTail);

void BM_NormalUpperTailFarTail(benchmark::State& s) {
  ExtendedReal x = 8;
  for (auto _ : s) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(NormalUpperTail(x));
  }
}
BENCHMARK(BM_NormalUpperTailFarTail);

// Six fields read (the additional risk box ticked with "0", which leaves the
// results of the initial texts), three results written.
void BM_ComputeInitialTexts(benchmark::State& s) {
  AppState state;
  ArrayWindow window;
  window.additional = true;
  NoResultsLog log;
  for (auto _ : s) {
    // Put the outputs back so each run really writes three changed texts.
    window.Reset(Field::Edit12);
    window.Reset(Field::Edit5);
    window.Reset(Field::Edit13);
    Button2Click(state, window, log);
  }
}
BENCHMARK(BM_ComputeInitialTexts);

}  // namespace
}  // namespace nipt
