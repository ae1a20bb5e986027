#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "containers/matrix.h"

namespace qeltest {

using KORVA::CONTAINERS::Matrix;

// Builds a matrix of rows x cols from row-major values (zeros when values is
// empty).
Matrix makeMatrix(uint32_t rows, uint32_t cols, std::vector<float> values = {});

// Writes weight files in the library's binary record format: little-endian
// records of a length-prefixed name, a type code and a value. Records go out
// in the order they are added; raw bytes and cuts make broken files.
class WeightWriter {
 public:
  WeightWriter& addFloat(const std::string& name, float value);
  WeightWriter& addInt(const std::string& name, int32_t value);
  WeightWriter& addString(const std::string& name, const std::string& value);
  WeightWriter& addVector(const std::string& name, const std::vector<float>& value);
  WeightWriter& addMatrix(const std::string& name, const Matrix& value);
  WeightWriter& addVectors(const std::string& name, const std::vector<std::vector<float>>& value);
  WeightWriter& addMatrices(const std::string& name, const std::vector<Matrix>& value);

  // Pieces for hand-made records.
  WeightWriter& u32(uint32_t value);
  WeightWriter& i32(int32_t value);
  WeightWriter& f32(float value);
  WeightWriter& name(const std::string& value);  // length and bytes
  WeightWriter& raw(const std::string& bytes);

  WeightWriter& strayBytes(size_t count);  // trailing garbage after the records
  WeightWriter& cutTo(size_t size);        // drops everything from byte `size` on
  // `count` zero bytes, kept out of memory and written as a hole where the
  // file system has them (a sparse file): the values of a file of gigabytes
  // that takes a few KiB on disk. Not with cutTo or bytes().
  WeightWriter& zeros(uint64_t count);

  const std::string& bytes() const;
  uint64_t size() const { return data.size() + holeBytes; }
  void write(const std::string& path) const;

 private:
  WeightWriter& vectorBody(const std::vector<float>& value);
  WeightWriter& matrixBody(const Matrix& value);

  std::string data;
  // The zeros: where each run starts in `data`, and its length.
  std::vector<std::pair<size_t, uint64_t>> holes;
  uint64_t holeBytes = 0;
};

// A file of `count` float records, each of its own name ("r0", "r1", ...):
// as many records as a file over the loader's record limit holds.
WeightWriter tinyRecords(size_t count);

// `count` lines "S<i> 1", each with its line end: the settings of a control
// file with many of them.
std::string manySettings(size_t count);

// Writes a control file: one line per entry, joined with "\n".
void writeControlFile(const std::string& path, const std::vector<std::string>& lines);

// Writes any text file as it is.
void writeTextFile(const std::string& path, const std::string& text);

// A whole file's bytes as they are; throws when it cannot be read.
std::string readFileBytes(const std::string& path);

}  // namespace qeltest
