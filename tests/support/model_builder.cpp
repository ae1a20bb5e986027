#include "support/model_builder.h"

#include "support/signals.h"

#include <stdexcept>

namespace qeltest {

WeightValue* WeightRecords::find(const std::string& name) {
  for (auto& record : records) {
    if (record.first == name) return &record.second;
  }
  throw std::out_of_range("no weight record " + name);
}

WeightRecords& WeightRecords::set(const std::string& name, WeightValue value) {
  for (auto& record : records) {
    if (record.first == name) {
      record.second = std::move(value);
      return *this;
    }
  }
  records.emplace_back(name, std::move(value));
  return *this;
}

WeightRecords& WeightRecords::remove(const std::string& name) {
  for (auto it = records.begin(); it != records.end(); ++it) {
    if (it->first == name) {
      records.erase(it);
      break;
    }
  }
  return *this;
}

WeightWriter WeightRecords::writer() const {
  WeightWriter w;
  for (const auto& [name, value] : records) {
    std::visit(
        [&, n = name](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, float>) w.addFloat(n, v);
          if constexpr (std::is_same_v<T, int32_t>) w.addInt(n, v);
          if constexpr (std::is_same_v<T, std::string>) w.addString(n, v);
          if constexpr (std::is_same_v<T, std::vector<float>>) w.addVector(n, v);
          if constexpr (std::is_same_v<T, Matrix>) w.addMatrix(n, v);
          if constexpr (std::is_same_v<T, std::vector<std::vector<float>>>) w.addVectors(n, v);
          if constexpr (std::is_same_v<T, std::vector<Matrix>>) w.addMatrices(n, v);
        },
        value);
  }
  return w;
}

std::shared_ptr<Weight> WeightRecords::weight() const {
  auto weight = std::make_shared<Weight>();
  for (const auto& [name, value] : records) {
    std::visit(
        [&, n = name](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, int32_t>) {
            weight->add<int>(n, static_cast<int>(v));
          } else {
            weight->add<T>(n, T(v));
          }
        },
        value);
  }
  return weight;
}

WeightRecords recurrentModel(const RecurrentModelSpec& spec) {
  const uint32_t band = static_cast<uint32_t>(spec.bandEnd() - spec.filtrBegin);
  const uint32_t features = spec.featureWidth ? spec.featureWidth : band;
  const uint32_t mask = spec.maskWidth ? spec.maskWidth : band;
  const uint32_t state = spec.hidden.back();
  uint32_t seed = spec.seed;
  auto matrix = [&](uint32_t rows, uint32_t cols) {
    return makeMatrix(rows, cols, randomValues(static_cast<size_t>(rows) * cols, spec.weightScale, seed++));
  };
  std::vector<Matrix> nonLinear;
  std::vector<Matrix> linear;
  std::vector<std::vector<float>> nonLinearBias;
  std::vector<std::vector<float>> linearBias;
  uint32_t input = state + static_cast<uint32_t>(spec.previewFrames) * features;
  for (uint32_t width : spec.hidden) {
    nonLinear.push_back(matrix(input, width));
    linear.push_back(matrix(input, width));
    nonLinearBias.push_back(randomValues(width, spec.weightScale, seed++));
    linearBias.push_back(randomValues(width, spec.weightScale, seed++));
    input = width;
  }
  nonLinear.push_back(matrix(state, mask));
  nonLinearBias.push_back(std::vector<float>(mask, spec.outputBias));

  WeightRecords r;
  r.set("Version", spec.version)
      .set("SampleRate", spec.sampleRate)
      .set("FrameLength", spec.frameLength)
      .set("Step", spec.step)
      .set("CoefficientNumber", spec.coefficientNumber())
      .set("FiltrBegin", spec.filtrBegin)
      .set("FiltrEnd", spec.bandEnd())
      .set("PreviewFrames", spec.previewFrames)
      .set("MU", spec.mu)
      .set("SD", spec.sd)
      .set("WeightLinear", linear)
      .set("WeightNonLinear", nonLinear)
      .set("BaesLinear", linearBias)
      .set("BaesNonLinear", nonLinearBias);
  return r;
}

std::shared_ptr<Model> makeModel(const WeightRecords& records, const Settings& settings) {
  auto model = std::make_shared<Model>();
  model->first = records.weight();
  for (const auto& [key, value] : settings) model->second.add(key, std::string(value), true);
  return model;
}

std::string writeModelFiles(const TempDir& dir, const std::string& name, const WeightRecords& records,
                            const Settings& settings) {
  const std::string weightPath = dir.file(name + ".bin");
  const std::string controlPath = dir.file(name + ".txt");
  records.writer().write(weightPath);
  std::vector<std::string> lines = {"WEIGHT " + weightPath};
  for (const auto& [key, value] : settings) lines.push_back(key + " " + value);
  writeControlFile(controlPath, lines);
  return controlPath;
}

}  // namespace qeltest
