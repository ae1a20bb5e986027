#include "audio_file/sound_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "quoted_name/quoted_name.h"

namespace qelaudio {

namespace {

std::string describe(const std::string& path) { return qeltools::quotedName(path); }

// The line for a file that cannot be read or written (`doing`), and why.
SoundFileError cannot(const char* doing, const std::string& path, const std::string& why) {
  return SoundFileError(std::string("cannot ") + doing + " " + describe(path) + ": " + why);
}

// libsndfile's reason, without its "System error : " prefix and final dot.
std::string reason(SNDFILE* file) {
  std::string text = sf_strerror(file);
  const std::string prefix = "System error : ";
  if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// One scale both ways (libsndfile's own conversions read with 1/32768 but
// write with 32767, and pass floats to integers unscaled).
void convert(const int16_t* in, size_t count, float* out) {
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]) / 32768.0f;
}

void convert(const float* in, size_t count, int16_t* out) {
  for (size_t i = 0; i < count; ++i) {
    const float scaled = std::nearbyint(in[i] * 32768.0f);
    if (std::isnan(scaled)) {
      out[i] = 0;
    } else {
      out[i] = static_cast<int16_t>(scaled >= 32767.0f ? 32767.0f : scaled <= -32768.0f ? -32768.0f : scaled);
    }
  }
}

// The size that the header gives the data chunk, in samples of the given
// size; libsndfile counts frames() only from what the file holds.
int64_t claimedSamples(SNDFILE* file, int64_t present, int64_t sampleBytes) {
  SF_CHUNK_INFO wanted{};
  std::strcpy(wanted.id, "data");
  wanted.id_size = 4;
  SF_CHUNK_ITERATOR* chunk = sf_get_chunk_iterator(file, &wanted);
  SF_CHUNK_INFO found{};
  if (chunk == nullptr || sf_get_chunk_size(chunk, &found) != SF_ERR_NO_ERROR) return present;
  return static_cast<int64_t>(found.datalen) / sampleBytes;
}

}  // namespace

// libsndfile's reads and writes of a regular file, made here on its
// descriptor at a position of their own, so that no seek of the descriptor
// can fail and every failed call is seen: libsndfile reports no failed
// write of the header it writes again at close. Keeps the first error of
// the system.
struct DescriptorIo {
  int fd;
  sf_count_t position = 0;
  int error = 0;

  void fail(int reason) {
    if (error == 0) error = reason;
  }
};

namespace {

sf_count_t ioLength(void* data) {
  DescriptorIo& io = *static_cast<DescriptorIo*>(data);
  struct stat facts {};
  if (::fstat(io.fd, &facts) != 0) {
    io.fail(errno);
    return -1;
  }
  return facts.st_size;
}

sf_count_t ioSeek(sf_count_t offset, int whence, void* data) {
  DescriptorIo& io = *static_cast<DescriptorIo*>(data);
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? io.position : ioLength(data);
  if (base < 0) return -1;
  if (offset < -base) {
    io.fail(EINVAL);
    return -1;
  }
  return io.position = base + offset;
}

// Moves `count` bytes by `call` (pread or pwrite) at the position, going on
// after a short or interrupted call; returns the bytes moved, fewer at the
// end of the file or at an error, which it keeps.
template <typename Byte, typename Call>
sf_count_t transfer(DescriptorIo& io, Byte* bytes, sf_count_t count, Call call) {
  sf_count_t done = 0;
  while (done < count) {
    const ssize_t moved = call(io.fd, bytes + done, static_cast<size_t>(count - done), io.position);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) io.fail(errno);
    if (moved <= 0) break;
    done += moved;
    io.position += moved;
  }
  return done;
}

sf_count_t ioRead(void* to, sf_count_t count, void* data) {
  return transfer(*static_cast<DescriptorIo*>(data), static_cast<char*>(to), count, ::pread);
}

sf_count_t ioWrite(const void* from, sf_count_t count, void* data) {
  DescriptorIo& io = *static_cast<DescriptorIo*>(data);
  const sf_count_t done = transfer(io, static_cast<const char*>(from), count, ::pwrite);
  // A write that moves nothing and names no error still leaves the file short.
  if (done < count) io.fail(EIO);
  return done;
}

sf_count_t ioTell(void* data) { return static_cast<DescriptorIo*>(data)->position; }

SF_VIRTUAL_IO descriptorCalls = {ioLength, ioSeek, ioRead, ioWrite, ioTell};

}  // namespace

SoundFile::SoundFile(int fd, std::string path) : fd(fd), name(std::move(path)) {}

SoundFile SoundFile::openRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw cannot("read", path, std::strerror(errno));
  SoundFile sound(fd, path);
  struct stat kind {};
  if (::fstat(fd, &kind) != 0) throw cannot("read", path, std::strerror(errno));
  // A folder opens, but its first read fails; libsndfile would then call it
  // a format it does not know.
  if (S_ISDIR(kind.st_mode)) throw cannot("read", path, std::strerror(EISDIR));
  SF_INFO info{};
  if (S_ISREG(kind.st_mode)) {
    sound.io = std::make_unique<DescriptorIo>(DescriptorIo{fd});
    sound.handle = sf_open_virtual(&descriptorCalls, SFM_READ, &info, sound.io.get());
  } else {
    // libsndfile reads a pipe as a stream, never seeking back.
    sound.handle = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
  }
  sound.checkCalls();
  if (sound.handle == nullptr) throw cannot("read", path, reason(nullptr));
  sound.sampleRate = info.samplerate;
  sound.frameCount = info.frames;
  // A pipe's header may claim any count; only a file's size is known.
  sound.countKnown = S_ISREG(kind.st_mode);
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const int sub = info.format & SF_FORMAT_SUBMASK;
  if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) throw SoundFileError(describe(path) + " is not a WAV file");
  if (info.channels != 1) {
    throw SoundFileError(describe(path) + " has " + std::to_string(info.channels) + " channels; only mono is taken");
  }
  if (sub == SF_FORMAT_FLOAT) {
    sound.sampleFormat = SampleFormat::Float;
  } else if (sub != SF_FORMAT_PCM_16) {
    throw SoundFileError(describe(path) + " holds a sample format other than 16-bit PCM or 32-bit float");
  }
  sound.claimedCount = claimedSamples(sound.handle, info.frames, sub == SF_FORMAT_FLOAT ? 4 : 2);
  sound.checkCalls();
  return sound;
}

