// qel-clean: cleans a mono WAV recording through the library's public
// interface, as any host would: start-up, registration, one noise-cancelling
// session, one call per frame, close, shut-down.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "audio_file/sound_file.h"
#include "qel-sdk/qel-sdk.h"
#include "qel_clean/demo_model_place.h"
#include "qel_clean/model_files.h"
#include "qel_clean/options.h"
#include "qel_clean/output_check.h"
#include "qel_clean/output_place.h"
#include "qel_clean/pending_output.h"
#include "quoted_name/quoted_name.h"

namespace {

namespace fs = std::filesystem;
using qelaudio::SoundFile;
using qelclean::Options;
using qelclean::PendingOutput;
using qeltools::quotedName;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the library's result codes mean.
std::string meaning(int result, bool frameCall) {
  switch (result) {
    case 1: return "the frame size or a buffer was refused";
    case 2: return frameCall ? "the session is not a live noise-cancelling session"
                             : "the control file or the weight file it names could not be used";
    case -3: return "the library stopped on an error of its own";
    case -2: return "the library stopped on a standard exception (for example, out of memory)";
    case -1: return "the library stopped on an unknown exception";
    default: return "an unexpected result";
  }
}

std::string resultText(int result, bool frameCall) {
  return "result " + std::to_string(result) + ", " + meaning(result, frameCall);
}

// The demo model, in its place from the program's own folder and nowhere
// else. A place that cannot be looked at is said, never taken for one
// without the model.
fs::path demoControl() {
  const std::string without = "no --control given, and the demo model ";
  std::error_code error;
  const char* const self = "/proc/self/exe";
  const fs::path program = fs::read_symlink(self, error);
  if (error) {
    throw Failure(without + "cannot be looked for: this program's own place cannot be read from " + quotedName(self) +
                  ": " + error.message());
  }
  const fs::path place = (program.parent_path() / qelclean::kDemoModelFolder / "demo-model.txt").lexically_normal();
  const fs::file_status status = fs::status(place, error);
  if (fs::is_regular_file(status)) return place;
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
    throw Failure(without + "cannot be looked for at " + quotedName(place.string()) + ": " + error.message());
  }
  throw Failure(without + "is not found at " + quotedName(place.string()));
}

