/*
 * Assembles weight files in memory as a string of little-endian fields, keeping runs of zeros only
 * as positions that are left as holes in the file. Record builders chain a name, a type code and a
 * body through the low-level writers. write replays the stored zero runs as seeks. The remaining
 * helpers write control and text files and read files back.
 */
#include "support/weight_writer.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qeltest {

// Empty values stand for all zeros. Any other count must equal rows * cols (2 x 3 needs 6),
// otherwise invalid_argument is thrown.
Matrix makeMatrix(uint32_t rows, uint32_t cols, std::vector<float> values) {
  Matrix m;
  m.rows = rows;
  m.cols = cols;
  if (values.empty()) values.assign(static_cast<size_t>(rows) * cols, 0.0f);
  if (values.size() != static_cast<size_t>(rows) * cols) throw std::invalid_argument("makeMatrix: wrong value count");
  m.data = std::move(values);
  return m;
}

WeightWriter& WeightWriter::u32(uint32_t value) {
  char b[4];
  // Lowest byte first regardless of host byte order: 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  data.append(b, 4);
  return *this;
}

WeightWriter& WeightWriter::i32(int32_t value) { return u32(static_cast<uint32_t>(value)); }

WeightWriter& WeightWriter::f32(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return u32(bits);
}

WeightWriter& WeightWriter::name(const std::string& value) {
  u32(static_cast<uint32_t>(value.size()));
  data += value;
  return *this;
}

WeightWriter& WeightWriter::raw(const std::string& bytes) {
  data += bytes;
  return *this;
}

WeightWriter& WeightWriter::vectorBody(const std::vector<float>& value) {
  u32(static_cast<uint32_t>(value.size()));
  for (float v : value) f32(v);
  return *this;
}

WeightWriter& WeightWriter::matrixBody(const Matrix& value) {
  u32(value.rows).u32(value.cols);
  for (float v : value.data) f32(v);
  return *this;
}

// Type codes run 0 float, 1 int, 2 string, 3 vector, 4 matrix, 5 vectors, 6 matrices.
WeightWriter& WeightWriter::addFloat(const std::string& n, float value) { return name(n).u32(0).f32(value); }

WeightWriter& WeightWriter::addInt(const std::string& n, int32_t value) { return name(n).u32(1).i32(value); }

WeightWriter& WeightWriter::addString(const std::string& n, const std::string& value) {
  return name(n).u32(2).name(value);
}

WeightWriter& WeightWriter::addVector(const std::string& n, const std::vector<float>& value) {
  return name(n).u32(3).vectorBody(value);
}

WeightWriter& WeightWriter::addMatrix(const std::string& n, const Matrix& value) {
  return name(n).u32(4).matrixBody(value);
}

WeightWriter& WeightWriter::addVectors(const std::string& n, const std::vector<std::vector<float>>& value) {
  // A list holds its element count, then each element's body, with no per-element name or code.
  name(n).u32(5).u32(static_cast<uint32_t>(value.size()));
  for (const auto& v : value) vectorBody(v);
  return *this;
}

WeightWriter& WeightWriter::addMatrices(const std::string& n, const std::vector<Matrix>& value) {
  name(n).u32(6).u32(static_cast<uint32_t>(value.size()));
  for (const auto& m : value) matrixBody(m);
  return *this;
}

WeightWriter& WeightWriter::strayBytes(size_t count) {
  data.append(count, '\x5a');
  return *this;
}

WeightWriter& WeightWriter::cutTo(size_t size) {
  // Hole positions are offsets into data, so cutting after zeros could leave a hole past the
  // data's end.
  if (!holes.empty()) throw std::logic_error("WeightWriter: cutTo after zeros");
  if (size < data.size()) data.resize(size);
  return *this;
}

WeightWriter& WeightWriter::zeros(uint64_t count) {
  if (count == 0) return *this;
  // data does not grow; only size() counts the zeros.
  holes.emplace_back(data.size(), count);
  holeBytes += count;
  return *this;
}

const std::string& WeightWriter::bytes() const {
  if (!holes.empty()) throw std::logic_error("WeightWriter: bytes of a file with zeros");
  return data;
}

// Seeking past the end and writing leaves the bytes between as a hole; a
// file that ends in zeros gets its last zero written, to have its length.
void WeightWriter::write(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  size_t written = 0;
  uint64_t offset = 0;
  // Writes the data up to each hole, then seeks past its zeros. For example, 10 bytes, zeros(100)
  // and 4 more bytes write bytes 0 to 9, seek to 110 and write the last 4 there, giving a length
  // of 114.
  for (const auto& [at, count] : holes) {
    out.write(data.data() + written, static_cast<std::streamsize>(at - written));
    offset += at - written + count;
    written = at;
    out.seekp(static_cast<std::streamoff>(offset));
  }
  // When the last hole ends the file, nothing follows the seek and the file would stop short.
  // Stepping back one byte and writing a zero gives it its full length.
  if (written == data.size() && !holes.empty()) {
    out.seekp(-1, std::ios::cur);
    out.put('\0');
  }
  out.write(data.data() + written, static_cast<std::streamsize>(data.size() - written));
  if (!out) throw std::runtime_error("cannot write " + path);
}

WeightWriter tinyRecords(size_t count) {
  WeightWriter file;
  for (size_t i = 0; i < count; ++i) file.addFloat("r" + std::to_string(i), 0.0f);
  return file;
}

std::string manySettings(size_t count) {
  std::string text;
  // For example, count 2 gives "S0 1\nS1 1\n".
  for (size_t i = 0; i < count; ++i) text += "S" + std::to_string(i) + " 1\n";
  return text;
}

void writeControlFile(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    // No line end follows the last line.
    if (i) text += "\n";
    text += lines[i];
  }
  writeTextFile(path, text);
}

void writeTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qeltest
