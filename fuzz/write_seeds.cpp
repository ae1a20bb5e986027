// Writes the seed corpora of the fuzz targets into the folder given as the
// only argument, one subfolder per target: the working models of every
// cleaner class (from the tests' writers), the same with settings, a control
// file at the limit of settings, and programs of export calls that open, feed
// and close sessions on them.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "support/model_catalog.h"
#include "support/weight_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

void writeSeed(const std::string& dir, const std::string& name, const Bytes& bytes) {
  qelfuzz::makeDir(dir);
  qelfuzz::writeFile(dir + "/" + name, bytes.data(), bytes.size());
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Op codes and argument bytes as fuzz_export_calls reads them.
struct ProgramWriter {
  Bytes bytes;
  ProgramWriter& init() { return put({0, 1}); }
  ProgramWriter& shutDown() { return put({1}); }
  // Model choice, model name index, then no settings line.
  ProgramWriter& setModel(uint8_t model, uint8_t name) { return put({2, model, name, 0}); }
  // Rate indexes 2 (16000) and 6 (48000); duration index 0 to 3.
  ProgramWriter& openNoise(uint8_t inRate, uint8_t outRate, uint8_t ms, uint8_t name) {
    return put({3, inRate, outRate, ms, name});
  }
  ProgramWriter& openVoice(uint8_t rate, uint8_t ms, uint8_t name) { return put({4, rate, ms, name}); }
  ProgramWriter& closeNoise(uint8_t handle) { return put({5, handle}); }
  ProgramWriter& closeVoice(uint8_t handle) { return put({6, handle}); }
  // Both sample types with the session's own counts.
  ProgramWriter& frames(uint8_t handle, uint8_t seed) { return put({9, handle, seed, seed, 0}); }
  ProgramWriter& put(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const std::vector<qeltest::CatalogModel> models = qeltest::everyCleaner();

  for (const qeltest::CatalogModel& m : models) {
    const std::string weights = m.records.writer().bytes();
    writeSeed(root + "/fuzz_weight_loader", m.name, bytesOf(weights));
    std::string control = "WEIGHT model.bin\n";
    writeSeed(root + "/fuzz_model_sessions", m.name, bytesOf(control + '\0' + weights));
    for (const auto& [key, value] : qeltest::everyOption(m.name)) control += key + " " + value + "\n";
    writeSeed(root + "/fuzz_model_sessions", m.name + "-settings", bytesOf(control + '\0' + weights));
    // Values at the edge of what the noise cleaners can compute with.
    if (m.name == "cleanervad") continue;
    const std::string g = std::string("_v0_0_") + m.name.back();
    const std::string edges = "WEIGHT model.bin\nKORVA_ENABLE_RM_THRESHOLD" + g + " TRUE\nKORVA_RM_THRESHOLD" + g +
                              " 2.9e-39\nKORVA_RESCALE_REF_AMPL" + g + " 1e18\n";
    writeSeed(root + "/fuzz_model_sessions", m.name + "-edge-settings", bytesOf(edges + '\0' + weights));
  }

  // A control file at the limit of 4096 entries, the WEIGHT line among
  // them: one line more is refused. (Weight files at their limits would take
  // 512 KiB at least and slow the loader's fuzzing tenfold.)
  const std::string atLimit = "WEIGHT model.bin\n" + qeltest::manySettings(4095);
  writeSeed(root + "/fuzz_model_sessions", "settings-at-limit",
            bytesOf(atLimit + '\0' + models[2].records.writer().bytes()));

  // Every model registered, one session of each opened by name, fed and
  // closed; then the same by rate after a restart, at other rates and
  // durations.
  ProgramWriter all;
  all.init();
  for (uint8_t i = 0; i < models.size(); ++i) all.setModel(i, i);
  for (uint8_t i = 0; i < 5; ++i) all.openNoise(2, 2, 0, i).frames(i, i).frames(i, i + 1);
  all.openVoice(2, 0, 5).closeVoice(5);
  for (uint8_t i = 0; i < 5; ++i) all.closeNoise(i);
  all.shutDown().init().setModel(2, 0).setModel(5, 1);
  all.openNoise(6, 5, 1, 7).frames(6, 3).openNoise(5, 6, 3, 7).frames(7, 4).openVoice(2, 0, 7);
  all.closeNoise(6).frames(6, 1).shutDown().frames(7, 2);
  writeSeed(root + "/fuzz_export_calls", "every-model", all.bytes);
  for (uint8_t i = 0; i < models.size(); ++i) {
    ProgramWriter one;
    one.init().setModel(i, 0).openNoise(2, 2, i % 4, 0).frames(0, 1).frames(0, 2).frames(0, 3).closeNoise(0);
    one.openVoice(2, 0, 0).closeVoice(1).shutDown();
    writeSeed(root + "/fuzz_export_calls", models[i].name, one.bytes);
  }
  return 0;
}