// Start-up and shut-down of the library.
class Library {
 public:
  explicit Library(const std::string& root) {
    const int result = Qel_SDK_GlobalInit(root.c_str());
    if (result != 0) throw Failure("the library did not start: " + resultText(result, false));
  }
  ~Library() { Qel_SDK_GlobalDestroy(); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

int call(void* session, const int16_t* in, size_t inCount, int16_t* out, size_t outCount) {
  return Qel_NC_CleanAmbientNoiseInt16(session, in, static_cast<int>(inCount), out, static_cast<int>(outCount));
}

int call(void* session, const float* in, size_t inCount, float* out, size_t outCount) {
  return Qel_NC_CleanAmbientNoiseFloat(session, in, static_cast<int>(inCount), out, static_cast<int>(outCount));
}

// A session opened by the model's name takes the model's kind: on a
// voice-activity model it is a voice-activity session, which no frame call
// accepts and only the voice-activity close call ends.
class Session {
 public:
  Session(int inRate, int outRate, int frameMs, const std::string& model)
      : model(model), handle(Qel_NC_CreateSession(inRate, outRate, frameMs, model.c_str())) {
    if (handle == nullptr) {
      throw Failure("no session could be opened on the model " + quotedName(model) + " for " +
                    std::to_string(inRate) + " Hz in, " + std::to_string(outRate) + " Hz out and " +
                    std::to_string(frameMs) + " ms frames");
    }
  }
  ~Session() {
    if (handle != nullptr) Qel_NC_CloseSession(handle);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Cleans frame number `number` (from 1) or throws.
  template <typename Sample>
  void clean(const std::vector<Sample>& in, std::vector<Sample>& out, size_t number) {
    const int result = call(handle, in.data(), in.size(), out.data(), out.size());
    if (result == 0) return;
    // A fresh session refused as not noise-cancelling: a voice-activity one
    // when the voice-activity close call takes it.
    if (result == 2 && number == 1 && Qel_VAD_CloseSession(handle) == 0) {
      handle = nullptr;
      throw Failure("the model " + quotedName(model) +
                    " is a voice-activity model; qel-clean needs a noise-cancelling model");
    }
    throw Failure("frame " + std::to_string(number) + " failed: " + resultText(result, true));
  }

 private:
  std::string model;
  void* handle;
};

// Progress on standard error, only for a person watching a terminal.
class Progress {
 public:
  explicit Progress(int64_t total) : total(total), shown(::isatty(STDERR_FILENO) == 1) {}
  void update(int64_t done) {
    if (!shown || total <= 0) return;
    const int percent = static_cast<int>(100 * std::min(done, total) / total);
    if (percent == last) return;
    last = percent;
    std::fprintf(stderr, "\rqel-clean: %3d%%", percent);
  }
  ~Progress() {
    if (shown && last >= 0) std::fputs("\r              \r", stderr);
  }

 private:
  int64_t total;
  bool shown;
  int last = -1;
};

// Reads the next frame; the last partial one is padded with zeros. Returns
// the samples read, 0 at the end.
template <typename Sample>
size_t readFrame(SoundFile& input, std::vector<Sample>& frame) {
  const size_t got = input.read(frame.data(), frame.size());
  std::fill(frame.begin() + static_cast<std::ptrdiff_t>(got), frame.end(), Sample(0));
  return got;
}

// Passes the whole input through the session, one frame per call, into
// OUT.wav; returns the number of frames. The first frame is cleaned before
// OUT.wav is opened, so that a model no frame call takes leaves nothing
// behind; an input without samples has that one call on silence.
template <typename Sample>
size_t cleanRecording(SoundFile& input, Session& session, PendingOutput& pending, int outRate, size_t inFrame,
                      size_t outFrame) {
  std::vector<Sample> in(inFrame), out(outFrame);
  size_t got = readFrame(input, in);
  session.clean(in, out, 1);
  SoundFile output = SoundFile::openWrite(pending.descriptor(), pending.outputName(), outRate, input.format());
  Progress progress(input.frames());
  size_t frames = 0;
  while (got > 0) {
    output.write(out.data(), outFrame);
    ++frames;
    progress.update(static_cast<int64_t>(frames * inFrame));
    if (got < inFrame) break;
    got = readFrame(input, in);
    if (got > 0) session.clean(in, out, frames + 1);
  }
  output.close();
  return frames;
}

int run(const Options& options) {
  const auto started = std::chrono::steady_clock::now();
  SoundFile input = SoundFile::openRead(options.in);
  if (input.claimedFrames() > input.frames()) {
    // As sox does: say so, and clean what is there.
    std::fprintf(stderr, "qel-clean: warning: %s is truncated: its header claims %lld samples, the file holds %lld\n",
                 quotedName(options.in).c_str(), static_cast<long long>(input.claimedFrames()),
                 static_cast<long long>(input.frames()));
  }
  if (!qelclean::isStreamRate(input.rate())) {
    throw Failure(quotedName(options.in) + " is at " + std::to_string(input.rate()) + " Hz; the rate must be " +
                  qelclean::streamRateList());
  }
  const int inRate = input.rate();
  const int outRate = options.rate ? options.rate : inRate;
  // As the user gave it, for messages and to reach its weight files.
  const std::string control = options.control.empty() ? demoControl().string() : options.control;
  const std::string controlText = "the control file " + quotedName(control);
  qelclean::checkModelFile(control, controlText);
  std::vector<qelclean::ReadFile> read{{"the input file", options.in, input.descriptor()},
                                      {"the control file", control}};
  for (const qelclean::WeightFile& weight : qelclean::weightsNamedBy(control)) {
    // The library says only that registration failed.
    if (weight.loaded) {
      qelclean::checkModelFile(weight.path, "the weight file " + quotedName(weight.path) + " that " + controlText +
                                                " names");
    }
    read.push_back({"the weight file", weight.path});
  }
  qelclean::OutputPlace place(options.out);
  qelclean::checkOutput(place, options.out, read);
  PendingOutput pending(std::move(place), options.out);
  const std::string name = options.model.empty() ? fs::path(control).stem().string() : options.model;

  // Weight paths in a control file are taken from the root directory: the
  // control file's own folder here.
  const fs::path absoluteControl = fs::absolute(control);
  Library library(absoluteControl.parent_path().string());
  const int registered = Qel_SDK_SetModel(absoluteControl.c_str(), name.c_str());
  if (registered != 0) throw Failure(controlText + " did not register: " + resultText(registered, false));
  Session session(inRate, outRate, options.frameMs, name);

  const size_t inFrame = static_cast<size_t>(options.frameMs) * static_cast<size_t>(inRate) / 1000;
  const size_t outFrame = static_cast<size_t>(options.frameMs) * static_cast<size_t>(outRate) / 1000;
  const size_t frames =
      options.floatFrames ? cleanRecording<float>(input, session, pending, outRate, inFrame, outFrame)
                          : cleanRecording<int16_t>(input, session, pending, outRate, inFrame, outFrame);
  pending.commit();

  const double seconds = static_cast<double>(frames) * options.frameMs / 1000.0;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("qel-clean: %zu frames, %.2f s of audio in %.3f s, real-time factor %.4f\n", frames, seconds, wall,
              seconds > 0.0 ? wall / seconds : 0.0);
  return 0;
}

// Standard input, output and error, each that was closed at start opened
// on /dev/null, so that no file the run makes takes its number and gets
// what is written there. False when one cannot be.
bool openStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened == fd) continue;
    if (opened >= 0) {
      ::close(opened);
      errno = EBADF;
    }
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!openStandardDescriptors()) {
    std::fprintf(stderr, "qel-clean: cannot open /dev/null for a closed standard descriptor: %s\n",
                 std::strerror(errno));
    return 1;
  }
  Options options;
  try {
    options = qelclean::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const qelclean::UsageError& e) {
    std::fprintf(stderr, "qel-clean: %s (see qel-clean --help)\n", e.what());
    return 2;
  }
  if (options.help) {
    std::fputs(qelclean::helpText(), stdout);
    return 0;
  }
  try {
    return run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qel-clean: %s\n", e.what());
    return 1;
  }
}
