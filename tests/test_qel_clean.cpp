// qel-clean end to end, run as a program on generated recordings: what the
// demo model does to noisy speech, the output's length, rate and format, and
// every way the program refuses its input.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "audio_file/sound_file.h"
#include "demo_audio/measure.h"
#include "demo_audio/mix.h"
#include "demo_audio/speech.h"
#include "qel_clean/file_names.h"
#include "qel_clean/options.h"
#include "qel_clean/pending_output.h"
#include "quoted_name/quoted_name.h"
#include "support/command.h"
#include "support/model_builder.h"
#include "support/temp_dir.h"

namespace {

using qelaudio::SampleFormat;
using qelaudio::Sound;
using qeltest::Command;
using qeltest::shellQuoted;
using qeltools::quotedName;

std::string qelCleanLine(const std::string& arguments) {
  return shellQuoted(QEL_CLEAN_PROGRAM) + " " + arguments;
}

Command qelClean(const std::string& arguments) {
  // From another folder: the demo model is found beside the program.
  return qeltest::runCommand("cd / && " + qelCleanLine(arguments));
}

// With cues of the preloaded shim (tests/shim/cue_shim.c) in the
// environment, after the shell commands `before`.
Command cuedQelClean(const std::string& cues, const std::string& arguments, const std::string& before = "") {
  return qeltest::runCommand(before + "cd / && exec env LD_PRELOAD=" + shellQuoted(QEL_CUE_SHIM) +
                             " ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:verify_asan_link_order=0\" " + cues + " " +
                             qelCleanLine(arguments));
}

// The command prefix that runs as the user `user`, with its own id as its
// group and the groups `groups` (setpriv's list) beside it.
std::string asUser(uid_t user, const std::string& groups = "") {
  const std::string id = std::to_string(user);
  return "setpriv --reuid=" + id + " --regid=" + id +
         (groups.empty() ? " --clear-groups " : " --groups=" + groups + " ");
}

// A user without privileges, and the command prefix that runs as it.
constexpr uid_t kNobody = 65534;
const std::string kAsNobody = asUser(kNobody);

// Whether the test can run qel-clean with the command prefix `as` (as
// another user, in a namespace): where the test may act as that user (as
// root), that user may reach the program and the system lets it make such
// a namespace.
bool canRunAs(const std::string& as) { return qeltest::runCommand(as + qelCleanLine("--help")).status == 0; }
bool canRunAsNobody() { return canRunAs(kAsNobody); }

// The folder of qel-clean and the library it was built with.
std::string programFolder() { return std::filesystem::path(QEL_CLEAN_PROGRAM).parent_path().string(); }

// The command prefix that runs a command with an empty /proc, as in a
// chroot or a build root without it, in a mount namespace of its own (for
// a user without privileges, inside a user namespace of its own too): the
// library from qel-clean's folder, since the loader cannot tell a
// program's own folder there.
std::string withoutProc() {
  const std::string script =
      "libraries=$1; shift; mount -t tmpfs none /proc && exec env LD_LIBRARY_PATH=\"$libraries\" \"$@\"";
  return std::string(::geteuid() == 0 ? "unshare --mount" : "unshare --map-root-user --mount") + " sh -c " +
         shellQuoted(script) + " sh " + shellQuoted(programFolder()) + " ";
}

// Why the command prefix `as` cannot run qel-clean here, or "" when it can.
std::string whyNotRun(const std::string& as) {
#ifdef QEL_SANITIZED
  // They read their options from /proc, and without it end the run as failed.
  if (as.rfind(withoutProc(), 0) == 0) return "the sanitizers need /proc; the optimised build runs it";
#endif
  return canRunAs(as) ? "" : "this system does not let the test run qel-clean so";
}

// Its standard error alone.
Command qelCleanErrors(const std::string& arguments) {
  return qeltest::runCommand("cd / && { " + qelCleanLine(arguments) + " 2>&1 >/dev/null; }");
}

// qel-clean's own last line, from "qel-clean: " on (the library's texts may
// come first); empty when there is none.
std::string ownLine(const std::string& output) {
  const size_t at = output.rfind("qel-clean: ");
  return at == std::string::npos ? "" : output.substr(at);
}

// Speech and the same speech with pink noise at 5 dB SNR.
qeldemo::Mixture noisySpeech(int rate, double seconds) {
  const size_t count = static_cast<size_t>(seconds * rate);
  return qeldemo::mixAtSnr(qeldemo::syntheticSpeech(count, rate),
                           qeldemo::makeNoise(qeldemo::NoiseKind::Pink, count), 5.0, rate);
}

// A file that libsndfile writes but qel-clean must refuse.
void writeOtherFile(const std::string& path, int format, int channels, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  const std::vector<float> samples(static_cast<size_t>(rate / 10 * channels), 0.1f);
  sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

size_t frameCount(size_t samples, size_t frame) { return (samples + frame - 1) / frame; }

// Checks each row of a table; a fatal failure (ASSERT_*) ends its own row
// alone, and the rows after it still run.
template <typename Rows, typename Check>
void eachRow(const Rows& rows, Check check) {
  for (const auto& row : rows) check(row);
}

class QelClean : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return dir.file(name); }
  std::string quotedFile(const std::string& name) const { return shellQuoted(dir.file(name)); }
  // Whatever a failed run leaves in the folder besides the files it was given.
  std::vector<std::string> leftovers(const std::vector<std::string>& given) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (std::find(given.begin(), given.end(), name) == given.end()) names.push_back(name);
    }
    return names;
  }
  // Empties the folder but for the files `kept`, so that a row of a table
  // starts where the others did.
  void removeAllBut(const std::vector<std::string>& kept) const {
    for (const std::string& name : leftovers(kept)) std::filesystem::remove_all(file(name));
  }

  qeltest::TempDir dir;
};

