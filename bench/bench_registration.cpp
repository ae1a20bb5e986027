#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "qel-sdk/qel-sdk.h"
#include "support/capture.h"
#include "support/model_catalog.h"
#include "support/temp_dir.h"
#include "support/weight_writer.h"

namespace {

// One registration, on a fresh instance each time so that the weight file is
// read rather than shared by its base name. `write` puts model.txt (and what
// it names) into the folder; a result other than `expected` ends the run.
void registration(benchmark::State& state, const std::function<void(const qeltest::TempDir&)>& write,
                  int expected) {
  qeltest::TempDir dir;
  write(dir);
  qeltest::OutputCapture quiet;
  for (auto _ : state) {
    Qel_SDK_GlobalDestroy();
    Qel_SDK_GlobalInit(dir.path().c_str());
    if (Qel_SDK_SetModel("model.txt", "model") != expected) {
      state.SkipWithError("unexpected result");
      break;
    }
  }
  Qel_SDK_GlobalDestroy();
}

void weightFile(const qeltest::TempDir& dir, const qeltest::WeightWriter& weight) {
  weight.write(dir.file("model.bin"));
  qeltest::writeControlFile(dir.file("model.txt"), {"WEIGHT model.bin"});
}

// The catalogue's generation-3 model (27 kB).
void BM_RegisterWorkingModel(benchmark::State& state) {
  registration(state, [](const auto& dir) { weightFile(dir, qeltest::everyCleaner()[2].records.writer()); }, 0);
}

// The most records a weight file may hold, each a float of its own name.
void BM_RegisterRecordsAtTheLimit(benchmark::State& state) {
  registration(state, [](const auto& dir) { weightFile(dir, qeltest::tinyRecords(65536)); }, 0);
}

// 2 000 000 tiny records (39 MB): refused at the 65 537th.
void BM_RefuseTwoMillionRecords(benchmark::State& state) {
  registration(state, [](const auto& dir) { weightFile(dir, qeltest::tinyRecords(2000000)); }, 2);
}

// 2 000 000 settings (22 MB): refused by its size before it is read.
void BM_RefuseTwoMillionSettings(benchmark::State& state) {
  registration(
      state,
      [](const auto& dir) {
        qeltest::writeTextFile(dir.file("model.txt"), "WEIGHT model.bin\n" + qeltest::manySettings(2000000));
      },
      2);
}

}  // namespace

BENCHMARK(BM_RegisterWorkingModel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegisterRecordsAtTheLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseTwoMillionRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseTwoMillionSettings)->Unit(benchmark::kMicrosecond);