void SoundFile::checkCalls() const {
  if (io != nullptr && io->error != 0) throw cannot(writing ? "write" : "read", name, std::strerror(io->error));
}

SoundFile SoundFile::openWrite(int descriptor, const std::string& name, int rate, SampleFormat format) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | (format == SampleFormat::Float ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
  SoundFile sound(-1, name);
  sound.writing = true;
  sound.io = std::make_unique<DescriptorIo>(DescriptorIo{descriptor});
  sound.handle = sf_open_virtual(&descriptorCalls, SFM_WRITE, &info, sound.io.get());
  if (sound.handle == nullptr) throw cannot("write", name, reason(nullptr));
  sound.sampleRate = rate;
  sound.sampleFormat = format;
  return sound;
}

SoundFile SoundFile::openWrite(const std::string& path, int rate, SampleFormat format) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw cannot("write", path, std::strerror(errno));
  try {
    SoundFile sound = openWrite(fd, path, rate, format);
    sound.fd = fd;
    return sound;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

SoundFile::SoundFile(SoundFile&& other) noexcept { *this = std::move(other); }

SoundFile& SoundFile::operator=(SoundFile&& other) noexcept {
  if (this != &other) {
    release();
    handle = std::exchange(other.handle, nullptr);
    fd = std::exchange(other.fd, -1);
    io = std::move(other.io);
    name = std::move(other.name);
    writing = other.writing;
    sampleRate = other.sampleRate;
    sampleFormat = other.sampleFormat;
    frameCount = other.frameCount;
    claimedCount = other.claimedCount;
    countKnown = other.countKnown;
    samplesRead = other.samplesRead;
  }
  return *this;
}

SoundFile::~SoundFile() { release(); }

void SoundFile::release() {
  if (handle != nullptr) sf_close(std::exchange(handle, nullptr));
  if (fd >= 0) ::close(std::exchange(fd, -1));
  io.reset();
}

void SoundFile::check(size_t done, size_t wanted) {
  checkCalls();
  if (done != wanted) throw cannot("write", name, reason(handle));
}

template <typename Stored, typename Sample>
size_t SoundFile::readVia(Sample* samples, size_t count) {
  std::vector<Stored> stored(count);
  const size_t got = read(stored.data(), count);
  convert(stored.data(), got, samples);
  return got;
}

template <typename Stored, typename Sample>
void SoundFile::writeVia(const Sample* samples, size_t count) {
  std::vector<Stored> stored(count);
  convert(samples, count, stored.data());
  write(stored.data(), count);
}

size_t SoundFile::read(float* samples, size_t count) {
  if (sampleFormat == SampleFormat::Pcm16) return readVia<int16_t>(samples, count);
  return checkRead(static_cast<size_t>(sf_read_float(handle, samples, static_cast<sf_count_t>(count))), count);
}

size_t SoundFile::read(int16_t* samples, size_t count) {
  if (sampleFormat == SampleFormat::Float) return readVia<float>(samples, count);
  return checkRead(static_cast<size_t>(sf_read_short(handle, samples, static_cast<sf_count_t>(count))), count);
}

size_t SoundFile::checkRead(size_t got, size_t wanted) {
  samplesRead += static_cast<int64_t>(got);
  checkCalls();
  if (got == wanted) return got;
  if (sf_error(handle) != SF_ERR_NO_ERROR) throw cannot("read", name, reason(handle));
  if (countKnown && samplesRead < frameCount) {
    throw cannot("read", name, "it ended after " + std::to_string(samplesRead) + " of its " +
                                   std::to_string(frameCount) + " samples (shortened while it was read)");
  }
  return got;
}

void SoundFile::write(const float* samples, size_t count) {
  if (sampleFormat == SampleFormat::Pcm16) return writeVia<int16_t>(samples, count);
  check(static_cast<size_t>(sf_write_float(handle, samples, static_cast<sf_count_t>(count))), count);
}

void SoundFile::write(const int16_t* samples, size_t count) {
  if (sampleFormat == SampleFormat::Float) return writeVia<float>(samples, count);
  check(static_cast<size_t>(sf_write_short(handle, samples, static_cast<sf_count_t>(count))), count);
}

void SoundFile::close() {
  SNDFILE* file = std::exchange(handle, nullptr);
  const int closed = file != nullptr ? sf_close(file) : 0;
  // sf_close writes the header again, and returns 0 when that write fails.
  checkCalls();
  release();
  if (closed != 0) throw SoundFileError("cannot complete " + describe(name));
}

Sound readSound(const std::string& path) {
  SoundFile file = SoundFile::openRead(path);
  Sound sound;
  sound.rate = file.rate();
  sound.format = file.format();
  sound.samples.resize(static_cast<size_t>(file.frames()));
  sound.samples.resize(file.read(sound.samples.data(), sound.samples.size()));
  return sound;
}

void writeSound(const std::string& path, const Sound& sound) {
  SoundFile file = SoundFile::openWrite(path, sound.rate, sound.format);
  file.write(sound.samples.data(), sound.samples.size());
  file.close();
}

}  // namespace qelaudio
