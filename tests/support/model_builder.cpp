/*
 * Builds test models as records that can become a weight file or an in-memory Weight.
 * WeightRecords keeps name/value pairs in insertion order. writer() turns them into a WeightWriter
 * and weight() into a Weight. recurrentModel, headenModel and voiceModel fill a DenseStack with
 * seeded random layers, then add framing, normalisation and network records. makeModel and
 * writeModelFiles give a test the two forms the library accepts.
 */
#include "support/model_builder.h"

#include "support/signals.h"

#include <stdexcept>

namespace qeltest {

// This is a linear search. A missing name throws out_of_range, so at<T>() fails loudly; at<T>()
// throws bad_variant_access when the record holds another type.
WeightValue* WeightRecords::find(const std::string& name) {
  for (auto& record : records) {
    if (record.first == name) return &record.second;
  }
  throw std::out_of_range("no weight record " + name);
}

// A replaced record keeps its place, so the record order written to the file stays stable; new
// names go at the end.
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

// Only the first record with that name is removed; an absent name leaves the records unchanged.
WeightRecords& WeightRecords::remove(const std::string& name) {
  for (auto it = records.begin(); it != records.end(); ++it) {
    if (it->first == name) {
      records.erase(it);
      break;
    }
  }
  return *this;
}

// Exactly one branch of the if constexpr chain matches each variant alternative. Records are added
// to the writer in their stored order.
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
          // An int32_t record is stored as int; every other alternative is copied in under its own
          // type.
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

namespace {

// The dense layers of a network with random weights in [-scale, scale).
struct DenseStack {
  std::vector<Matrix> nonLinear;
  std::vector<Matrix> linear;
  std::vector<std::vector<float>> nonLinearBias;
  std::vector<std::vector<float>> linearBias;
  uint32_t width;  // of the last layer added
  float scale;
  // The seed is advanced after every random draw, so each matrix and bias gets its own values, and
  // one spec seed always rebuilds the same model.
  uint32_t seed;

