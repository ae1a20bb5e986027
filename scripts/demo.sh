#!/usr/bin/env bash
# Sets up and builds, then shows what the demo model does: speech from
# espeak-ng with pink noise at 5 dB SNR, 48 kHz, cleaned by qel-clean, with
# the figures before and after. Leaves build/demo/noisy.wav,
# build/demo/cleaned.wav and build/demo/spectrogram.png.
set -euo pipefail
cd "$(dirname "$0")/.."
log="$(mktemp)"
echo "setting up and building (scripts/build.sh) ..."
if ! scripts/build.sh >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
rm -f "$log"
out=build/demo
mkdir -p "$out"

espeak-ng -v en -s 150 -g 30 -w "$out/speech-22k.wav" \
  "The quick brown fox jumps over the lazy dog. A quiet room makes every small sound easy to hear."
sox "$out/speech-22k.wav" -r 48000 -e floating-point -b 32 "$out/speech.wav"
build/tools/qel-demo-audio mix "$out/speech.wav" "$out/clean.wav" "$out/noisy.wav" --snr 5 --noise pink

build/qel-clean "$out/noisy.wav" "$out/cleaned.wav" >"$out/qel-clean.log"
tail -n 1 "$out/qel-clean.log"
build/tools/qel-demo-audio report "$out/clean.wav" "$out/noisy.wav" "$out/cleaned.wav"

# One picture: the noisy recording on the left, the cleaned one on the right.
sox "$out/noisy.wav" "$out/cleaned.wav" "$out/before-after.wav"
sox "$out/before-after.wav" -n spectrogram -x 1600 -y 513 -t "before | after" -c "scripts/demo.sh" \
  -o "$out/spectrogram.png"
rm -f "$out/speech-22k.wav" "$out/speech.wav" "$out/before-after.wav"
echo "recordings: $out/noisy.wav, $out/cleaned.wav; spectrogram: $out/spectrogram.png"
