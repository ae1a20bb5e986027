#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace qelaudio {

// A regular file's bytes as libsndfile reads and writes them (see the .cpp).
struct DescriptorIo;

// The sample formats a mono WAV may hold here.
enum class SampleFormat { Pcm16, Float };

// Why a file could not be used; what() is one line that names the file.
struct SoundFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A mono WAV file of 16-bit PCM or 32-bit float samples, read or written a
// block at a time. Samples travel as floats in [-1, 1) (16-bit values / 32768)
// or as 16-bit integers; libsndfile converts between the two only where the
// file's format differs from the call's.
class SoundFile {
 public:
  // Opens for reading. Throws SoundFileError for a file that cannot be read,
  // is not a WAV, has more than one channel, or holds another sample format.
  // A regular file is read through this class's own reads, so that a read
  // that fails, in the header too, fails with the system's reason rather
  // than as a format libsndfile does not know; a pipe is read by libsndfile.
  static SoundFile openRead(const std::string& path);
  // Creates (replaces) a file for writing.
  static SoundFile openWrite(const std::string& path, int rate, SampleFormat format);
  // Writes through an open descriptor of an empty file, which stays the
  // caller's (open after close()); `name` is for messages. Every write is
  // this class's own, so that one that fails, of the header too (written
  // here and again at close()), makes the next write() or close() throw
  // SoundFileError with the system's reason.
  static SoundFile openWrite(int descriptor, const std::string& name, int rate, SampleFormat format);

  SoundFile(SoundFile&& other) noexcept;
  SoundFile& operator=(SoundFile&& other) noexcept;
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;
  ~SoundFile();

  int rate() const { return sampleRate; }
  SampleFormat format() const { return sampleFormat; }
  int64_t frames() const { return frameCount; }  // samples in a file opened for reading
  // Samples that the header of a file opened for reading claims: more than
  // frames() when the file was cut short, of which only frames() are read.
  int64_t claimedFrames() const { return claimedCount; }
  // The descriptor of a file opened for reading (else -1): the file opened,
  // whatever its path names by now.
  int descriptor() const { return fd; }

  // Reads up to count samples; returns how many were read (0 at the end).
  // Throws SoundFileError when a read fails (with the system's reason for a
  // regular file), or when a file ends before the samples it held when
  // opened (cut short meanwhile); a pipe ends where its stream does.
  size_t read(float* samples, size_t count);
  size_t read(int16_t* samples, size_t count);
  // Writes all count samples or throws.
  void write(const float* samples, size_t count);
  void write(const int16_t* samples, size_t count);
  // Completes the file (its header) or throws; the destructor closes quietly.
  void close();

 private:
  SoundFile(int fd, std::string path);
  void release();
  // Throws the system's reason when a read or write of the file failed.
  void checkCalls() const;
  void check(size_t done, size_t wanted);
  size_t checkRead(size_t got, size_t wanted);
  // Through the file's own sample type, where the call's type differs.
  template <typename Stored, typename Sample>
  size_t readVia(Sample* samples, size_t count);
  template <typename Stored, typename Sample>
  void writeVia(const Sample* samples, size_t count);

  SNDFILE* handle = nullptr;
  int fd = -1;  // ours; libsndfile works on it without closing it
  std::unique_ptr<DescriptorIo> io;  // libsndfile's calls on the file; stays put when moved
  std::string name;
  bool writing = false;  // opened for writing
  int sampleRate = 0;
  SampleFormat sampleFormat = SampleFormat::Pcm16;
  int64_t frameCount = 0;
  int64_t claimedCount = 0;
  bool countKnown = false;  // frameCount is what a file opened for reading holds
  int64_t samplesRead = 0;
};

// A whole mono file in memory, samples as floats in [-1, 1).
struct Sound {
  int rate = 0;
  SampleFormat format = SampleFormat::Float;
  std::vector<float> samples;
};
Sound readSound(const std::string& path);
void writeSound(const std::string& path, const Sound& sound);

}  // namespace qelaudio