  Matrix matrix(uint32_t rows, uint32_t cols) {
    // The element count is computed in size_t so that the product rows * cols does not wrap in 32
    // bits.
    return makeMatrix(rows, cols, randomValues(static_cast<size_t>(rows) * cols, scale, seed++));
  }
  // Both branches of one hidden layer on the current width.
  void hidden(uint32_t out) {
    // Matrices have the input width as rows and the layer width as columns. Each hidden layer uses
    // four seeds, one for each matrix and bias.
    nonLinear.push_back(matrix(width, out));
    linear.push_back(matrix(width, out));
    nonLinearBias.push_back(randomValues(out, scale, seed++));
    linearBias.push_back(randomValues(out, scale, seed++));
    width = out;
  }
  // The output layer: a non-linear branch whose bias is outputBias.
  void output(uint32_t from, uint32_t out, float outputBias) {
    // Only the non-linear lists grow here, so after output() the linear lists are one entry
    // shorter unless the caller adds one.
    nonLinear.push_back(matrix(from, out));
    nonLinearBias.push_back(std::vector<float>(out, outputBias));
  }
};

// FiltrEnd is written as bandEnd(), so -1 becomes the coefficient count. With 512-sample frames,
// CoefficientNumber and FiltrEnd are both 257.
WeightRecords frameRecords(const ModelFrame& f, const std::string& version) {
  WeightRecords r;
  r.set("Version", version)
      .set("SampleRate", f.sampleRate)
      .set("FrameLength", f.frameLength)
      .set("Step", f.step)
      .set("CoefficientNumber", f.coefficientNumber())
      .set("FiltrBegin", f.filtrBegin)
      .set("FiltrEnd", f.bandEnd())
      .set("PreviewFrames", f.previewFrames);
  return r;
}

void setNetwork(WeightRecords& r, const DenseStack& net) {
  r.set("WeightLinear", net.linear)
      .set("WeightNonLinear", net.nonLinear)
      .set("BaesLinear", net.linearBias)
      .set("BaesNonLinear", net.nonLinearBias);
}

}  // namespace

WeightRecords recurrentModel(const RecurrentModelSpec& spec) {
  const uint32_t features = spec.featureWidth ? spec.featureWidth : spec.bandWidth();
  const uint32_t mask = spec.maskWidth ? spec.maskWidth : spec.bandWidth();
  const uint32_t state = spec.hidden.back();
  // The network input is the state followed by the preview frames. With the defaults (band 257,
  // hidden {8}, one preview frame) this is 8 + 257 = 265.
  const uint32_t input = state + static_cast<uint32_t>(spec.previewFrames) * features;
  DenseStack net{{}, {}, {}, {}, input, spec.weightScale, spec.seed};
  for (uint32_t width : spec.hidden) net.hidden(width);
  // The output layer reads the state, which is the last hidden width, and yields one mask value
  // per column.
  net.output(state, mask, spec.outputBias);

  WeightRecords r = frameRecords(spec, spec.version);
  r.set("MU", spec.mu).set("SD", spec.sd);
  setNetwork(r, net);
  if (spec.gateWidth > 0) {
    // The gate is drawn after the network, so adding a gate does not change the network's weights
    // for the same seed.
    r.set("WeightGRU", net.matrix(input, spec.gateWidth))
        .set("BaesGRU", std::vector<float>(spec.gateWidth, spec.gateBias));
  }
  return r;
}

uint32_t compressedWidth(uint32_t n, int rate) {
  // The value is n (rate + 2) / 2^(rate + 1), computed in 64 bits. For example, n 256 gives 192 at
  // rate 1 and 128 at rate 2, and n 128 at rate 2 gives 64.
  return static_cast<uint32_t>(static_cast<uint64_t>(n) * static_cast<uint64_t>(rate + 2) >> (rate + 1));
}

WeightRecords headenModel(const HeadenModelSpec& spec) {
  const uint32_t input = spec.inputLength();
  const uint32_t mask = spec.maskWidth ? spec.maskWidth : spec.bandWidth();
  DenseStack net{{}, {}, {}, {}, input, spec.weightScale, spec.seed};
  std::vector<std::vector<float>> multiplier;
  std::vector<std::vector<float>> reducer;
  for (uint32_t width : spec.hidden) {
    net.hidden(width);
    // One multiplier and one reducer vector are added per hidden layer, each as wide as that
    // layer.
    multiplier.push_back(std::vector<float>(width, spec.headenMultiplier));
    reducer.push_back(std::vector<float>(width, spec.headenReducer));
  }
  const uint32_t last = net.width;
  net.output(last, mask, spec.outputBias);
  net.linear.push_back(makeMatrix(last, mask));  // counts the output layer; never read
  net.linearBias.push_back(std::vector<float>(mask, 0.0f));

  WeightRecords r = frameRecords(spec, spec.version);
  // MU and SD hold one value per network input, so their length equals inputLength().
  r.set("NATFrameCount", spec.natFrameCount)
      .set("MU", std::vector<float>(input, spec.mu))
      .set("SD", std::vector<float>(input, spec.sd))
      .set("HeadenMultiplier", multiplier)
      .set("HeadenReducer", reducer);
  setNetwork(r, net);
  return r;
}

WeightRecords voiceModel(const VoiceModelSpec& spec) {
  // Here the state is the first hidden width, whereas recurrentModel uses the last.
  const uint32_t state = spec.hidden.front();
  const uint32_t input = spec.inputLength();
  DenseStack net{{}, {}, {}, {}, input, spec.weightScale, spec.seed};
  for (uint32_t width : spec.hidden) net.hidden(width);
  const uint32_t last = net.width;
  net.output(state, 1, 0.0f);  // sizes the state; never read
  // After this push, the linear and non-linear lists both have one entry per hidden layer plus
  // one.
  net.linear.push_back(net.matrix(last, spec.outputWidth));
  net.linearBias.push_back(std::vector<float>(spec.outputWidth, spec.outputBias));

  WeightRecords r;
  r.set("Version", spec.version)
      .set("SampleRate", spec.sampleRate)
      .set("FrameLength", spec.frameLength)
      .set("MU", std::vector<float>(VoiceModelSpec::featureCount, spec.mu))
      .set("SD", std::vector<float>(VoiceModelSpec::featureCount, spec.sd));
  setNetwork(r, net);
  r.set("WeightGRU", net.matrix(input, spec.gateWidth))
      .set("BaesGRU", std::vector<float>(spec.gateWidth, spec.gateBias));
  if (!spec.minMax.empty()) r.set("Test_MINMAX", spec.minMax);
  if (!spec.bestF1.empty()) r.set("Test_BestF1", spec.bestF1);
  return r;
}

std::shared_ptr<Model> makeModel(const WeightRecords& records, const Settings& settings) {
  auto model = std::make_shared<Model>();
  model->first = records.weight();
  // Each setting is handed to the model's settings in order, with its value copied.
  for (const auto& [key, value] : settings) model->second.add(key, std::string(value), true);
  return model;
}

std::string writeModelFiles(const TempDir& dir, const std::string& name, const WeightRecords& records,
                            const Settings& settings) {
  const std::string weightPath = dir.file(name + ".bin");
  const std::string controlPath = dir.file(name + ".txt");
  records.writer().write(weightPath);
  // The control file names the weight file by its full path, followed by one "key value" line per
  // setting.
  std::vector<std::string> lines = {"WEIGHT " + weightPath};
  for (const auto& [key, value] : settings) lines.push_back(key + " " + value);
  writeControlFile(controlPath, lines);
  return controlPath;
}

}  // namespace qeltest
