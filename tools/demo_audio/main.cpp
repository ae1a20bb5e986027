// qel-demo-audio: makes the demo's noisy recording and measures what cleaning
// did to it.
//   qel-demo-audio mix SPEECH.wav CLEAN.wav NOISY.wav [--snr DB] [--noise white|pink|brown]
//   qel-demo-audio report CLEAN.wav NOISY.wav CLEANED.wav
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "audio_file/sound_file.h"
#include "demo_audio/measure.h"
#include "demo_audio/mix.h"

namespace {

using qelaudio::SampleFormat;
using qelaudio::Sound;

const char* const kUsage =
    "usage: qel-demo-audio mix SPEECH.wav CLEAN.wav NOISY.wav [--snr DB] [--noise white|pink|brown]\n"
    "       qel-demo-audio report CLEAN.wav NOISY.wav CLEANED.wav\n";

// Any argument other than --snr or --noise with a value after it counts as a file, so a trailing
// --snr makes four names and prints the usage; the defaults are pink noise at 5 dB.
int mix(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  double snr = 5.0;
  std::string noise = "pink";
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--snr" && i + 1 < args.size()) {
      // atof gives 0 for text it cannot parse, so "--snr x" mixes at 0 dB.
      snr = std::atof(args[++i].c_str());
    } else if (args[i] == "--noise" && i + 1 < args.size()) {
      noise = args[++i];
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const Sound speech = qelaudio::readSound(files[0]);
  const auto mixture = qeldemo::mixAtSnr(
      speech.samples, qeldemo::makeNoise(qeldemo::noiseKind(noise), speech.samples.size()), snr, speech.rate);
  // The noisy part goes out as 16-bit PCM, where writeSound scales floats by 32768 and clips them
  // to [-32768, 32767].
  qelaudio::writeSound(files[1], Sound{speech.rate, SampleFormat::Float, mixture.clean});
  qelaudio::writeSound(files[2], Sound{speech.rate, SampleFormat::Pcm16, mixture.noisy});
  return 0;
}

int report(const std::vector<std::string>& args) {
  if (args.size() != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const Sound clean = qelaudio::readSound(args[0]);
  const Sound noisy = qelaudio::readSound(args[1]);
  const Sound cleaned = qelaudio::readSound(args[2]);
  // Only the rates must match; differing lengths are handled by measure, which also aligns the
  // cleaned recording itself.
  if (noisy.rate != clean.rate || cleaned.rate != clean.rate) {
    std::fputs("qel-demo-audio: the three recordings must share one rate\n", stderr);
    return 1;
  }
  std::fputs(qeldemo::describe(qeldemo::measure(clean.samples, noisy.samples, cleaned.samples, clean.rate)).c_str(),
             stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Skips the program name and the command: for "qel-demo-audio report a b c" (argc 5) args is a,
  // b, c; with argc 1 it is empty.
  const std::vector<std::string> args(argv + 1 + (argc > 1), argv + argc);
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "mix") return mix(args);
    if (command == "report") return report(args);
    std::fputs(kUsage, stderr);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qel-demo-audio: %s\n", e.what());
    return 1;
  }
}
