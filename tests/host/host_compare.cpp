// Compares the outputs of the host test from two builds (OUT.int16 and
// OUT.float of each): equal within rounding when no 16-bit sample differs by
// more than 1 and the float outputs' RMS difference stays below 1e-6 of the
// signal's RMS.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

template <typename T>
std::vector<T> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return {};
  std::vector<T> values(bytes.size() / sizeof(T));
  if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: host_compare OUT_A OUT_B\n");
    return 2;
  }
  const std::string a = argv[1], b = argv[2];
  const auto shortsA = readAll<int16_t>(a + ".int16"), shortsB = readAll<int16_t>(b + ".int16");
  const auto floatsA = readAll<float>(a + ".float"), floatsB = readAll<float>(b + ".float");
  if (shortsA.empty() || shortsA.size() != shortsB.size() || floatsA.empty() || floatsA.size() != floatsB.size()) {
    std::fprintf(stderr, "host_compare: missing outputs or lengths differ\n");
    return 1;
  }

  int largest = 0;
  size_t differing = 0;
  for (size_t i = 0; i < shortsA.size(); ++i) {
    const int d = std::abs(shortsA[i] - shortsB[i]);
    largest = d > largest ? d : largest;
    differing += d != 0;
  }
  double signal = 0.0, difference = 0.0;
  for (size_t i = 0; i < floatsA.size(); ++i) {
    signal += static_cast<double>(floatsA[i]) * floatsA[i];
    const double d = static_cast<double>(floatsA[i]) - floatsB[i];
    difference += d * d;
  }
  const double ratio = signal > 0.0 ? std::sqrt(difference / signal) : INFINITY;
  const double level = std::sqrt(signal / static_cast<double>(floatsA.size()));
  std::printf("int16: %zu of %zu samples differ, by at most %d; float: RMS difference %.3g of the signal's (RMS %.3g)\n",
              differing, shortsA.size(), largest, ratio, level);
  // An output of silence would make any comparison pass.
  const bool ok = largest <= 1 && ratio < 1e-6 && level > 1e-3;
  if (!ok) std::fprintf(stderr, "host_compare: the two builds differ beyond rounding\n");
  return ok ? 0 : 1;
}
