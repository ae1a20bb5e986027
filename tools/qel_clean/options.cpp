#include "qel_clean/options.h"

#include <cstdlib>
#include <iterator>

namespace qelclean {

namespace {

const int kStreamRates[] = {8000, 12000, 16000, 24000, 32000, 44100, 48000, 88200, 96000};

int wholeNumber(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value <= 0 || value > 1000000) {
    throw UsageError(option + " takes a whole number, not '" + text + "'");
  }
  return static_cast<int>(value);
}

}  // namespace

bool isStreamRate(int rate) {
  for (int r : kStreamRates) {
    if (r == rate) return true;
  }
  return false;
}

std::string streamRateList() {
  std::string list;
  for (size_t i = 0; i < std::size(kStreamRates); ++i) {
    if (i) list += i + 1 == std::size(kStreamRates) ? " or " : ", ";
    list += std::to_string(kStreamRates[i]);
  }
  return list;
}

Options parseOptions(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // After "--" every argument is a file, even one that starts with "-".
    if (optionsEnded || a == "--") {
      if (optionsEnded) files.push_back(a);
      optionsEnded = true;
      continue;
    }
    const bool takesValue = a == "--control" || a == "--model" || a == "--rate" || a == "--frame";
    if (takesValue && i + 1 >= args.size()) throw UsageError(a + " needs a value");
    // As an unset variable of a script gives it: never a default in disguise.
    if (takesValue && args[i + 1].empty()) throw UsageError(a + " was given an empty value");
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--float") {
      o.floatFrames = true;
    } else if (a == "--control") {
      o.control = args[++i];
    } else if (a == "--model") {
      o.model = args[++i];
    } else if (a == "--rate") {
      o.rate = wholeNumber(a, args[++i]);
      if (!isStreamRate(o.rate)) throw UsageError("--rate must be one of " + streamRateList());
    } else if (a == "--frame") {
      o.frameMs = wholeNumber(a, args[++i]);
      if (o.frameMs != 10 && o.frameMs != 20 && o.frameMs != 30 && o.frameMs != 40) {
        throw UsageError("--frame must be 10, 20, 30 or 40");
      }
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (o.help) return o;
  if (files.size() != 2) throw UsageError("give one input and one output file");
  for (const std::string& file : files) {
    if (file.empty()) throw UsageError("a file name is empty");
  }
  o.in = files[0];
  o.out = files[1];
  return o;
}

const char* helpText() {
  return "usage: qel-clean [--control FILE] [--model NAME] [--rate HZ] [--frame MS] [--float] [--] IN.wav OUT.wav\n"
         "\n"
         "Removes background noise from a mono recording with the qel-sdk library.\n"
         "\n"
         "  IN.wav          mono WAV of 16-bit PCM or 32-bit float samples at 8000, 12000,\n"
         "                  16000, 24000, 32000, 44100, 48000, 88200 or 96000 Hz. A file\n"
         "                  that fails to read, or ends before the samples it held when\n"
         "                  opened, fails the run; a pipe ends where its stream does\n"
         "  OUT.wav         written at the output rate in IN.wav's sample format. It\n"
         "                  appears only when the whole recording has been cleaned and\n"
         "                  flushed to disk: a run that fails, or is ended by SIGALRM,\n"
         "                  SIGHUP, SIGINT, SIGPIPE, SIGQUIT, SIGTERM, SIGPOLL, SIGPROF,\n"
         "                  SIGVTALRM, SIGXCPU or SIGXFSZ before OUT.wav takes its name\n"
         "                  (the rename, once the recording is flushed), leaves an\n"
         "                  existing OUT.wav as it was and no partial file. From the\n"
         "                  rename on, those signals no longer end the run: it completes\n"
         "                  with status 0, unless the flush of the folder after the rename\n"
         "                  fails, which fails the run saying that OUT.wav was written.\n"
         "                  Another signal that ends it (SIGKILL, which no program can\n"
         "                  catch), a crash or a power cut can leave its partial file,\n"
         "                  OUT.wav.partial-XXXXXX, beside it. The partial file is the\n"
         "                  user's alone (mode 0600) until it is whole; one that another\n"
         "                  program replaces fails the run. A replaced OUT.wav keeps its\n"
         "                  permission bits, but not set-user-ID, set-group-ID or sticky,\n"
         "                  and its owner, or a warning says why not (only root gives a\n"
         "                  file away, and a file system may refuse even root); one the\n"
         "                  user may not write is refused as read-only, except to root.\n"
         "                  When OUT.wav is a symbolic link, the file it leads to is\n"
         "                  written. In a folder that is sticky and writable by all (as\n"
         "                  /tmp), a link is followed and a file replaced only when it is\n"
         "                  the user's own or the folder owner's, as the system's rule for\n"
         "                  such folders has it, whoever runs qel-clean. Refused as\n"
         "                  OUT.wav under any name (./IN.wav, a symbolic link, another\n"
         "                  mount of its folder): IN.wav as opened, the control file and\n"
         "                  every weight file its WEIGHT lines name. A second name (hard\n"
         "                  link) of one of them may be written; the file keeps its own\n"
         "                  name\n"
         "  --control FILE  the model's control file; its WEIGHT path is taken from the\n"
         "                  control file's folder (default: the demo model, demo-model.txt\n"
         "                  beside this program or in ../share/qel-sdk)\n"
         "  --model NAME    the name the model is registered and opened under\n"
         "                  (default: the control file's name without its extension)\n"
         "  --rate HZ       output rate, one of the nine (default: IN.wav's rate)\n"
         "  --frame MS      frame duration of each call: 10 (default), 20, 30 or 40\n"
         "  --float         pass frames of 32-bit floats (default: 16-bit integers;\n"
         "                  float samples are then rounded to 16 bits)\n"
         "  --              ends the options: a file name after it may start with -\n"
         "\n"
         "An empty option value or file name is refused (as an unset variable gives\n"
         "them). Names in messages are quoted as the shell takes them back, with\n"
         "control characters written as $'\\n'.\n"
         "\n"
         "OUT.wav keeps the library's fixed lag: the cleaned sound comes a constant\n"
         "delay later than in IN.wav (34 ms at 48 kHz with the demo model and 10 ms\n"
         "frames), and IN.wav's last partial frame is padded with zeros, so OUT.wav\n"
         "lasts as long as IN.wav rounded up to whole frames, and the last moments of\n"
         "IN.wav, as long as the lag, do not reach it.\n";
}

}  // namespace qelclean