TEST_F(QelClean, DemoModelLowersTheNoiseInThePausesAndKeepsTheVoice) {
  const int rate = 48000;
  const qeldemo::Mixture mixture = noisySpeech(rate, 4.0);
  qelaudio::writeSound(file("noisy.wav"), Sound{rate, SampleFormat::Pcm16, mixture.noisy});

  const Command run = qelClean(quotedFile("noisy.wav") + " " + quotedFile("cleaned.wav"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("qel-clean: 400 frames, 4.00 s of audio in "), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find('%'), std::string::npos) << "progress shown off a terminal:\n" << run.output;

  const Sound noisy = qelaudio::readSound(file("noisy.wav"));
  const Sound cleaned = qelaudio::readSound(file("cleaned.wav"));
  EXPECT_EQ(cleaned.rate, rate);
  EXPECT_EQ(cleaned.format, SampleFormat::Pcm16);
  ASSERT_EQ(cleaned.samples.size(), mixture.noisy.size());

  const qeldemo::Report report = qeldemo::measure(mixture.clean, noisy.samples, cleaned.samples, rate);
  SCOPED_TRACE(qeldemo::describe(report));
  EXPECT_LE(report.pauseChangeDb(), -10.0);
  EXPECT_LT(std::fabs(report.voicedChangeDb()), 1.5);
  EXPECT_GT(report.siSdrCleaned, report.siSdrNoisy + 3.0);
  // The library's fixed lag stays in the output: 31 ms in the cleaner, a few
  // more in the resamplers.
  EXPECT_GE(report.lag, static_cast<size_t>(0.031 * rate));
  EXPECT_LE(report.lag, static_cast<size_t>(0.040 * rate));
}

// Every frame size, both frame calls, another output rate, float files and a
// last partial frame: OUT.wav has whole output frames at the output rate in
// the input's sample format.
TEST_F(QelClean, WritesWholeFramesAtTheOutputRateInTheInputFormat) {
  struct Case {
    int inRate;
    SampleFormat format;
    std::string options;
    int outRate;
    size_t frameMs;
  };
  const Case cases[] = {
      {48000, SampleFormat::Pcm16, "", 48000, 10},
      {48000, SampleFormat::Pcm16, "--rate 16000 --frame 20", 16000, 20},
      {44100, SampleFormat::Float, "--float --frame 40", 44100, 40},
      {16000, SampleFormat::Float, "--frame 30 --rate 96000", 96000, 30},
      {8000, SampleFormat::Pcm16, "--float --rate 32000", 32000, 10},
  };
  eachRow(cases, [&](const Case& c) {
    SCOPED_TRACE(c.options + " from " + std::to_string(c.inRate) + " Hz");
    // 1.2345 s: the last frame is partial for every frame size.
    const size_t length = static_cast<size_t>(1.2345 * c.inRate);
    qelaudio::writeSound(file("in.wav"), Sound{c.inRate, c.format, noisySpeech(c.inRate, 1.2345).noisy});
    const Command run = qelClean(c.options + " " + quotedFile("in.wav") + " " + quotedFile("out.wav"));
    ASSERT_EQ(run.status, 0) << run.output;
    const Sound out = qelaudio::readSound(file("out.wav"));
    EXPECT_EQ(out.rate, c.outRate);
    EXPECT_EQ(out.format, c.format);
    const size_t inFrame = c.frameMs * static_cast<size_t>(c.inRate) / 1000;
    EXPECT_EQ(out.samples.size(), frameCount(length, inFrame) * c.frameMs * static_cast<size_t>(c.outRate) / 1000);
  });
}

// The 16-bit and the float frame call clean a 16-bit recording alike; they
// differ only in how the output is rounded to 16 bits.
TEST_F(QelClean, BothFrameCallsGiveTheSameRecording) {
  qelaudio::writeSound(file("in.wav"), Sound{16000, SampleFormat::Pcm16, noisySpeech(16000, 1.0).noisy});
  ASSERT_EQ(qelClean(quotedFile("in.wav") + " " + quotedFile("int16.wav")).status, 0);
  ASSERT_EQ(qelClean("--float " + quotedFile("in.wav") + " " + quotedFile("float.wav")).status, 0);
  const Sound a = qelaudio::readSound(file("int16.wav"));
  const Sound b = qelaudio::readSound(file("float.wav"));
  ASSERT_EQ(a.samples.size(), b.samples.size());
  float largest = 0.0f, difference = 0.0f;
  for (size_t i = 0; i < a.samples.size(); ++i) {
    largest = std::max(largest, std::fabs(a.samples[i]));
    difference = std::max(difference, std::fabs(a.samples[i] - b.samples[i]));
  }
  EXPECT_GT(largest, 0.01f);
  EXPECT_LE(difference, 1.0f / 32768.0f);
}

// A recording cut short, its header claiming more samples than the file
// holds, is cleaned as far as it goes, with a warning on standard error (as
// sox gives one): like a whole file of the samples that are there, which
// gets no warning. Cut in the middle of a sample, and after a float file's
// longer header.
TEST_F(QelClean, CleansWhatATruncatedRecordingHoldsAndWarns) {
  struct Case {
    SampleFormat format;
    size_t sampleBytes;
    size_t partBytes;  // of one more sample, after the whole ones
  };
  const Case cases[] = {{SampleFormat::Pcm16, 2, 1}, {SampleFormat::Float, 4, 0}};
  const int rate = 16000;
  const std::vector<float> samples = noisySpeech(rate, 0.5).noisy;
  const size_t present = 3001;  // the last frame partial
  eachRow(cases, [&](const Case& c) {
    SCOPED_TRACE(c.sampleBytes);
    qelaudio::writeSound(file("cut.wav"), Sound{rate, c.format, samples});
    const auto size = std::filesystem::file_size(file("cut.wav"));
    std::filesystem::resize_file(file("cut.wav"), size - (samples.size() - present) * c.sampleBytes + c.partBytes);
    qelaudio::writeSound(file("whole.wav"),
                         Sound{rate, c.format, std::vector<float>(samples.begin(), samples.begin() + present)});

    const Command cut = qelCleanErrors(quotedFile("cut.wav") + " " + quotedFile("cut-out.wav"));
    ASSERT_EQ(cut.status, 0) << cut.output;
    EXPECT_EQ(cut.output, "qel-clean: warning: '" + file("cut.wav") +
                              "' is truncated: its header claims 8000 samples, the file holds 3001\n");
    const Command whole = qelCleanErrors(quotedFile("whole.wav") + " " + quotedFile("whole-out.wav"));
    ASSERT_EQ(whole.status, 0) << whole.output;
    EXPECT_EQ(whole.output, "");

    const Sound out = qelaudio::readSound(file("cut-out.wav"));
    EXPECT_EQ(out.samples.size(), frameCount(present, 160) * 160);
    EXPECT_EQ(out.samples, qelaudio::readSound(file("whole-out.wav")).samples);
  });
}

// An empty recording gives an empty OUT.wav.
TEST_F(QelClean, EmptyRecordingGivesAnEmptyOutput) {
  qelaudio::writeSound(file("empty.wav"), Sound{16000, SampleFormat::Pcm16, {}});
  const Command run = qelClean(quotedFile("empty.wav") + " " + quotedFile("out.wav"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("qel-clean: 0 frames"), std::string::npos) << run.output;
  EXPECT_EQ(qelaudio::readSound(file("out.wav")).samples.size(), 0u);
}

// One clear line and a non-zero status for each way a run cannot be done;
// no OUT.wav and no temporary file are left behind.
TEST_F(QelClean, RefusesWhatItCannotUseWithOneLine) {
  const Sound good{16000, SampleFormat::Pcm16, noisySpeech(16000, 0.5).noisy};
  qeltest::RecurrentModelSpec future;
  future.version = "0.0.9";
  // The files of every row, made anew.
  auto make = [&] {
    removeAllBut({});
    qelaudio::writeSound(file("in.wav"), good);
    qelaudio::writeSound(file("slow.wav"), Sound{22050, SampleFormat::Pcm16, std::vector<float>(2205, 0.1f)});
    writeOtherFile(file("stereo.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16000);
    writeOtherFile(file("deep.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 16000);
    writeOtherFile(file("other.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 16000);
    qelaudio::writeSound(file("empty.wav"), Sound{16000, SampleFormat::Pcm16, {}});
    qeltest::writeTextFile(file("text.wav"), "not a sound file\n");
    qeltest::writeTextFile(file("empty-control.txt"), "# no WEIGHT line\nKORVA_SMOOT_COEF_v0_0_3 0.5\n");
    qeltest::writeModelFiles(dir, "future-model", qeltest::recurrentModel(future));
    qeltest::writeModelFiles(dir, "voice-model", qeltest::voiceModel(qeltest::VoiceModelSpec{}));
    std::filesystem::create_directory(file("folder"));
    ASSERT_EQ(::mkfifo(file("pipe.wav").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(file("pipe-control.txt").c_str(), 0600), 0);
    // One byte over the size a control file may take.
    qeltest::writeTextFile(file("large-control.txt"), "WEIGHT model.bin\n" + std::string(1024 * 1024 - 16, '#'));
  };
  const std::string futureControl = file("future-model.txt"), voiceControl = file("voice-model.txt");
  const std::vector<std::string> given = {
      "in.wav",          "slow.wav",         "stereo.wav",        "deep.wav",         "other.aiff",
      "text.wav",        "empty-control.txt", "future-model.txt", "future-model.bin", "voice-model.txt",
      "voice-model.bin", "empty.wav",        "folder",            "pipe.wav",         "pipe-control.txt",
      "large-control.txt"};

  const std::string in = quotedFile("in.wav"), out = quotedFile("out.wav");
  struct Case {
    std::string what;
    std::string arguments;
    int status;
    std::string line;
  };
  const Case cases[] = {
      {"missing input", quotedFile("none.wav") + " " + out, 1, "cannot read '" + file("none.wav") + "'"},
      {"not a sound file", quotedFile("text.wav") + " " + out, 1, "cannot read '" + file("text.wav") + "'"},
      {"input is a folder", quotedFile("folder") + " " + out, 1,
       "cannot read '" + file("folder") + "': Is a directory"},
      {"not a WAV", quotedFile("other.aiff") + " " + out, 1, "is not a WAV file"},
      {"two channels", quotedFile("stereo.wav") + " " + out, 1, "has 2 channels; only mono is taken"},
      {"24-bit samples", quotedFile("deep.wav") + " " + out, 1,
       "holds a sample format other than 16-bit PCM or 32-bit float"},
      {"unsupported rate", quotedFile("slow.wav") + " " + out, 1, "is at 22050 Hz; the rate must be 8000, 12000"},
      {"missing control file", "--control " + quotedFile("none.txt") + " " + in + " " + out, 1,
       "cannot read the control file"},
      {"control file is a pipe", "--control " + quotedFile("pipe-control.txt") + " " + in + " " + out, 1,
       "cannot read the control file '" + file("pipe-control.txt") + "': it is not a regular file"},
      {"control file is a folder", "--control " + quotedFile("folder") + " " + in + " " + out, 1,
       "cannot read the control file '" + file("folder") + "': it is a folder"},
      {"control file over its size", "--control " + quotedFile("large-control.txt") + " " + in + " " + out, 1,
       "did not register: result 2"},
      {"control file that does not register", "--control " + quotedFile("empty-control.txt") + " " + in + " " + out,
       1, "did not register: result 2, the control file or the weight file it names could not be used"},
      {"session that cannot be opened", "--control " + shellQuoted(futureControl) + " " + in + " " + out, 1,
       "no session could be opened on the model 'future-model' for 16000 Hz in, 16000 Hz out and 10 ms frames"},
      {"voice-activity model", "--control " + shellQuoted(voiceControl) + " " + in + " " + out, 1,
       "the model 'voice-model' is a voice-activity model; qel-clean needs a noise-cancelling model"},
      {"voice-activity model, float frames", "--float --control " + shellQuoted(voiceControl) + " " + in + " " + out,
       1, "the model 'voice-model' is a voice-activity model; qel-clean needs a noise-cancelling model"},
      {"voice-activity model, empty input", "--control " + shellQuoted(voiceControl) + " " + quotedFile("empty.wav") +
       " " + out, 1, "the model 'voice-model' is a voice-activity model; qel-clean needs a noise-cancelling model"},
      {"output folder missing", in + " " + quotedFile("none/out.wav"), 1, "cannot write '" + file("none/out.wav")},
      {"output is a folder", in + " " + quotedFile("folder"), 1,
       "cannot write '" + file("folder") + "': it is a folder; give the output file's name"},
      {"output is a folder, with a slash", in + " " + quotedFile("folder") + "/", 1,
       "cannot write '" + file("folder") + "/': it is a folder; give the output file's name"},
      {"output is a pipe", in + " " + quotedFile("pipe.wav"), 1,
       "cannot write '" + file("pipe.wav") + "': it is not a regular file"},
      {"one file", in, 2, "give one input and one output file"},
      {"unknown option", "--fast " + in + " " + out, 2, "unknown option '--fast'"},
      {"unknown option that would drive the terminal", shellQuoted("--bad\033]0;t\a") + " " + in + " " + out, 2,
       "unknown option '--bad'$'\\033'']0;t'$'\\a'"},
      {"a rate that would drive the terminal", "--rate " + shellQuoted("4\033[31m") + " " + in + " " + out, 2,
       "--rate takes a whole number, not '4'$'\\033''[31m'"},
      {"a frame that would move the cursor", "--frame " + shellQuoted("1\r") + " " + in + " " + out, 2,
       "--frame takes a whole number, not '1'$'\\r'"},
      {"empty control file name", "--control '' " + in + " " + out, 2, "--control was given an empty value"},
      {"empty output name", in + " ''", 2, "a file name is empty"},
      {"option without value", in + " " + out + " --rate", 2, "--rate needs a value"},
      {"unsupported output rate", "--rate 22050 " + in + " " + out, 2, "--rate must be one of 8000, 12000"},
      {"unsupported frame", "--frame 15 " + in + " " + out, 2, "--frame must be 10, 20, 30 or 40"},
  };
  eachRow(cases, [&](const Case& c) {
    SCOPED_TRACE(c.what);
    make();
    // Bounded: a pipe opened for reading would wait for a writer.
    const Command run = qeltest::runCommand("cd / && timeout 60 " + qelCleanLine(c.arguments));
    EXPECT_EQ(run.status, c.status) << run.output;
    // Each reason once, though both qel-clean and the library read the
    // control file.
    std::vector<std::string> lines;
    for (size_t begin = 0, end; begin < run.output.size(); begin = end + 1) {
      end = std::min(run.output.find('\n', begin), run.output.size());
      lines.push_back(run.output.substr(begin, end - begin));
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end()) << "a line twice:\n" << run.output;
    // Ours is one line at the end.
    const std::string line = ownLine(run.output);
    ASSERT_NE(line, "") << run.output;
    EXPECT_NE(line.find(c.line), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    // Nothing a name or a value holds reaches the terminal raw.
    EXPECT_EQ(run.output.find_first_of("\033\r\a"), std::string::npos) << run.output;
    EXPECT_EQ(leftovers(given), std::vector<std::string>{}) << run.output;
    // A session is closed with the close call of its kind.
    EXPECT_EQ(run.output.find("session of incompatible type"), std::string::npos) << run.output;
  });
}

// The output may name a file the run reads under any spelling or symbolic
// link; the finished output would take its place, and the noisy recording
// (or the model's files) would be gone. Each is refused before anything is
// written, and every file stays byte for byte as it was. Every weight file
// that a WEIGHT line names is kept, not only the first: the library skips a
// line whose base name is too short and loads the next. The input has one
// name, then a second one (a hard link): its spellings must still be told
// from that other name, which may take the output.
TEST_F(QelClean, NeverReplacesAFileItReads) {
  qelaudio::writeSound(file("in.wav"), Sound{16000, SampleFormat::Pcm16, noisySpeech(16000, 0.5).noisy});
  const std::string control = qeltest::writeModelFiles(dir, "model", qeltest::recurrentModel({}));
  // The same weight file named from the control file's folder.
  qeltest::writeControlFile(file("relative.txt"), {"# the weight beside this file", "WEIGHT  model.bin "});
  // A first WEIGHT line that the library skips (a base name of four letters).
  qeltest::writeTextFile(file("abcd.bin"), "not loaded");
  qeltest::writeControlFile(file("skipping.txt"), {"WEIGHT abcd.bin", "WEIGHT model.bin"});
  ASSERT_EQ(::symlink(dir.path().c_str(), file("here").c_str()), 0);
  ASSERT_EQ(::symlink(file("in.wav").c_str(), file("link.wav").c_str()), 0);
  std::map<std::string, std::string> before;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.is_regular_file()) {
      before[entry.path().filename().string()] = qeltest::readFileBytes(entry.path().string());
    }
  }
  std::vector<std::string> given = {"in.wav",   "model.txt",    "model.bin", "relative.txt", "abcd.bin",
                                    "skipping.txt", "here", "link.wav"};

  const std::string in = quotedFile("in.wav");
  const std::string reason = ", which qel-clean never replaces\n";
  struct Case {
    std::string what;
    std::string arguments;
    std::string line;  // after "qel-clean: cannot write "
  };
  const Case cases[] = {
      {"the same name", in + " " + in, "'" + file("in.wav") + "': it is the input file '" + file("in.wav") + "'"},
      {"another spelling", in + " " + shellQuoted(dir.path() + "/./in.wav"),
       "'" + dir.path() + "/./in.wav': it is the input file '" + file("in.wav") + "'"},
      {"through a folder's symbolic link", in + " " + quotedFile("here/in.wav"),
       "'" + file("here/in.wav") + "': it is the input file '" + file("in.wav") + "'"},
      {"the input a symbolic link to it", quotedFile("link.wav") + " " + in,
       "'" + file("in.wav") + "': it is the input file '" + file("link.wav") + "'"},
      {"a symbolic link to the input", in + " " + quotedFile("link.wav"),
       "'" + file("link.wav") + "': it is the input file '" + file("in.wav") + "'"},
      {"the control file", "--control " + shellQuoted(control) + " " + in + " " + shellQuoted(control),
       "'" + control + "': it is the control file '" + control + "'"},
      {"the weight file it names", "--control " + shellQuoted(control) + " " + in + " " + quotedFile("model.bin"),
       "'" + file("model.bin") + "': it is the weight file '" + file("model.bin") + "'"},
      {"the weight file it names from its folder",
       "--control " + quotedFile("relative.txt") + " " + in + " " + quotedFile("here/model.bin"),
       "'" + file("here/model.bin") + "': it is the weight file '" + file("model.bin") + "'"},
      {"the weight file of a second WEIGHT line",
       "--control " + quotedFile("skipping.txt") + " " + in + " " + quotedFile("model.bin"),
       "'" + file("model.bin") + "': it is the weight file '" + file("model.bin") + "'"},
      {"the weight file of a skipped WEIGHT line",
       "--control " + quotedFile("skipping.txt") + " " + in + " " + quotedFile("abcd.bin"),
       "'" + file("abcd.bin") + "': it is the weight file '" + file("abcd.bin") + "'"},
  };
  for (const bool secondName : {false, true}) {
    SCOPED_TRACE(secondName ? "the input has a second name" : "the input has one name");
    if (secondName) {
      ASSERT_EQ(::link(file("in.wav").c_str(), file("hard.wav").c_str()), 0);
      given.push_back("hard.wav");
    }
    eachRow(cases, [&](const Case& c) {
      SCOPED_TRACE(c.what);
      const Command run = qelClean(c.arguments);
      EXPECT_EQ(run.status, 1) << run.output;
      EXPECT_EQ(run.output, "qel-clean: cannot write " + c.line + reason);
      for (const auto& [name, bytes] : before) {
        EXPECT_TRUE(qeltest::readFileBytes(file(name)) == bytes) << name << " changed";
      }
      EXPECT_EQ(leftovers(given), std::vector<std::string>{});
    });
  }

  // A hard link is another name of the input: the result takes that name,
  // and the input's name keeps the recording.
  const Command hard = qelClean(in + " " + quotedFile("hard.wav"));
  EXPECT_EQ(hard.status, 0) << hard.output;
  EXPECT_TRUE(qeltest::readFileBytes(file("in.wav")) == before.at("in.wav")) << "the input changed";
  EXPECT_FALSE(qeltest::readFileBytes(file("hard.wav")) == before.at("in.wav")) << "the hard link was not written";
}

// Two names of one folder: the input's folder mounted a second time
// elsewhere, its file with a second name (a hard link) in a third folder.
// The input's own name, reached through the other mount, is still its name.
// Needs the right to mount in a private mount namespace (as root).
TEST_F(QelClean, NeverReplacesTheInputThroughAnotherMountOfItsFolder) {
  if (qeltest::runCommand("unshare --mount true").status != 0) GTEST_SKIP() << "no private mount namespace here";
  for (const char* folder : {"data", "view", "elsewhere"}) std::filesystem::create_directory(file(folder));
  qelaudio::writeSound(file("data/in.wav"), Sound{16000, SampleFormat::Pcm16, noisySpeech(16000, 0.5).noisy});
  ASSERT_EQ(::link(file("data/in.wav").c_str(), file("elsewhere/b.wav").c_str()), 0);
  const std::string before = qeltest::readFileBytes(file("data/in.wav"));

  const Command run = qeltest::runCommand("unshare --mount sh -c " +
                                          shellQuoted("mount --bind " + quotedFile("data") + " " + quotedFile("view") +
                                                      " && exec " + qelCleanLine(quotedFile("data/in.wav") + " " +
                                                                                 quotedFile("view/in.wav"))));
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(run.output, "qel-clean: cannot write '" + file("view/in.wav") + "': it is the input file '" +
                            file("data/in.wav") + "', which qel-clean never replaces\n");
  EXPECT_TRUE(qeltest::readFileBytes(file("data/in.wav")) == before) << "the input changed";
  EXPECT_EQ(std::filesystem::hard_link_count(file("data/in.wav")), 2u);
}

// What is compared is the file opened, not what its path names a moment
// later: the input, a symbolic link, is switched to another recording right
// after qel-clean opens it, and the output names the recording it read.
TEST_F(QelClean, ComparesTheOutputWithTheInputAsOpened) {
  qelaudio::writeSound(file("a.wav"), Sound{16000, SampleFormat::Pcm16, noisySpeech(16000, 0.5).noisy});
  qelaudio::writeSound(file("b.wav"), Sound{16000, SampleFormat::Pcm16, std::vector<float>(8000, 0.1f)});
  ASSERT_EQ(::symlink(file("a.wav").c_str(), file("now.wav").c_str()), 0);
  const std::string before = qeltest::readFileBytes(file("a.wav"));

  const Command run = cuedQelClean("QEL_CUE_OPENED=" + quotedFile("now.wav") + " QEL_CUE_RELINK_TO=" +
                                       quotedFile("b.wav"),
                                   quotedFile("now.wav") + " " + quotedFile("a.wav"));
  EXPECT_EQ(std::filesystem::read_symlink(file("now.wav")).string(), file("b.wav")) << "the link was not switched";
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(run.output, "qel-clean: cannot write '" + file("a.wav") + "': it is the input file '" +
                            file("now.wav") + "', which qel-clean never replaces\n");
  EXPECT_TRUE(qeltest::readFileBytes(file("a.wav")) == before) << "the recording read was replaced";
  EXPECT_EQ(leftovers({"a.wav", "b.wav", "now.wav"}), std::vector<std::string>{});
}

// A file of one name is that name under any spelling, also where the two
// spellings differ in text, as on a file system that folds case (none can
// be mounted here); a file of several names only under the name read.
TEST(QelCleanParts, AnOutputTakesTheNameOfAFileReadOnlyWhereItWouldReplaceIt) {
  qelclean::FileFacts read;
  read.device = 3;
  read.inode = 40;
  read.names = 1;
  read.nameKnown = true;
  read.folderDevice = 3;
  read.folderInode = 7;
  read.finalName = "in.wav";
  struct Case {
    std::string what;
    std::function<void(qelclean::FileFacts& target, qelclean::FileFacts& read)> change;
    bool takes;
  };
  const Case cases[] = {
      {"the same name", [](auto&, auto&) {}, true},
      {"one name, spelt otherwise", [](auto& t, auto&) { t.finalName = "IN.WAV"; }, true},
      {"one name, its folder unknown", [](auto& t, auto&) { t.nameKnown = false; }, true},
      {"another file", [](auto& t, auto&) { t.inode = 41; }, false},
      {"another file system", [](auto& t, auto&) { t.device = 4; }, false},
      {"two names, the same one", [](auto& t, auto& r) { t.names = r.names = 2; }, true},
      {"two names, another one", [](auto& t, auto& r) { t.names = r.names = 2, t.finalName = "b.wav"; }, false},
      {"two names, another folder", [](auto& t, auto& r) { t.names = r.names = 2, t.folderInode = 8; }, false},
      {"two names, the output's unknown", [](auto& t, auto& r) { t.names = r.names = 2, t.nameKnown = false; }, true},
      {"two names, the input's unknown", [](auto& t, auto& r) { t.names = r.names = 2, r.nameKnown = false; }, true},
  };
  for (const Case& c : cases) {
    qelclean::FileFacts target = read, source = read;
    c.change(target, source);
    EXPECT_EQ(qelclean::takesNameOf(target, source), c.takes) << c.what;
  }
}

// The partial file's name: OUT.wav's, shortened where the whole would pass
// the longest name, never inside a character of several bytes.
TEST(QelCleanParts, APartialNameKeepsWithinTheLongestName) {
  const std::string tail = ".partial-ABC123";
  const std::string e = "\xc3\xa9";  // one character, two bytes
  std::string wide = "x";
  for (int i = 0; i < 125; ++i) wide += e;
  struct Case {
    std::string what;
    std::string name;
    std::string base;
  };
  const Case cases[] = {
      {"short", "out.wav", "out.wav"},
      {"at the limit with its suffix", std::string(240, 'a'), std::string(240, 'a')},
      {"longer", std::string(246, 'a') + ".wav", std::string(240, 'a')},
      {"longest", std::string(255, 'a'), std::string(240, 'a')},
      {"cut at a character's start", wide, wide.substr(0, 239)},
  };
  for (const Case& c : cases) {
    const std::string partial = qelclean::partialName(c.name, "ABC123", 255);
    EXPECT_EQ(partial, c.base + tail) << c.what;
    EXPECT_LE(partial.size(), 255u) << c.what;
  }
}

// "--" ends the options: what follows are files, even when they start with
// "-"; a second "--" is then a file too.
TEST(QelCleanParts, DoubleDashEndsTheOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string in, out;
    int rate;
  };
  const Case cases[] = {
      {{"--", "-take.wav", "out.wav"}, "-take.wav", "out.wav", 0},
      {{"--rate", "8000", "--", "--rate", "-"}, "--rate", "-", 8000},
      {{"in.wav", "--", "--"}, "in.wav", "--", 0},
  };
  for (const Case& c : cases) {
    const qelclean::Options options = qelclean::parseOptions(c.args);
    EXPECT_EQ(options.in, c.in);
    EXPECT_EQ(options.out, c.out);
    EXPECT_EQ(options.rate, c.rate);
  }
  EXPECT_THROW(qelclean::parseOptions({"in.wav", "--", "out.wav", "--float"}), qelclean::UsageError);
}

// OUT.wav is written aside and takes its name only when complete: a run that
// fails leaves an existing OUT.wav as it was, and a finished run replaces
// OUT.wav's name, not the contents of the file it named, which another name
// (a hard link) keeps.
TEST_F(QelClean, ReplacesTheOutputOnlyWhenCompleteAndOnlyByName) {
  const Sound noisy{16000, SampleFormat::Pcm16, noisySpeech(16000, 0.5).noisy};
  const Sound old{16000, SampleFormat::Pcm16, std::vector<float>(1600, 0.25f)};
  qelaudio::writeSound(file("in.wav"), noisy);
  qelaudio::writeSound(file("out.wav"), old);
  const std::string oldBytes = qeltest::readFileBytes(file("out.wav"));
  const std::string voiceControl =
      qeltest::writeModelFiles(dir, "voice-model", qeltest::voiceModel(qeltest::VoiceModelSpec{}));

  const Command failed = qelClean("--control " + shellQuoted(voiceControl) + " " + quotedFile("in.wav") + " " +
                                  quotedFile("out.wav"));
  EXPECT_EQ(failed.status, 1) << failed.output;
  EXPECT_TRUE(qeltest::readFileBytes(file("out.wav")) == oldBytes) << "OUT.wav changed";
  EXPECT_EQ(leftovers({"in.wav", "out.wav", "voice-model.txt", "voice-model.bin"}), std::vector<std::string>{});

  ASSERT_EQ(::link(file("out.wav").c_str(), file("kept.wav").c_str()), 0);
  const Command done = qelClean(quotedFile("in.wav") + " " + quotedFile("out.wav"));
  ASSERT_EQ(done.status, 0) << done.output;
  EXPECT_TRUE(qeltest::readFileBytes(file("kept.wav")) == oldBytes) << "the other name's file changed";
  EXPECT_EQ(qelaudio::readSound(file("out.wav")).samples.size(), noisy.samples.size());
}

// Ended part way by a signal that ends a program by default and that it
// can catch, qel-clean removes the partial output and ends as the signal
// would have, so the shell sees the usual status; an existing OUT.wav stays
// as it was. Most signals arrive during a frame call; one arrives as the
// partial file is made, one once the result is flushed, just before it
// takes OUT.wav's name, and one as a failed run removes its partial file.
// Two arise from the run itself: SIGXFSZ at the file size limit, and
// SIGPIPE when standard output is a pipe whose reader has gone. Once
// OUT.wav has its name, a signal no longer ends the run: its status says
// that OUT.wav is the new recording. A signal that it was started ignoring
// (as under nohup) stays ignored, also where it arrives while signals are
// held back. Each case starts from the same folder, and a cued signal must
// have been raised.
TEST_F(QelClean, ASignalThatEndsTheRunLeavesNothingBehind) {
  const Sound noisy{16000, SampleFormat::Pcm16, noisySpeech(16000, 1.0).noisy};
  const std::string voiceControl =
      qeltest::writeModelFiles(dir, "voice-model", qeltest::voiceModel(qeltest::VoiceModelSpec{}));
  const std::vector<std::string> given = {"in.wav", "out.wav", "pipe", "voice-model.txt", "voice-model.bin"};
  struct Case {
    std::string what;
    int signal;          // raised during frame 50 of 100 (0: none), or
    std::string at;      // at this moment of the cue shim's
    bool existing;       // OUT.wav there before the run
    std::string shell;   // shell commands before qel-clean
    std::string before;  // qel-clean's arguments before IN.wav
    std::string after;   // after its arguments
    int endedBy;         // 0: the run completes
  };
  // Standard output to a pipe without a reader: opened both ways, then
  // for writing, then its reading end closed; standard error stays.
  const std::string readerGone = "{ exec 3<>" + quotedFile("pipe") + " 4>" + quotedFile("pipe") + " 3<&- && ";
  std::vector<Case> cases;
  for (const int signal : {SIGALRM, SIGHUP, SIGINT, SIGPIPE, SIGQUIT, SIGTERM, SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU,
                           SIGXFSZ}) {
    cases.push_back({strsignal(signal), signal, "", true, "", "", "", signal});
  }
  cases.push_back({"SIGTERM, no OUT.wav before", SIGTERM, "", false, "", "", "", SIGTERM});
  cases.push_back({"SIGTERM as the partial file is made", SIGTERM, "made", true, "", "", "", SIGTERM});
  cases.push_back({"SIGINT once the result is flushed", SIGINT, "flushed", true, "", "", "", SIGINT});
  cases.push_back({"SIGTERM as a failed run removes its partial file", SIGTERM, "unlink", true, "",
                   "--control " + shellQuoted(voiceControl) + " ", "", SIGTERM});
  cases.push_back({"SIGTERM after the rename", SIGTERM, "renamed", true, "", "", "", 0});
  cases.push_back({"SIGHUP during the folder's flush", SIGHUP, "folder-flushed", true, "", "", "", 0});
  cases.push_back({"the file size limit", 0, "", true, "ulimit -f 20; ", "", "", SIGXFSZ});
  cases.push_back({"a pipe without a reader", 0, "", true, readerGone, "", " 2>&5 >&4; } 5>&1", SIGPIPE});
  cases.push_back({"SIGHUP ignored", SIGHUP, "", true, "trap '' HUP; ", "", "", 0});
  // Held back then, it waits rather than vanish, yet stays ignored.
  cases.push_back({"SIGHUP ignored, once the result is flushed", SIGHUP, "flushed", true, "trap '' HUP; ", "", "", 0});
  const Sound old{16000, SampleFormat::Pcm16, std::vector<float>(1600, 0.25f)};
  eachRow(cases, [&](const Case& c) {
    SCOPED_TRACE(c.what);
    removeAllBut({"voice-model.txt", "voice-model.bin"});
    qelaudio::writeSound(file("in.wav"), noisy);
    ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0600), 0);
    if (c.existing) qelaudio::writeSound(file("out.wav"), old);
    const std::string oldBytes = c.existing ? qeltest::readFileBytes(file("out.wav")) : "";

    const std::string cues = c.signal == 0 ? ""
                             : "QEL_CUE_FIRED=" + quotedFile("fired") + " QEL_CUE_SIGNAL=" + std::to_string(c.signal) +
                                   (c.at.empty() ? " QEL_CUE_FRAME=50" : " QEL_CUE_SIGNAL_AT=" + c.at);
    // No core file for the signals that would leave one.
    const Command run = cuedQelClean(cues, c.before + quotedFile("in.wav") + " " + quotedFile("out.wav") + c.after,
                                     "ulimit -c 0; " + c.shell);
    if (c.signal != 0) {
      EXPECT_EQ(std::filesystem::exists(file("fired")) ? qeltest::readFileBytes(file("fired")) : "never fired\n",
                "signal " + std::to_string(c.signal) + " " + (c.at.empty() ? "during a frame" : c.at) + "\n");
      std::filesystem::remove(file("fired"));
    }
    EXPECT_EQ(leftovers(given), std::vector<std::string>{}) << run.output;
    if (c.endedBy == 0) {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(qelaudio::readSound(file("out.wav")).samples.size(), 16000u);
      return;
    }
    EXPECT_EQ(run.signal, c.endedBy) << run.status << " " << run.output;
    if (c.existing) {
      EXPECT_TRUE(qeltest::readFileBytes(file("out.wav")) == oldBytes) << "OUT.wav changed";
    } else {
      EXPECT_FALSE(std::filesystem::exists(file("out.wav")));
    }
  });
}

// OUT.wav comes only from the whole input. A read that fails part way, or
// a file cut short by another program while it is read, fails the run with
// the reason and leaves an existing OUT.wav as it was; a pipe has no size to
// hold it to, and its stream ends where it ends.
TEST_F(QelClean, WritesTheOutputOnlyFromTheWholeInput) {
  const std::vector<float> samples = noisySpeech(16000, 1.0).noisy;
  qelaudio::writeSound(file("in.wav"), Sound{16000, SampleFormat::Pcm16, samples});
  const std::string inBytes = qeltest::readFileBytes(file("in.wav"));
  const Sound old{16000, SampleFormat::Pcm16, std::vector<float>(1600, 0.25f)};
  const std::string watched = "QEL_CUE_OPENED=" + quotedFile("in.wav") + " ";
  const std::string header = std::to_string(inBytes.size() - 2 * samples.size());
  const std::string fromPipe = "/dev/stdin " + quotedFile("out.wav") + ")";
  struct Case {
    std::string what;
    std::string cues;
    std::string shell;      // before qel-clean
    std::string arguments;  // qel-clean's, and what follows it
    std::string line;       // the last line; empty: the run completes
    size_t samples;         // in OUT.wav when complete
  };
  const Case cases[] = {
      {"a read fails", watched + "QEL_CUE_READ_FAILS=50", "", quotedFile("in.wav") + " " + quotedFile("out.wav"),
       "qel-clean: cannot read '" + file("in.wav") + "': Input/output error\n", 0},
      // During frame 50 of 100, to 9000 samples: 8000 read, 1000 still there.
      {"cut short while read", watched + "QEL_CUE_FRAME=50 QEL_CUE_CUT_TO=$((" + header + " + 18000))", "",
       quotedFile("in.wav") + " " + quotedFile("out.wav"),
       "qel-clean: cannot read '" + file("in.wav") +
           "': it ended after 9000 of its 16000 samples (shortened while it was read)\n", 0},
      {"a whole pipe", "", "cat " + quotedFile("in.wav") + " | (", fromPipe, "", 16000},
      // 9000 samples: 57 frames.
      {"a pipe that ends early", "", "head -c $((" + header + " + 18000)) " + quotedFile("in.wav") + " | (",
       fromPipe, "", 9120},
  };
  eachRow(cases, [&](const Case& c) {
    SCOPED_TRACE(c.what);
    qelaudio::writeSound(file("in.wav"), Sound{16000, SampleFormat::Pcm16, samples});
    qelaudio::writeSound(file("out.wav"), old);
    const std::string oldBytes = qeltest::readFileBytes(file("out.wav"));
    const Command run = cuedQelClean(c.cues, c.arguments, c.shell);
    if (c.line.empty()) {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(qelaudio::readSound(file("out.wav")).samples.size(), c.samples);
      return;
    }
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(ownLine(run.output), c.line) << run.output;
    EXPECT_TRUE(qeltest::readFileBytes(file("out.wav")) == oldBytes) << "OUT.wav changed";
    EXPECT_EQ(leftovers({"in.wav", "out.wav"}), std::vector<std::string>{});
  });
}

// The recording goes only into the file qel-clean made, through the
// descriptor that made it, and takes OUT.wav's name only while the partial
// name still leads to that file. Another user who may write in the folder
// replaces the partial name with a link to a private file right after it is
// made: the private file stays as it was, and so does OUT.wav, which the
// link never takes the name of; the link is that user's, and stays, also
// when a signal ends the run.
TEST_F(QelClean, WritesOnlyThroughTheFileItMade) {
  qelaudio::writeSound(file("in.wav"), Sound{16000, SampleFormat::Pcm16, noisySpeech(16000, 0.5).noisy});
  qelaudio::writeSound(file("out.wav"), Sound{16000, SampleFormat::Pcm16, std::vector<float>(1600, 0.25f)});
  qeltest::writeTextFile(file("private"), "not for qel-clean\n");
  ASSERT_EQ(::chmod(file("private").c_str(), 0600), 0);
  const std::string oldBytes = qeltest::readFileBytes(file("out.wav"));

  eachRow(std::vector<int>{0, SIGTERM}, [&](int signal) {
    SCOPED_TRACE(signal == 0 ? "to the end" : "ended by SIGTERM");
    const std::string interrupt = signal == 0 ? "" : " QEL_CUE_FRAME=10 QEL_CUE_SIGNAL=" + std::to_string(signal);
    std::filesystem::remove(file("renames.log"));
    const Command run = cuedQelClean("QEL_CUE_LOG=" + quotedFile("renames.log") + " QEL_CUE_PARTIAL_TO=" +
                                         quotedFile("private") + interrupt,
                                     quotedFile("in.wav") + " " + quotedFile("out.wav"));
    // Not even for a moment did OUT.wav become the link.
    EXPECT_FALSE(std::filesystem::exists(file("renames.log"))) << qeltest::readFileBytes(file("renames.log"));
    const std::vector<std::string> left = leftovers({"in.wav", "out.wav", "private", "renames.log"});
    ASSERT_EQ(left.size(), 1u) << run.output;
    EXPECT_EQ(left[0].rfind("out.wav.partial-", 0), 0u) << left[0];
    EXPECT_EQ(std::filesystem::read_symlink(file(left[0])).string(), file("private"));
    if (signal == 0) {
      EXPECT_EQ(run.status, 1) << run.output;
      EXPECT_EQ(ownLine(run.output),
                "qel-clean: cannot write '" + file("out.wav") + "': another program replaced its partial file '" +
                    left[0] + "'\n");
    } else {
      EXPECT_EQ(run.signal, signal) << run.output;
    }
    EXPECT_TRUE(qeltest::readFileBytes(file("private")) == "not for qel-clean\n") << "the private file changed";
    EXPECT_FALSE(std::filesystem::is_symlink(file("out.wav")));
    EXPECT_TRUE(qeltest::readFileBytes(file("out.wav")) == oldBytes) << "OUT.wav changed";
    std::filesystem::remove(file(left[0]));
  });
}

// The result is on the disk before it takes OUT.wav's name, and the rename
// is flushed with its folder after: a crash soon after the run leaves the
// old OUT.wav or the whole new one.
TEST_F(QelClean, FlushesTheResultBeforeItTakesTheName) {
  qelaudio::writeSound(file("in.wav"), Sound{16000, SampleFormat::Pcm16, noisySpeech(16000, 0.5).noisy});
  qelaudio::writeSound(file("out.wav"), Sound{16000, SampleFormat::Pcm16, std::vector<float>(1600, 0.25f)});
  const Command run =
      cuedQelClean("QEL_CUE_LOG=" + quotedFile("flushes.log"), quotedFile("in.wav") + " " + quotedFile("out.wav"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(qeltest::readFileBytes(file("flushes.log")),
            "renamed a flushed file\nflushed the folder after the rename\n");
}

// Any name the file system takes can be OUT.wav, up to its longest: the
// partial file's name keeps within the limit.
TEST_F(QelClean, WritesAnOutputOfTheLongestName) {
  qelaudio::writeSound(file("in.wav"), Sound{16000, SampleFormat::Pcm16, std::vector<float>(1600, 0.1f)});
  eachRow(std::vector<size_t>{250, 255}, [&](size_t length) {
    const std::string name = std::string(length - 4, 'a') + ".wav";
    const Command run = qelClean(quotedFile("in.wav") + " " + quotedFile(name));
    ASSERT_EQ(run.status, 0) << length << ": " << run.output;
    EXPECT_EQ(qelaudio::readSound(file(name)).samples.size(), 1600u);
    std::filesystem::remove(file(name));
  });
  EXPECT_EQ(leftovers({"in.wav"}), std::vector<std::string>{});
}

// An OUT.wav that the user may not write is refused as read-only before any
// work, as a program that writes a file in place refuses it; root writes
// it. Run as a user without privileges, where the test can become one.
TEST_F(QelClean, RefusesAReadOnlyOutputToAUserButNotToRoot) {
  if (!canRunAsNobody()) GTEST_SKIP() << "cannot run qel-clean as another user here";
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  qelaudio::writeSound(file("in.wav"), Sound{16000, SampleFormat::Pcm16, std::vector<float>(1600, 0.1f)});
  for (const char* name : {"ro.wav", "rw.wav"}) {
    qelaudio::writeSound(file(name), Sound{16000, SampleFormat::Pcm16, std::vector<float>(800, 0.25f)});
  }
  ASSERT_EQ(::chmod(file("ro.wav").c_str(), 0444), 0);
  for (const std::string name : {"", "ro.wav", "rw.wav"}) {
    ASSERT_EQ(::chown(file(name).c_str(), kNobody, kNobody), 0) << name;
  }
  const std::string roBytes = qeltest::readFileBytes(file("ro.wav"));
  auto run = [&](const std::string& as, const std::string& out) {
    return qeltest::runCommand("cd / && " + as + qelCleanLine(quotedFile("in.wav") + " " + quotedFile(out)));
  };

  const Command refused = run(kAsNobody, "ro.wav");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.output, "qel-clean: cannot write '" + file("ro.wav") + "': it is read-only\n");
  EXPECT_TRUE(qeltest::readFileBytes(file("ro.wav")) == roBytes) << "the read-only file changed";
  EXPECT_EQ(leftovers({"in.wav", "ro.wav", "rw.wav"}), std::vector<std::string>{});

  const Command user = run(kAsNobody, "rw.wav");
  EXPECT_EQ(user.status, 0) << user.output;
  EXPECT_EQ(qelaudio::readSound(file("rw.wav")).samples.size(), 1600u);
  const Command root = run("", "ro.wav");
  EXPECT_EQ(root.status, 0) << root.output;
  EXPECT_EQ(qelaudio::readSound(file("ro.wav")).samples.size(), 1600u);
}

// A replaced OUT.wav keeps its permission bits (and owner), but not
// set-user-ID, set-group-ID or sticky, which would give the new recording
// privileges no one gave it; a new one gets those the umask leaves. An OUT.wav that is a symbolic link stays one: the file it
// leads to is written (created when the link dangles), and must be a file
// qel-clean may write.
TEST_F(QelClean, KeepsTheReplacedFilesPermissionsAndWritesThroughLinks) {
  const Sound noisy{16000, SampleFormat::Pcm16, noisySpeech(16000, 0.5).noisy};
  const Sound old{16000, SampleFormat::Pcm16, std::vector<float>(1600, 0.25f)};
  qelaudio::writeSound(file("in.wav"), noisy);
  std::filesystem::create_directory(file("folder"));
  auto modeOf = [&](const std::string& name) {
    struct stat facts {};
    EXPECT_EQ(::stat(file(name).c_str(), &facts), 0) << name;
    return facts.st_mode & 07777;
  };
  auto run = [&](const std::string& umask, const std::string& out) {
    return qeltest::runCommand("umask " + umask + " && cd / && exec " +
                               qelCleanLine(quotedFile("in.wav") + " " + quotedFile(out)));
  };

  struct Mode {
    std::string what;
    mode_t before;  // 0: no file before
    std::string umask;
    mode_t after;
    bool byRoot = false;  // only root writes it
  };
  const Mode modes[] = {
      {"private", 0600, "022", 0600},
      {"group-readable", 0640, "022", 0640},
      {"executable", 0750, "077", 0750},
      {"set-user-ID, set-group-ID and sticky", 07755, "022", 0755},
      {"read-only", 0444, "022", 0444, true},
      {"new, umask 022", 0, "022", 0644},
      {"new, umask 077", 0, "077", 0600},
  };
  const bool root = ::geteuid() == 0;
  eachRow(modes, [&](const Mode& m) {
    SCOPED_TRACE(m.what);
    if (m.byRoot && !root) return;
    std::filesystem::remove(file("out.wav"));
    if (m.before != 0) {
      qelaudio::writeSound(file("out.wav"), old);
      ASSERT_EQ(::chmod(file("out.wav").c_str(), m.before), 0);
    }
    const Command done = run(m.umask, "out.wav");
    ASSERT_EQ(done.status, 0) << done.output;
    EXPECT_EQ(modeOf("out.wav"), m.after);
    EXPECT_EQ(qelaudio::readSound(file("out.wav")).samples.size(), noisy.samples.size());
  });

  struct Link {
    std::string what;
    std::string link;      // the link given as OUT.wav
    std::string leadsTo;   // its text
    std::string written;   // the file written ("" when refused)
    std::string refusal;   // after "cannot write 'LINK': "
  };
  const Link links[] = {
      {"to a file", "link.wav", "target.wav", "target.wav", ""},
      {"through another link", "chain.wav", "link.wav", "target.wav", ""},
      {"to no file yet", "dangling.wav", "made.wav", "made.wav", ""},
      {"to a folder", "folder-link.wav", "folder", "", "it is a folder; give the output file's name"},
      {"in a loop", "loop.wav", "loop.wav", "", "too many levels of symbolic links"},
  };
  qelaudio::writeSound(file("target.wav"), old);
  ASSERT_EQ(::chmod(file("target.wav").c_str(), 0640), 0);
  eachRow(links, [&](const Link& l) {
    SCOPED_TRACE(l.what);
    ASSERT_EQ(::symlink(l.leadsTo.c_str(), file(l.link).c_str()), 0);
    const Command done = run("022", l.link);
    if (l.written.empty()) {
      EXPECT_EQ(done.status, 1);
      EXPECT_EQ(done.output, "qel-clean: cannot write '" + file(l.link) + "': " + l.refusal + "\n");
      return;
    }
    ASSERT_EQ(done.status, 0) << done.output;
    ASSERT_TRUE(std::filesystem::is_symlink(file(l.link))) << "the link was replaced";
    EXPECT_EQ(std::filesystem::read_symlink(file(l.link)).string(), l.leadsTo);
    EXPECT_EQ(qelaudio::readSound(file(l.written)).samples.size(), noisy.samples.size());
    EXPECT_EQ(modeOf(l.written), l.written == "target.wav" ? 0640u : 0644u);
  });
  EXPECT_EQ(leftovers({"in.wav", "out.wav", "folder", "target.wav", "made.wav", "link.wav", "chain.wav",
                       "dangling.wav", "folder-link.wav", "loop.wav"}),
            std::vector<std::string>{});

  // Run by root, over another user's file, the result stays that user's.
  if (!root) GTEST_SKIP() << "only root replaces a read-only file and gives a file back to another owner";
  ASSERT_EQ(::chown(file("out.wav").c_str(), 4321, 4322), 0);
  ASSERT_EQ(run("022", "out.wav").status, 0);
  struct stat facts {};
  ASSERT_EQ(::stat(file("out.wav").c_str(), &facts), 0);
  EXPECT_EQ(facts.st_uid, 4321u);
  EXPECT_EQ(facts.st_gid, 4322u);
}

// In a folder that is sticky and writable by all, as /tmp, the system lets
// no one follow another user's symbolic link, and in one writable by all or
// by its group, no one open another user's file for writing, unless it is
// the folder owner's. qel-clean follows OUT.wav's links itself and replaces
// by rename, which those rules never see, so it keeps them itself, for root
// too, at any link of OUT.wav's chain, and again when the recording takes
// its name. What they allow stays allowed: the user's own link or file, the
// folder owner's, a link in a folder writable by its group alone, and any
// link or file in a folder that is not sticky or that its owner alone may
// write. In any sticky folder the system lets only the file's owner, the
// folder's owner or root rename another file over a file: that is refused
// before any work. Needs root, to give files to other users; rows run as
// another user or in a namespace need that user to reach qel-clean and the
// system to allow the namespace, and are skipped (and said) where not.
// Each row starts from folders made anew.
class SharedFolders : public QelClean {
 protected:
  static constexpr uid_t kOther = 4321;
  static constexpr gid_t kGroup = 4000;
  // A user without privileges whose id no namespace shows for the users
  // it hides.
  static constexpr uid_t kUser = 4330;

  struct Case {
    std::string what;
    std::string out;
    std::string refusal;  // after "cannot write 'OUT': "; empty: written
    std::string written;  // the file written
    std::string midway{};  // a shell command run during frame 5, if any
  };

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files to other users";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // Runs a command as root of a new user namespace that maps the users
    // and groups given (lines of /proc/PID/uid_map, written as printf
    // takes them), as only a process outside it can map them.
    qeltest::writeTextFile(aside.file("mapped.sh"),
                           "uids=$1 gids=$2\n"
                           "shift 2\n"
                           "unshare --user sh -c 'kill -STOP $$ && exec \"$@\"' sh \"$@\" &\n"
                           "child=$!\n"
                           "until grep -q '^State:[[:space:]]*T' /proc/$child/status; do sleep 0.01; done\n"
                           "printf \"$uids\" > /proc/$child/uid_map && printf \"$gids\" > /proc/$child/gid_map ||\n"
                           "  kill -KILL $child\n"
                           "kill -CONT $child\n"
                           "wait $child\n");
    // Runs a command where the kernel's overflow ids read as the file
    // given says, in a mount namespace of its own.
    qeltest::writeTextFile(aside.file("overflow.sh"),
                           "read=$1\n"
                           "shift\n"
                           "mount --bind \"$read\" /proc/sys/kernel/overflowuid &&\n"
                           "  mount --bind \"$read\" /proc/sys/kernel/overflowgid && exec \"$@\"\n");
    qeltest::writeTextFile(aside.file("another-id"), "60000\n");
    qeltest::writeTextFile(aside.file("no-id"), "");
  }

  // Says which rows could not run, once the others have.
  void TearDown() override {
    std::string rows;
    for (const std::string& row : notRun) rows += (rows.empty() ? "" : "; ") + row;
    if (!rows.empty()) GTEST_SKIP() << "not run here: " << rows;
  }

  // Every folder of the rows, with its owner, group and mode: shared and
  // the test's (root's), shared and another user's, shared with a group,
  // sticky and writable by its owner alone, open to all without the sticky
  // bit, sticky, another user's and writable by that user alone (twice, its
  // group the test's, or one of the system's below 1000), a group's, and
  // kUser's own.
  struct Folder {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
  };
  static constexpr Folder kFolders[] = {
      {"shared", 0, kGroup, 01777},        {"theirs", kNobody, kNobody, 01777}, {"group", 0, kGroup, 01770},
      {"sticky", 0, kGroup, 01755},        {"open", 0, kGroup, 0777},           {"other-users", kOther, kGroup, 01755},
      {"users", kOther, 100, 01755},       {"team", 0, kGroup, 0770},           {"mine", kUser, kUser, 0755},
  };

  // The folders and files of every row, made anew.
  void build() {
    removeAllBut({});
    qelaudio::writeSound(file("in.wav"), Sound{16000, SampleFormat::Pcm16, std::vector<float>(1600, 0.1f)});
    qeltest::writeTextFile(file("private"), "not for qel-clean\n");
    ASSERT_EQ(::chmod(file("private").c_str(), 0600), 0);
    for (const Folder& folder : kFolders) {
      std::filesystem::create_directory(file(folder.name));
      ASSERT_EQ(::chown(file(folder.name).c_str(), folder.owner, folder.group), 0);
      ASSERT_EQ(::chmod(file(folder.name).c_str(), folder.mode), 0);
    }
    link("shared/other-link.wav", "../private", kOther);
    link("shared/chain.wav", "other-link.wav", 0);
    link("shared/odd\033[31m.wav", "../private", kOther);
    link("shared/odd-chain.wav", "odd\033[31m.wav", 0);
    oldFile("shared/other.wav", kOther);
    link("shared/to-other.wav", "other.wav", 0);
    oldFile("shared/late-theirs", kOther);
    link("shared/own-link.wav", "../open/own.wav", 0);
    link("theirs/owner-link.wav", "../open/owner.wav", kNobody);
    oldFile("theirs/owner.wav", kNobody);
    oldFile("group/member.wav", kOther);
    link("group/member-link.wav", "../open/member-target.wav", kOther);
    oldFile("sticky/other.wav", kOther);
    link("open/other-link.wav", "other-target.wav", kOther);
    oldFile("open/other.wav", kOther);
    link("shared/nobody-link.wav", "../open/nobody.wav", kNobody);
    link("shared/root-link.wav", "../open/for-nobody.wav", 0);
    oldFile("shared/root.wav", 0);
    oldFile("shared/nobody.wav", kNobody);
    oldFile("shared/user.wav", kUser);
    oldFile("other-users/unmapped-owner.wav", kOther + 1);
    oldFile("other-users/unmapped-group.wav", kOther + 2, kGroup + 1);
    oldFile("other-users/mapped.wav", kOther + 2);
    oldFile("users/high-group.wav", kOther + 2, kGroup + 1);
    oldFile("users/low-group.wav", kOther + 2, 100);
    oldFile("open/hidden.wav", kOther + 1);
    oldFile("open/hidden-group.wav", kOther + 2, kGroup + 1);
    oldFile("open/hidden-both.wav", kOther + 1, kGroup + 1);
    oldFile("open/root-hidden-group.wav", 0, kGroup + 1);
    oldFile("team/theirs.wav", kOther, kGroup, 0664);
    oldFile("mine/theirs.wav", kOther, kGroup, 0664);
    // Where another user's links lead: a file that a user without
    // privileges may write.
    oldFile("open/loot.wav", kNobody);
    link("shared/other-loot.wav", "../open/loot.wav", kOther);
    link("shared/to-loot.wav", "other-loot.wav", 0);
    link("theirs/other-loot.wav", "../open/loot.wav", kOther);
    before.clear();
    for (const char* name : {"private", "shared/other.wav", "shared/user.wav", "theirs/owner.wav", "group/member.wav",
                             "open/other.wav", "shared/root.wav", "other-users/unmapped-owner.wav",
                             "other-users/unmapped-group.wav", "users/high-group.wav", "open/loot.wav"}) {
      before[name] = qeltest::readFileBytes(file(name));
    }
    movedIn = qeltest::readFileBytes(file("shared/late-theirs"));
  }

  void link(const std::string& name, const std::string& target, uid_t owner) {
    ASSERT_EQ(::symlink(target.c_str(), file(name).c_str()), 0) << name;
    ASSERT_EQ(::lchown(file(name).c_str(), owner, owner), 0) << name;
  }
  void oldFile(const std::string& name, uid_t owner, gid_t group = kGroup, mode_t mode = 0666) {
    qelaudio::writeSound(file(name), old);
    ASSERT_EQ(::chown(file(name).c_str(), owner, group), 0) << name;
    ASSERT_EQ(::chmod(file(name).c_str(), mode), 0) << name;
  }

  // The command prefix that runs as root of a user namespace that maps the
  // users `uids` and the groups `gids` (map lines, as printf takes them).
  std::string asMapped(const std::string& uids, const std::string& gids) const {
    return "sh " + shellQuoted(aside.file("mapped.sh")) + " " + shellQuoted(uids) + " " + shellQuoted(gids) + " ";
  }
  // One that maps root, the owner of other-users/, another user (4323)
  // and the group 4000 to themselves, and the users `uids` and the groups
  // `gids`.
  std::string asMappedRoot(const std::string& uids = "", const std::string& gids = "") const {
    return asMapped("0 0 1\\n4321 4321 1\\n4323 4323 1\\n" + uids, "0 0 1\\n4000 4000 1\\n" + gids);
  }
  // One where the overflow ids read as the file `read` (in aside) says.
  std::string withOverflowRead(const std::string& read) const {
    return "unshare --mount sh " + shellQuoted(aside.file("overflow.sh")) + " " + shellQuoted(aside.file(read)) + " ";
  }
  // The demo model, named, as a run without /proc needs it.
  static std::string demoControl() { return "--control " + shellQuoted(programFolder() + "/demo-model.txt") + " "; }

  // Whether the command prefix `as` can run qel-clean here; the rows `what`
  // are noted as not run where not.
  bool runs(const std::string& as, const std::string& what) {
    const std::string why = whyNotRun(as);
    if (why.empty()) return true;
    notRun.push_back(what + ": " + why);
    return false;
  }

  // Runs each row with the command prefix `as`, and the options `options`.
  void check(const std::vector<Case>& cases, const std::string& as, const std::string& options = "") {
    SCOPED_TRACE(as);
    if (!runs(as, cases.front().what + "...")) return;
    eachRow(cases, [&](const Case& c) {
      SCOPED_TRACE(c.what);
      build();
      const std::string arguments = options + quotedFile("in.wav") + " " + quotedFile(c.out);
      // The cue shim's runner starts qel-clean as the test's own user.
      if (!c.midway.empty()) {
        ASSERT_EQ(as, "") << "a row with a command midway runs as root";
      }
      const Command run = c.midway.empty()
                              ? qeltest::runCommand("cd / && " + as + qelCleanLine(arguments))
                              : cuedQelClean("QEL_CUE_FRAME=5 QEL_CUE_RUN=" + shellQuoted(c.midway), arguments);
      for (const Folder& folder : kFolders) {
        for (const auto& entry : std::filesystem::directory_iterator(file(folder.name))) {
          EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
        }
      }
      if (c.refusal.empty()) {
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(qelaudio::readSound(file(c.written)).samples.size(), 1600u);
        return;
      }
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(ownLine(run.output), "qel-clean: cannot write " + quotedName(file(c.out)) + ": " + c.refusal + "\n");
      for (const auto& [name, bytes] : before) {
        EXPECT_TRUE(qeltest::readFileBytes(file(name)) == bytes) << name << " changed";
      }
      if (!c.midway.empty()) {
        EXPECT_TRUE(qeltest::readFileBytes(file(c.out)) == movedIn) << "the file moved in changed";
      }
    });
  }

  const Sound old{16000, SampleFormat::Pcm16, std::vector<float>(800, 0.25f)};
  std::map<std::string, std::string> before;
  std::string movedIn;  // the file that a row's command moves onto OUT.wav
  qeltest::TempDir aside;  // what the rows use but never touch
  std::vector<std::string> notRun;
};

TEST_F(SharedFolders, KeepsTheSystemsRulesWhenRootRuns) {
  const std::string all = " in a shared folder (sticky and writable by all), which qel-clean does not ";
  const std::string group = " in a shared folder (sticky and writable by its group), which qel-clean does not ";
  const std::vector<Case> cases = {
      {"another user's link", "shared/other-link.wav", "it is another user's symbolic link" + all + "follow", ""},
      {"another user's link further on", "shared/chain.wav",
       "it leads through " + quotedName(file("shared/other-link.wav")) + ", another user's symbolic link" + all +
           "follow",
       ""},
      {"another user's link further on, its name quoted", "shared/odd-chain.wav",
       "it leads through " + quotedName(file("shared/odd\033[31m.wav")) + ", another user's symbolic link" + all +
           "follow",
       ""},
      {"another user's file", "shared/other.wav", "it is another user's file" + all + "replace", ""},
      {"another user's file through a link", "shared/to-other.wav",
       "it leads to " + quotedName(file("shared/other.wav")) + ", another user's file" + all + "replace", ""},
      {"another user's file moved onto OUT.wav meanwhile", "shared/late.wav",
       "it is another user's file" + all + "replace", "",
       "mv " + quotedFile("shared/late-theirs") + " " + quotedFile("shared/late.wav")},
      {"another user's file, shared with a group", "group/member.wav",
       "it is another user's file" + group + "replace", ""},
      {"another user's link, shared with a group", "group/member-link.wav", "", "open/member-target.wav"},
      {"another user's file, sticky and writable by its owner alone", "sticky/other.wav", "", "sticky/other.wav"},
      {"the user's own link", "shared/own-link.wav", "", "open/own.wav"},
      {"the folder owner's link", "theirs/owner-link.wav", "", "open/owner.wav"},
      {"the folder owner's file", "theirs/owner.wav", "", "theirs/owner.wav"},
      {"another user's link, not sticky", "open/other-link.wav", "", "open/other-target.wav"},
      {"another user's file, not sticky", "open/other.wav", "", "open/other.wav"},
  };
  check(cases, "");
}

TEST_F(SharedFolders, KeepsTheSystemsRulesWhenAUserWithoutPrivilegesRuns) {
  const std::vector<Case> cases = {
      {"another user's link", "shared/other-link.wav",
       "it is another user's symbolic link in a shared folder (sticky and writable by all), which qel-clean does not "
       "follow",
       ""},
      {"the folder owner's file, which the system lets no other user replace", "shared/root.wav",
       "it is another user's file in a sticky folder, where the system lets only the file's owner, the folder's "
       "owner or root replace it",
       ""},
      {"the user's own file", "shared/nobody.wav", "", "shared/nobody.wav"},
      {"the user's own link", "shared/nobody-link.wav", "", "open/nobody.wav"},
      {"the folder owner's link", "shared/root-link.wav", "", "open/for-nobody.wav"},
  };
  check(cases, kAsNobody);
}

// Inside a user namespace (a rootless container, unshare -r), every owner
// that the namespace does not map shows as one and the same id, while the
// system compares the real owners: a shared folder's owner and another
// user who left a link there look alike. Such an owner is taken for
// neither the user nor the folder's owner, and the namespace's root acts
// as any file's owner only for files whose owner and group it maps, as
// the system has it: both refused before any audio is cleaned. The user's
// own files and new names are written as anywhere, but where the
// namespace shows the user as that id too.
TEST_F(SharedFolders, KeepsTheSystemsRulesInsideAUserNamespace) {
  const std::string hidden = " whose owner this user namespace hides, in a shared folder (sticky and writable by "
                             "all), which qel-clean does not ";
  const std::string sticky = " in a sticky folder, where the system lets only the file's owner, the folder's owner or "
                             "root replace it; inside a user namespace, root only a file whose owner and group it maps";
  const std::vector<Case> mappedRows = {
      {"a file whose owner the namespace does not map", "other-users/unmapped-owner.wav",
       "it is a file whose owner this user namespace hides," + sticky, ""},
      {"a file whose group the namespace does not map", "other-users/unmapped-group.wav",
       "it is another user's file" + sticky, ""},
      {"a file whose owner and group the namespace maps", "other-users/mapped.wav", "", "other-users/mapped.wav"},
      {"a new name", "other-users/new.wav", "", "other-users/new.wav"},
  };
  check(mappedRows, asMappedRoot());

  // Every user mapped, but not every group: not the first namespace.
  const std::vector<Case> groupsInPart = {
      {"a file whose group the namespace does not map, users all mapped", "users/high-group.wav",
       "it is another user's file" + sticky, ""},
      {"a file whose group the namespace maps", "users/low-group.wav", "", "users/low-group.wav"},
  };
  check(groupsInPart, asMapped("0 0 4294967295", "0 0 1000"));

  // Root of a namespace of its own, which maps root alone: the owner of a
  // shared folder and another user who left a link there look alike,
  // also where the overflow id is read as another than the one shown.
  const std::vector<Case> rootRows = {
      {"another user's link in another user's shared folder", "theirs/other-loot.wav",
       "it is a symbolic link" + hidden + "follow", ""},
      {"a new name", "theirs/new.wav", "", "theirs/new.wav"},
  };
  check(rootRows, "unshare -r ");
  check(rootRows, withOverflowRead("another-id") + "unshare -r ");

  // A user without privileges in a namespace of its own, where root, the
  // shared folder's owner, is hidden too.
  const std::vector<Case> ownRows = {
      {"another user's link", "shared/other-loot.wav", "it is a symbolic link" + hidden + "follow", ""},
      {"the folder owner's link, which the namespace hides too", "shared/to-loot.wav",
       "it is a symbolic link" + hidden + "follow", ""},
      {"another user's file", "shared/other.wav", "it is a file" + hidden + "replace", ""},
      {"the user's own file", "shared/nobody.wav", "", "shared/nobody.wav"},
      {"the user's own link", "shared/nobody-link.wav", "", "open/nobody.wav"},
      {"a new name", "shared/new.wav", "", "shared/new.wav"},
  };
  check(ownRows, kAsNobody + "unshare -r ");

  // A user whom the namespace shows as the id it shows for every user it
  // hides: its own files cannot be told from theirs.
  const std::vector<Case> shownAsHidden = {
      {"the user's own file", "shared/user.wav",
       "it is a file" + hidden +
           "replace; this user shows as user 65534 too, so not even the user's own files can be told from others'",
       ""},
      {"a new name", "shared/new.wav", "", "shared/new.wav"},
  };
  check(shownAsHidden, asUser(kUser) + "unshare --map-user=65534 --map-group=65534 ");
}

// Where the namespace's maps cannot be read (a chroot, a mount namespace
// or a build root without /proc), ids are judged as the kernel shows them
// by default: only 65534 may hide its owner, every other id is the one
// shown. The user's own file is written, another user's link refused.
TEST_F(SharedFolders, JudgesOwnersAsTheSystemDoesByDefaultWithoutProc) {
  const std::string all = " in a shared folder (sticky and writable by all), which qel-clean does not follow";
  const std::vector<Case> cases = {
      {"the user's own file", "shared/user.wav", "", "shared/user.wav"},
      {"a new name", "shared/new.wav", "", "shared/new.wav"},
      {"another user's link", "shared/other-link.wav", "it is another user's symbolic link" + all, ""},
      {"a link shown as 65534", "shared/nobody-link.wav",
       "it is a symbolic link whose owner a user namespace may hide," + all +
           "; '/proc/self/uid_map' cannot be read, so user 65534 may be anyone",
       ""},
  };
  check(cases, withoutProc() + asUser(kUser), demoControl());
}

// A replaced file gets its owner and group back where the system lets the
// user give them; where it does not, the group alone, as cp -p gives it,
// so that the group's permission bits keep meaning the same people. An
// owner or group that a user namespace hides is not known, and the file is
// given to neither: where the namespace maps that id to one of its own,
// giving it would give the file to that one. The warning names what could
// not be given back, and whose the file now is. Its mode is kept.
TEST_F(SharedFolders, GivesAReplacedFileBackWhereItCanAndSaysWhatItCouldNot) {
  struct GiveBack {
    std::string what;
    std::string as;
    std::string out;
    std::string warning;  // after "could not be given back to its "; empty: none
    uid_t user;
    gid_t group;
  };
  const std::string shownAsHidden = asUser(kUser, "4000") + "unshare --map-user=65534 --map-group=65534 ";
  const std::vector<GiveBack> rows = {
      {"another user's file, root without /proc", withoutProc(), "open/other.wav", "", kOther, kGroup},
      {"a file shown as 65534, root without /proc", withoutProc(), "open/loot.wav",
       "owner (user 65534): a user namespace may hide the owner; it belongs to user 0, group 4000, its group kept; "
       "'/proc/self/uid_map' cannot be read, so user 65534 may be anyone",
       0, kGroup},
      {"an owner hidden behind an id the namespace maps to a user of its own", asMappedRoot("65534 4999 1\\n"),
       "open/hidden.wav",
       "owner (user 65534): this user namespace hides the owner; it belongs to user 0, group 4000, its group kept", 0,
       kGroup},
      {"the same, where the overflow ids cannot be read", withOverflowRead("no-id") + asMappedRoot("65534 4999 1\\n"),
       "open/hidden.wav",
       "owner (user 65534): this user namespace hides the owner; it belongs to user 0, group 4000, its group kept", 0,
       kGroup},
      {"a group hidden behind an id the namespace maps to a group of its own", asMappedRoot("", "65534 4999 1\\n"),
       "open/hidden-group.wav",
       "owner and group (user 4323, group 65534): this user namespace hides the group; it belongs to user 0, group 0",
       0, 0},
      {"an owner and a group hidden so", asMappedRoot("", "65534 4999 1\\n"), "open/hidden-both.wav",
       "owner and group (user 65534, group 65534): this user namespace hides both; it belongs to user 0, group 0", 0,
       0},
      {"root's own file, its group hidden", asMappedRoot(), "open/root-hidden-group.wav",
       "group (group 65534): this user namespace hides the group; it belongs to user 0, group 0", 0, 0},
      {"another user's file, where the user may give back the group alone", asUser(kNobody, "4000"),
       "team/theirs.wav",
       "owner (user 4321): Operation not permitted; it belongs to user 65534, group 4000, its group kept", kNobody,
       kGroup},
      {"another user's file, where the namespace shows the user as it shows those it hides", shownAsHidden,
       "mine/theirs.wav",
       "owner and group (user 65534, group 65534): this user namespace hides both; it belongs to user 65534, group "
       "65534; this user shows as user 65534 too, so not even the user's own files can be told from others'",
       kUser, kUser},
  };
  eachRow(rows, [&](const GiveBack& c) {
    SCOPED_TRACE(c.what);
    if (!runs(c.as, c.what)) return;
    build();
    struct stat facts {};
    ASSERT_EQ(::stat(file(c.out).c_str(), &facts), 0);
    const mode_t mode = facts.st_mode & 07777;
    const std::string arguments = demoControl() + quotedFile("in.wav") + " " + quotedFile(c.out);
    const Command run = qeltest::runCommand("cd / && " + c.as + qelCleanLine(arguments));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string warning = "qel-clean: warning: " + quotedName(file(c.out)) + " could not be given back to its ";
    if (c.warning.empty()) {
      EXPECT_EQ(run.output.find("qel-clean: warning:"), std::string::npos) << run.output;
    } else {
      EXPECT_NE(run.output.find(warning + c.warning + "\n"), std::string::npos) << run.output;
    }
    ASSERT_EQ(::stat(file(c.out).c_str(), &facts), 0);
    EXPECT_EQ(facts.st_uid, c.user);
    EXPECT_EQ(facts.st_gid, c.group);
    EXPECT_EQ(facts.st_mode & 07777, mode);
    EXPECT_EQ(qelaudio::readSound(file(c.out)).samples.size(), 1600u);
  });
}

// The partial file is the user's alone, mode 0600, while it is written: the
// replaced file's owner and permissions come only when the recording is
// whole. Midway, another program notes the partial file's mode and owner
// and, where the test can act as the replaced file's owner, tries to write
// into it; OUT.wav ends whole, with the replaced file's owner and mode.
TEST_F(QelClean, KeepsThePartialFilePrivateUntilItIsWhole) {
  const bool asOwner = canRunAsNobody();
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  qelaudio::writeSound(file("in.wav"), Sound{16000, SampleFormat::Pcm16, noisySpeech(16000, 1.0).noisy});
  qelaudio::writeSound(file("out.wav"), Sound{16000, SampleFormat::Pcm16, std::vector<float>(1600, 0.25f)});
  ASSERT_EQ(::chmod(file("out.wav").c_str(), 0666), 0);
  if (asOwner) {
    ASSERT_EQ(::chown(file("out.wav").c_str(), kNobody, kNobody), 0);
  }
  const std::string partial = quotedFile("") + "out.wav.partial-*";
  std::string midway = "stat -c '%a %u' " + partial + " > " + quotedFile("midway");
  if (asOwner) {
    midway += "; " + kAsNobody + "sh -c " +
              shellQuoted("printf ATTACKER | dd of=\"$(echo " + partial + ")\" bs=1 seek=1000 conv=notrunc "
                          "2>/dev/null");
  }
  qeltest::writeTextFile(file("midway.sh"), midway + "\n");
  const Command run = cuedQelClean("QEL_CUE_FRAME=50 QEL_CUE_RUN=" + shellQuoted("sh " + quotedFile("midway.sh")),
                                   quotedFile("in.wav") + " " + quotedFile("out.wav"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(qeltest::readFileBytes(file("midway")), "600 " + std::to_string(::geteuid()) + "\n");
  EXPECT_EQ(qeltest::readFileBytes(file("out.wav")).find("ATTACKER"), std::string::npos) << "written into midway";
  EXPECT_EQ(qelaudio::readSound(file("out.wav")).samples.size(), 16000u);
  struct stat facts {};
  ASSERT_EQ(::stat(file("out.wav").c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777, 0666u);
  EXPECT_EQ(facts.st_uid, asOwner ? kNobody : ::geteuid());
  if (!asOwner) GTEST_SKIP() << "the replaced file's owner could not be a user without privileges here";
}

// Permissions that cannot be set fail the run: OUT.wav as it was. An owner
// that cannot be given back (a file system that squashes root refuses
// fchown) is said on standard error, naming OUT.wav; the run completes.
TEST_F(QelClean, FailsWhenThePermissionsCannotBeSetAndSaysWhenTheOwnerCannot) {
  qelaudio::writeSound(file("in.wav"), Sound{16000, SampleFormat::Pcm16, std::vector<float>(1600, 0.1f)});
  qelaudio::writeSound(file("out.wav"), Sound{16000, SampleFormat::Pcm16, std::vector<float>(800, 0.25f)});
  ASSERT_EQ(::chmod(file("out.wav").c_str(), 0640), 0);
  const std::string oldBytes = qeltest::readFileBytes(file("out.wav"));
  const std::string arguments = quotedFile("in.wav") + " " + quotedFile("out.wav");

  const Command mode = cuedQelClean("QEL_CUE_FAIL=fchmod", arguments);
  EXPECT_EQ(mode.status, 1);
  EXPECT_EQ(ownLine(mode.output), "qel-clean: cannot write '" + file("out.wav") +
                                      "': its permissions could not be set: Operation not permitted\n");
  EXPECT_TRUE(qeltest::readFileBytes(file("out.wav")) == oldBytes) << "OUT.wav changed";
  EXPECT_EQ(leftovers({"in.wav", "out.wav"}), std::vector<std::string>{});

  if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file back to another owner";
  ASSERT_EQ(::chown(file("out.wav").c_str(), 4321, 4322), 0);
  const Command owner = cuedQelClean("QEL_CUE_FAIL=fchown", arguments);
  EXPECT_EQ(owner.status, 0) << owner.output;
  EXPECT_NE(owner.output.find("qel-clean: warning: " + quotedName(file("out.wav")) +
                              " could not be given back to its owner and group (user 4321, group 4322): Operation "
                              "not permitted; it belongs to user 0, group 0\n"),
            std::string::npos)
      << owner.output;
  struct stat facts {};
  ASSERT_EQ(::stat(file("out.wav").c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777, 0640u);
  EXPECT_EQ(qelaudio::readSound(file("out.wav")).samples.size(), 1600u);
}

// Another program that moves its file onto the partial name just as it is
// renamed (after the last check) would have OUT.wav be that file: it is
// found after the rename and put back, and the run fails with OUT.wav as it
// was, there before or not, also where the file system had the name taken
// as a second name; the other program's file keeps the partial name. A
// name that cannot be checked after the rename (the system short of
// memory) may lead to such a file too, and is put back the same way, with
// the system's reason.
TEST_F(QelClean, PutsBackWhatTookTheNameUnlessItIsTheRecording) {
  qelaudio::writeSound(file("in.wav"), Sound{16000, SampleFormat::Pcm16, std::vector<float>(1600, 0.1f)});
  struct Case {
    std::string what;
    std::string cue;
    bool existing;
  };
  const std::string swapIn = "QEL_CUE_SWAP_IN=" + quotedFile("theirs");
  const Case cases[] = {
      {"another program's file at the partial name", swapIn, true},
      {"another program's file at the partial name, no OUT.wav before", swapIn, false},
      {"another program's file at the partial name, given OUT.wav's as a second name",
       swapIn + " QEL_CUE_FAIL=renameat2-flags", false},
      {"a name that cannot be checked", "QEL_CUE_FAIL=stat-after-rename", true},
      {"a name that cannot be checked, no OUT.wav before", "QEL_CUE_FAIL=stat-after-rename", false},
  };
  eachRow(cases, [&](const Case& c) {
    SCOPED_TRACE(c.what);
    removeAllBut({"in.wav"});
    if (c.existing) qelaudio::writeSound(file("out.wav"), Sound{16000, SampleFormat::Pcm16, {0.25f, 0.5f}});
    const std::string oldBytes = c.existing ? qeltest::readFileBytes(file("out.wav")) : "";
    qeltest::writeTextFile(file("theirs"), "another program's\n");

    const Command run = cuedQelClean("QEL_CUE_FIRED=" + quotedFile("fired") + " " + c.cue,
                                     quotedFile("in.wav") + " " + quotedFile("out.wav"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(std::filesystem::exists(file("out.wav")), c.existing);
    if (c.existing) {
      EXPECT_TRUE(qeltest::readFileBytes(file("out.wav")) == oldBytes) << "OUT.wav changed";
    }
    if (c.cue.rfind(swapIn, 0) == 0) {
      EXPECT_EQ(qeltest::readFileBytes(file("fired")).rfind("swap in\n", 0), 0u);
      const std::vector<std::string> left = leftovers({"in.wav", "out.wav", "fired"});
      ASSERT_EQ(left.size(), 1u) << run.output;
      EXPECT_EQ(ownLine(run.output), "qel-clean: cannot write '" + file("out.wav") +
                                         "': another program replaced its partial file '" + left[0] + "'\n");
      EXPECT_TRUE(qeltest::readFileBytes(file(left[0])) == "another program's\n");
      return;
    }
    EXPECT_EQ(qeltest::readFileBytes(file("fired")), "stat after rename fails\n");
    EXPECT_EQ(ownLine(run.output), "qel-clean: cannot write '" + file("out.wav") +
                                       "': it could not be checked once it had taken its name: Cannot allocate "
                                       "memory; it was put back as it was\n");
    EXPECT_EQ(leftovers({"in.wav", "out.wav", "fired", "theirs"}), std::vector<std::string>{});
  });
}

// Where there was no OUT.wav, the recording takes the name only while
// nothing is there: a file that another program makes at OUT.wav's name
// just as the recording is moved there is kept, and the run fails. So also
// where the file system refuses a rename that keeps what is there: the
// recording then takes the name as a second name, which replaces nothing
// either, and loses its partial name. An existing OUT.wav is replaced all
// the same, by a plain rename where the file system cannot swap two files.
TEST_F(QelClean, NeverReplacesAFileMadeAtTheOutputsNameMeanwhile) {
  qelaudio::writeSound(file("in.wav"), Sound{16000, SampleFormat::Pcm16, std::vector<float>(1600, 0.1f)});
  const std::string makeAt = "QEL_CUE_MAKE_AT=" + quotedFile("theirs") + " ";
  const std::string refused = "QEL_CUE_FAIL=renameat2-flags ";
  struct Case {
    std::string what;
    std::string cues;
    bool existing;
    std::string fired;
  };
  const Case cases[] = {
      {"a file made meanwhile", makeAt, false, "make at\n"},
      {"a file made meanwhile, where renames cannot keep it", makeAt + refused, false,
       "make at\nrenameat2 flags refused\n"},
      {"renames that cannot keep a file, nothing there", refused, false, "renameat2 flags refused\n"},
      {"renames that cannot keep a file, OUT.wav there before", refused, true, "renameat2 flags refused\n"},
  };
  eachRow(cases, [&](const Case& c) {
    SCOPED_TRACE(c.what);
    removeAllBut({"in.wav"});
    if (c.existing) qelaudio::writeSound(file("out.wav"), Sound{16000, SampleFormat::Pcm16, {0.25f, 0.5f}});
    qeltest::writeTextFile(file("theirs"), "another program's\n");

    const Command run = cuedQelClean("QEL_CUE_FIRED=" + quotedFile("fired") + " " + c.cues,
                                     quotedFile("in.wav") + " " + quotedFile("out.wav"));
    EXPECT_EQ(qeltest::readFileBytes(file("fired")), c.fired);
    if (c.cues.find("MAKE_AT") == std::string::npos) {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(qelaudio::readSound(file("out.wav")).samples.size(), 1600u);
      EXPECT_EQ(leftovers({"in.wav", "out.wav", "fired", "theirs"}), std::vector<std::string>{});
      return;
    }
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(ownLine(run.output),
              "qel-clean: cannot write '" + file("out.wav") + "': another program made it meanwhile\n");
    EXPECT_TRUE(qeltest::readFileBytes(file("out.wav")) == "another program's\n") << "the file made was replaced";
    EXPECT_EQ(leftovers({"in.wav", "out.wav", "fired"}), std::vector<std::string>{});
  });
}

// The result reaches the disk before it takes OUT.wav's name: a flush of
// the file that fails fails the run, with OUT.wav as it was. A flush of the
// folder that fails after the rename fails the run too, saying that
// OUT.wav was written, which it is.
TEST_F(QelClean, AFailedFlushFailsTheRunAndSaysWhetherTheOutputWasWritten) {
  qelaudio::writeSound(file("in.wav"), Sound{16000, SampleFormat::Pcm16, std::vector<float>(1600, 0.1f)});
  const Sound old{16000, SampleFormat::Pcm16, {0.25f, 0.5f}};
  struct Case {
    std::string call;
    std::string line;  // after "qel-clean: "
    bool written;
  };
  const Case cases[] = {
      {"fsync-file", "cannot write '" + file("out.wav") + "': Input/output error", false},
      {"fsync-folder", "'" + file("out.wav") + "' was written, but its folder could not be flushed to disk: "
                           "Input/output error", true},
  };
  eachRow(cases, [&](const Case& c) {
    SCOPED_TRACE(c.call);
    qelaudio::writeSound(file("out.wav"), old);
    const std::string oldBytes = qeltest::readFileBytes(file("out.wav"));
    const Command run = cuedQelClean("QEL_CUE_FAIL=" + c.call, quotedFile("in.wav") + " " + quotedFile("out.wav"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(ownLine(run.output), "qel-clean: " + c.line + "\n");
    if (c.written) {
      EXPECT_EQ(qelaudio::readSound(file("out.wav")).samples.size(), 1600u);
    } else {
      EXPECT_TRUE(qeltest::readFileBytes(file("out.wav")) == oldBytes) << "OUT.wav changed";
    }
    EXPECT_EQ(leftovers({"in.wav", "out.wav"}), std::vector<std::string>{});
  });
}

// A write of the partial file that fails, any one of them, fails the run
// with the system's reason, OUT.wav as it was and nothing left beside it;
// also the last, where the header is written again once the recording is
// complete, whose failure libsndfile does not report. Past the last write
// the cue no longer fires, and the run completes. A write that moves
// nothing and names no error leaves the file short all the same: an
// input/output error, among the samples and at the header's rewrite.
TEST_F(QelClean, AFailedWriteOfTheOutputFailsTheRunWithTheSystemsReason) {
  const Sound old{16000, SampleFormat::Pcm16, {0.25f, 0.5f}};
  const std::string prefix = "write fails at byte ";
  const std::string arguments = quotedFile("in.wav") + " " + quotedFile("out.wav");
  eachRow(std::vector<SampleFormat>{SampleFormat::Pcm16, SampleFormat::Float}, [&](SampleFormat format) {
    SCOPED_TRACE(format == SampleFormat::Float ? "float" : "16-bit");
    removeAllBut({});
    qelaudio::writeSound(file("in.wav"), Sound{16000, format, std::vector<float>(1600, 0.1f)});
    qelaudio::writeSound(file("out.wav"), old);
    const std::string oldBytes = qeltest::readFileBytes(file("out.wav"));
    const auto expectFailed = [&](const Command& run, const std::string& reason) {
      EXPECT_EQ(run.status, 1) << run.output;
      EXPECT_EQ(ownLine(run.output), "qel-clean: cannot write " + quotedName(file("out.wav")) + ": " + reason + "\n");
      EXPECT_TRUE(qeltest::readFileBytes(file("out.wav")) == oldBytes) << "OUT.wav changed";
      EXPECT_EQ(leftovers({"in.wav", "out.wav", "fired"}), std::vector<std::string>{});
    };
    // Where each write that the cue made fail was to start.
    std::vector<long long> failedAt;
    bool completed = false;
    for (int k = 1; k < 100 && !completed; ++k) {
      SCOPED_TRACE("write " + std::to_string(k));
      std::filesystem::remove(file("fired"));
      const Command run = cuedQelClean(
          "QEL_CUE_FIRED=" + quotedFile("fired") + " QEL_CUE_WRITE_FAILS=" + std::to_string(k), arguments);
      if (!std::filesystem::exists(file("fired"))) {
        completed = true;
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(qelaudio::readSound(file("out.wav")).samples.size(), 1600u);
        continue;
      }
      const std::string fired = qeltest::readFileBytes(file("fired"));
      ASSERT_EQ(fired.rfind(prefix, 0), 0u) << fired;
      failedAt.push_back(std::stoll(fired.substr(prefix.size())));
      expectFailed(run, "No space left on device");
    }
    EXPECT_TRUE(completed) << "the cue fired at every write tried";
    // The last write is the header's, after the samples.
    ASSERT_GE(failedAt.size(), 3u);
    EXPECT_EQ(failedAt.back(), 0);
    EXPECT_GT(*std::max_element(failedAt.begin(), failedAt.end() - 1), 0);

    qelaudio::writeSound(file("out.wav"), old);
    for (const size_t k : {size_t{2}, failedAt.size()}) {
      SCOPED_TRACE("write " + std::to_string(k) + " moves nothing");
      expectFailed(cuedQelClean("QEL_CUE_WRITE_ERROR=0 QEL_CUE_WRITE_FAILS=" + std::to_string(k), arguments),
                   "Input/output error");
    }
  });
}

// The tests' shell commands start with every signal at its default and
// none blocked, however the test itself was started: a suite started by a
// script's `cmd &` (SIGINT and SIGQUIT ignored) or by nohup (SIGHUP) would
// otherwise hand those on, and a test of what a signal does to qel-clean
// would see nothing happen. Here the test ignores and blocks some itself.
TEST(ShellCommands, StartWithEverySignalAtItsDefaultAndNoneBlocked) {
  const int ignored[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
  struct sigaction ignore {}, saved[4];
  ignore.sa_handler = SIG_IGN;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(::sigaction(ignored[i], &ignore, &saved[i]), 0);
  sigset_t blocked, before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGALRM);
  ASSERT_EQ(::sigprocmask(SIG_BLOCK, &blocked, &before), 0);
  const Command status = qeltest::runCommand("exec grep -E '^Sig(Blk|Ign):' /proc/self/status");
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  for (int i = 0; i < 4; ++i) ::sigaction(ignored[i], &saved[i], nullptr);
  // "SigBlk:\tHEX\nSigIgn:\tHEX\n", a bit for each signal from 1. The C
  // library keeps two signals of its own (32 and 33) out of every set, and
  // sets them up again in each program it starts.
  unsigned long long blockedBits = ~0ull, ignoredBits = ~0ull;
  ASSERT_EQ(std::sscanf(status.output.c_str(), "SigBlk: %llx SigIgn: %llx", &blockedBits, &ignoredBits), 2)
      << status.output;
  const unsigned long long own = 3ull << 31;
  EXPECT_EQ(blockedBits & ~own, 0u) << status.output;
  EXPECT_EQ(ignoredBits & ~own, 0u) << status.output;
}

// Started with standard input, output and error closed, as some service
// managers and scripts start programs, qel-clean opens them on /dev/null,
// so that no file of the run takes their numbers: what it says, here a
// warning after OUT.wav has its name, never lands in OUT.wav, which is the
// same recording as from a run with all three open. Needs root, to give
// OUT.wav to another user, whom it cannot be given back to.
TEST_F(QelClean, NothingItSaysLandsInTheOutputWhenStartedWithoutStandardDescriptors) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another user";
  qelaudio::writeSound(file("in.wav"), Sound{16000, SampleFormat::Pcm16, noisySpeech(16000, 0.5).noisy});
  const Sound old{16000, SampleFormat::Pcm16, {0.25f, 0.5f}};
  for (const char* name : {"open.wav", "closed.wav"}) {
    qelaudio::writeSound(file(name), old);
    ASSERT_EQ(::chown(file(name).c_str(), 4321, 4321), 0);
  }
  const Command open = cuedQelClean("QEL_CUE_FAIL=fchown", quotedFile("in.wav") + " " + quotedFile("open.wav"));
  ASSERT_EQ(open.status, 0) << open.output;
  ASSERT_NE(open.output.find("qel-clean: warning: "), std::string::npos) << open.output;
  // The command runner's own redirection of standard error then goes to a
  // command of its own, after qel-clean.
  const Command closed = cuedQelClean("QEL_CUE_FAIL=fchown",
                                      quotedFile("in.wav") + " " + quotedFile("closed.wav") + " 0<&- 1>&- 2>&-; true");
  EXPECT_EQ(closed.status, 0) << closed.output;
  EXPECT_TRUE(qeltest::readFileBytes(file("closed.wav")) == qeltest::readFileBytes(file("open.wav")))
      << "OUT.wav differs from a run with standard descriptors open";
}

// Whether OUT.wav is a file the run reads is told from the files' own
// facts. Where those of a file read cannot be read (a failing disk at any
// of its stats, or as its link is read), OUT.wav may be that file, and the
// run is refused with the system's reason; no file changes. Each stat or
// link read of each file read fails in turn, as many as the run makes. The
// control file is also given through a link, and has a second name, so
// that only the name the link leads to tells it from OUT.wav.
TEST_F(QelClean, RefusesAnOutputItCannotTellFromAFileItReads) {
  qelaudio::writeSound(file("in.wav"), Sound{16000, SampleFormat::Pcm16, std::vector<float>(1600, 0.1f)});
  qeltest::writeModelFiles(dir, "model", qeltest::recurrentModel({}));
  ASSERT_EQ(::link(file("model.txt").c_str(), file("second.txt").c_str()), 0);
  ASSERT_EQ(::symlink("model.txt", file("link.txt").c_str()), 0);
  std::map<std::string, std::string> before;
  for (const char* name : {"in.wav", "model.txt", "model.bin"}) before[name] = qeltest::readFileBytes(file(name));
  struct Case {
    std::string role;
    std::string control;  // as given
    std::string out;
    std::string failing;  // the file whose stats fail, as the run names it
  };
  const Case cases[] = {
      {"the input file", "model.txt", "in.wav", "in.wav"},
      {"the control file", "model.txt", "model.txt", "model.txt"},
      {"the control file", "link.txt", "model.txt", "link.txt"},
      {"the weight file", "model.txt", "model.bin", "model.bin"},
  };
  eachRow(cases, [&](const Case& c) {
    SCOPED_TRACE(c.role + " " + c.failing);
    int told = 0;
    for (int stat = 1;; ++stat) {
      SCOPED_TRACE("stat " + std::to_string(stat));
      for (const auto& [name, bytes] : before) qeltest::writeTextFile(file(name), bytes);
      std::filesystem::remove(file("fired"));
      const Command run = cuedQelClean("QEL_CUE_FIRED=" + quotedFile("fired") + " QEL_CUE_OPENED=" +
                                           quotedFile(c.failing) + " QEL_CUE_STAT_FAILS=" + std::to_string(stat),
                                       "--control " + quotedFile(c.control) + " " + quotedFile("in.wav") + " " +
                                           quotedFile(c.out));
      if (!std::filesystem::exists(file("fired"))) break;
      EXPECT_EQ(run.status, 1) << run.output;
      if (ownLine(run.output) == "qel-clean: cannot write '" + file(c.out) + "': cannot tell whether it is " +
                                     c.role + " '" + file(c.failing) + "': Input/output error\n") {
        ++told;
      }
      for (const auto& [name, bytes] : before) {
        EXPECT_TRUE(qeltest::readFileBytes(file(name)) == bytes) << name << " changed";
      }
      EXPECT_EQ(leftovers({"in.wav", "model.txt", "model.bin", "second.txt", "link.txt", "fired"}),
                std::vector<std::string>{});
    }
    EXPECT_GE(told, 1) << "no failing stat was the comparison's";
  });
}

// Any read of IN.wav that fails, in its header too, fails the run with the
// system's reason, never as a format problem; an interrupted read is tried
// again. Reads 1 to 12 are the header's, 13 the first of the samples.
TEST_F(QelClean, AReadOfTheInputThatFailsAnywhereGivesTheSystemsReason) {
  qelaudio::writeSound(file("in.wav"), Sound{16000, SampleFormat::Pcm16, noisySpeech(16000, 0.5).noisy});
  qelaudio::writeSound(file("out.wav"), Sound{16000, SampleFormat::Pcm16, std::vector<float>(1600, 0.25f)});
  const std::string oldBytes = qeltest::readFileBytes(file("out.wav"));
  const std::string arguments = quotedFile("in.wav") + " " + quotedFile("out.wav");
  for (int read = 1; read <= 14; ++read) {
    SCOPED_TRACE("read " + std::to_string(read));
    const Command run =
        cuedQelClean("QEL_CUE_OPENED=" + quotedFile("in.wav") + " QEL_CUE_READ_FAILS=" + std::to_string(read),
                     arguments);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(ownLine(run.output), "qel-clean: cannot read '" + file("in.wav") + "': Input/output error\n");
    EXPECT_TRUE(qeltest::readFileBytes(file("out.wav")) == oldBytes) << "OUT.wav changed";
  }
  for (int read : {2, 13}) {
    SCOPED_TRACE("read " + std::to_string(read) + " interrupted");
    const Command run = cuedQelClean("QEL_CUE_OPENED=" + quotedFile("in.wav") + " QEL_CUE_READ_FAILS=" +
                                         std::to_string(read) + " QEL_CUE_READ_ERROR=" + std::to_string(EINTR),
                                     arguments);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(qelaudio::readSound(file("out.wav")).samples.size(), 8000u);
  }
  EXPECT_EQ(leftovers({"in.wav", "out.wav"}), std::vector<std::string>{});
}

// The weight file that the library would load is checked as the control
// file is, before registering, so that a missing one is named with the
// system's reason rather than as a result code. A line the library skips
// (a base name of four letters), or one after the line it loads, is not
// checked: that file is never read.
TEST_F(QelClean, NamesAWeightFileItCannotRead) {
  qelaudio::writeSound(file("in.wav"), Sound{16000, SampleFormat::Pcm16, std::vector<float>(1600, 0.1f)});
  qeltest::writeModelFiles(dir, "model", qeltest::recurrentModel({}));
  std::filesystem::create_directory(file("folder.bin"));
  qeltest::writeControlFile(file("missing.txt"), {"WEIGHT absent.bin"});
  qeltest::writeControlFile(file("folder.txt"), {"WEIGHT folder.bin"});
  qeltest::writeControlFile(file("skipped.txt"), {"WEIGHT abcd.bin", "WEIGHT model.bin"});
  qeltest::writeControlFile(file("later.txt"), {"WEIGHT model.bin", "WEIGHT absentfile.bin"});
  qeltest::writeControlFile(file("odd.txt"), {"WEIGHT odd\033[31mname.bin"});
  struct Case {
    std::string control;
    std::string line;  // empty: the run completes
  };
  const Case cases[] = {
      {"missing.txt", "cannot read the weight file '" + file("absent.bin") + "' that the control file '" +
                          file("missing.txt") + "' names: No such file or directory"},
      {"folder.txt", "cannot read the weight file '" + file("folder.bin") + "' that the control file '" +
                         file("folder.txt") + "' names: it is a folder"},
      {"odd.txt", "cannot read the weight file '" + file("odd") + "'$'\\033''[31mname.bin' that the control file '" +
                      file("odd.txt") + "' names: No such file or directory"},
      {"skipped.txt", ""},
      {"later.txt", ""},
  };
  eachRow(cases, [&](const Case& c) {
    SCOPED_TRACE(c.control);
    const Command run =
        qelClean("--control " + quotedFile(c.control) + " " + quotedFile("in.wav") + " " + quotedFile("out.wav"));
    if (c.line.empty()) {
      EXPECT_EQ(run.status, 0) << run.output;
      return;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "qel-clean: " + c.line + "\n");
  });
}

// Without --control, a demo model that cannot be looked for is said with
// the system's reason and the place, never taken for one that is not
// there: a failing disk, or no /proc, where this program's own place is
// read.
TEST_F(QelClean, SaysWhyTheDemoModelCannotBeLookedFor) {
  qelaudio::writeSound(file("in.wav"), Sound{16000, SampleFormat::Pcm16, std::vector<float>(1600, 0.1f)});
  const std::string arguments = quotedFile("in.wav") + " " + quotedFile("out.wav");
  const std::string demo =
      (std::filesystem::canonical(QEL_CLEAN_PROGRAM).parent_path() / "demo-model.txt").string();
  const std::string without = "qel-clean: no --control given, and the demo model cannot be looked for";
  const Command failing = cuedQelClean("QEL_CUE_OPENED=" + shellQuoted(demo) + " QEL_CUE_STAT_FAILS=1", arguments);
  EXPECT_EQ(failing.status, 1) << failing.output;
  EXPECT_EQ(failing.output, without + " at '" + demo + "': Input/output error\n");
  EXPECT_EQ(leftovers({"in.wav"}), std::vector<std::string>{});

  const std::string why = whyNotRun(withoutProc());
  if (!why.empty()) GTEST_SKIP() << "without /proc: " << why;
  const Command noProc = qeltest::runCommand("cd / && " + withoutProc() + qelCleanLine(arguments));
  EXPECT_EQ(noProc.status, 1) << noProc.output;
  EXPECT_EQ(ownLine(noProc.output),
            without + ": this program's own place cannot be read from '/proc/self/exe': No such file or directory\n");
  EXPECT_EQ(leftovers({"in.wav"}), std::vector<std::string>{});
}

// A name with a newline or an escape sequence stays on its one line, and
// cannot drive the terminal: quoted as the shell takes it back. The control
// file is named as the user typed it.
TEST_F(QelClean, QuotesNamesWithControlCharacters) {
  qelaudio::writeSound(file("in.wav"), Sound{16000, SampleFormat::Pcm16, std::vector<float>(1600, 0.1f)});
  const std::string bad = "a\nb\033[31m.wav";
  const std::string quoted = "'a'$'\\n''b'$'\\033''[31m.wav'";
  struct Case {
    std::string arguments;
    std::string line;
  };
  const Case cases[] = {
      {quotedFile(bad) + " out.wav", "cannot read '" + dir.asRoot() + quoted.substr(1) + ": No such file or directory"},
      {"in.wav " + quotedFile("none/" + bad), "cannot write '" + dir.asRoot() + "none/" + quoted.substr(1) +
                                                  ": No such file or directory"},
      {"--control " + shellQuoted(bad) + " in.wav out.wav",
       "cannot read the control file " + quoted + ": No such file or directory"},
  };
  eachRow(cases, [&](const Case& c) {
    const Command run = qeltest::runCommand("cd " + shellQuoted(dir.path()) + " && " + qelCleanLine(c.arguments));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output, "qel-clean: " + c.line + "\n");
  });
}

TEST(QelCleanParts, QuotesANameAsTheShellTakesItBack) {
  struct Case {
    std::string name;
    std::string quoted;
  };
  const Case cases[] = {
      {"out.wav", "'out.wav'"},
      {"it's.wav", "'it'\\''s.wav'"},
      {"\n.wav", "''$'\\n''.wav'"},
      {"a\t\x01", "'a'$'\\t\\001'"},
      {"caf\xc3\xa9.wav", "'caf\xc3\xa9.wav'"},
      {"bad\xff.wav", "'bad'$'\\377''.wav'"},
      {"c1\xc2\x9b" "31m", "'c1'$'\\302\\233''31m'"},
      {"cut\xc3", "'cut'$'\\303'"},
      // The shortest and longest of each length, and the first and last
      // code point beside the surrogates, as they are.
      {"\xc2\xa0\xdf\xbf", "'\xc2\xa0\xdf\xbf'"},
      {"\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80", "'\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80'"},
      {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", "'\xf0\x90\x80\x80\xf4\x8f\xbf\xbf'"},
      // Overlong forms, surrogates and code points beyond U+10FFFF: no
      // character, every byte escaped.
      {"\xc0\xaf", "''$'\\300\\257'"},
      {"\xe0\x80\xaf", "''$'\\340\\200\\257'"},
      {"\xf0\x8f\xbf\xbf", "''$'\\360\\217\\277\\277'"},
      {"\xed\xa0\x80", "''$'\\355\\240\\200'"},
      {"\xed\xbf\xbf", "''$'\\355\\277\\277'"},
      {"\xf4\x90\x80\x80", "''$'\\364\\220\\200\\200'"},
      {"\xf5\x80\x80\x80", "''$'\\365\\200\\200\\200'"},
  };
  for (const Case& c : cases) EXPECT_EQ(quotedName(c.name), c.quoted);
}

// --help fits a terminal (40 lines of 80 columns) and names the page that holds the whole of what
// qel-clean promises, which is there in the source (and installed beside
// the model author's manual, see the install test).
TEST(QelCleanParts, HelpFitsATerminalAndNamesTheWholeRule) {
  const std::string help = qelclean::helpText();
  EXPECT_LE(std::count(help.begin(), help.end(), '\n'), 40);
  for (size_t begin = 0, end; begin < help.size(); begin = end + 1) {
    end = help.find('\n', begin);
    EXPECT_LE(end - begin, 80u) << help.substr(begin, end - begin);
  }
  EXPECT_NE(help.find("qel-clean.md"), std::string::npos);
  EXPECT_NE(qeltest::readFileBytes(std::string(QEL_SOURCE_DIR) + "/docs/qel-clean.md").find("# qel-clean\n"),
            std::string::npos);
}

// An empty value, as a script's unset variable gives one, is refused: it
// would otherwise stand for the default (the demo model, the control file's
// name) and the run would succeed on the wrong model.
TEST(QelCleanParts, RefusesAnEmptyValue) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--control", "", "in.wav", "out.wav"}, "--control was given an empty value"},
      {{"--model", "", "in.wav", "out.wav"}, "--model was given an empty value"},
      {{"--rate", "", "in.wav", "out.wav"}, "--rate was given an empty value"},
      {{"--frame", "", "in.wav", "out.wav"}, "--frame was given an empty value"},
      {{"in.wav", ""}, "a file name is empty"},
      {{"", "out.wav"}, "a file name is empty"},
  };
  for (const Case& c : cases) {
    try {
      qelclean::parseOptions(c.args);
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const qelclean::UsageError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
