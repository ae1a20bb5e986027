/*
 * Turns the command-line words into Options, throwing UsageError with a one-line reason for
 * anything unusable, and supplies the help text. One table of stream rates backs both the --rate
 * check and the list that its error message spells out. An option that takes a value consumes the
 * next word, whatever it looks like. The first "--" ends option parsing, and exactly two file
 * names must remain unless help was asked for.
 */
#include "qel_clean/options.h"

#include <cstdlib>
#include <iterator>

#include "quoted_name/quoted_name.h"

namespace qelclean {

namespace {

// Ascending; isStreamRate searches it, and streamRateList prints it in this order.
const int kStreamRates[] = {8000, 12000, 16000, 24000, 32000, 44100, 48000, 88200, 96000};

int wholeNumber(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // strtol skips leading spaces and takes a sign, so " 48000" passes. "48k" leaves end at 'k' and
  // is refused, as are "0" and "-5". The cap of a million keeps the value within int for the cast.
  if (text.empty() || *end != '\0' || value <= 0 || value > 1000000) {
    throw UsageError(option + " takes a whole number, not " + qeltools::quotedName(text));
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
    // No separator before the first rate, " or " before the ninth and ", " before the others:
    // "..., 88200 or 96000".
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
      // The first "--" is dropped; a later "--" is kept as a file name.
      if (optionsEnded) files.push_back(a);
      optionsEnded = true;
      continue;
    }
    const bool takesValue = a == "--control" || a == "--model" || a == "--rate" || a == "--frame";
    // Checked before the option is recognised, so the value is taken as given even when it starts
    // with a dash: "--model --float" names a model "--float".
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
      // The range is checked by wholeNumber first, then the rate is matched exactly: 44000 is
      // refused with the full list.
      if (!isStreamRate(o.rate)) throw UsageError("--rate must be one of " + streamRateList());
    } else if (a == "--frame") {
      o.frameMs = wholeNumber(a, args[++i]);
      if (o.frameMs != 10 && o.frameMs != 20 && o.frameMs != 30 && o.frameMs != 40) {
        throw UsageError("--frame must be 10, 20, 30 or 40");
      }
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option " + qeltools::quotedName(a));
    } else {
      files.push_back(a);
    }
  }
  // Returns before the file count, so "--help" alone succeeds. Words after it are still parsed, so
  // "--help --rate 5" still fails.
  if (o.help) return o;
  if (files.size() != 2) throw UsageError("give one input and one output file");
  for (const std::string& file : files) {
    // An empty word reaches here as a file, since it fails the size check above.
    if (file.empty()) throw UsageError("a file name is empty");
  }
  o.in = files[0];
  o.out = files[1];
  return o;
}

const char* helpText() {
  return "usage: qel-clean [--control FILE] [--model NAME] [--rate HZ] [--frame MS]\n"
         "                 [--float] [--] IN.wav OUT.wav\n"
         "\n"
         "Removes background noise from a mono recording with the qel-sdk library.\n"
         "\n"
         "  IN.wav          mono WAV of 16-bit PCM or 32-bit float samples at 8000, 12000,\n"
         "                  16000, 24000, 32000, 44100, 48000, 88200 or 96000 Hz\n"
         "  OUT.wav         written at the output rate in IN.wav's sample format\n"
         "  --control FILE  the model's control file; its WEIGHT path is taken from the\n"
         "                  control file's folder (default: the demo model, demo-model.txt\n"
         "                  beside this program in a build folder, in ../share/qel-sdk\n"
         "                  from it where installed)\n"
         "  --model NAME    the name the model is registered and opened under\n"
         "                  (default: the control file's name without its extension)\n"
         "  --rate HZ       output rate, one of the nine (default: IN.wav's rate)\n"
         "  --frame MS      frame duration of each call: 10 (default), 20, 30 or 40\n"
         "  --float         pass frames of 32-bit floats (default: 16-bit integers;\n"
         "                  float samples are then rounded to 16 bits)\n"
         "  --              ends the options: a file name after it may start with -\n"
         "\n"
         "OUT.wav takes its name only once the whole of IN.wav is cleaned and flushed\n"
         "to disk. A run that fails before then, or that SIGINT, SIGTERM or another\n"
         "usual signal ends, leaves an existing OUT.wav as it was and no partial file;\n"
         "from then on no signal ends it. A replaced OUT.wav keeps its permission\n"
         "bits, but not set-user-ID, set-group-ID or sticky, and its owner and group\n"
         "where the system allows and no user namespace hides them, else its group\n"
         "where it can (a warning says). Refused as OUT.wav: a file the run reads,\n"
         "under any name; in a sticky folder writable by all a link, and in one\n"
         "writable by all or by its group a file, that is neither the user's nor the\n"
         "folder owner's (an owner that a user namespace hides, or may hide, is\n"
         "neither); a file the system would not let qel-clean replace.\n"
         "\n"
         "Exit status: 0 when OUT.wav is written; 1 when the run failed, OUT.wav then\n"
         "as it was unless the message says otherwise; 2 for a command line that\n"
         "cannot be used; the signal's status when one ended the run.\n"
         "\n"
         "OUT.wav keeps the library's fixed lag (34 ms at 48 kHz with the demo model\n"
         "and 10 ms frames) and lasts as long as IN.wav rounded up to whole frames.\n"
         "The whole of what qel-clean promises: qel-clean.md, in share/doc/qel-sdk\n"
         "where installed and in docs/ in the source.\n";
}

}  // namespace qelclean
