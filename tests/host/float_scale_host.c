/* A host on the float scale: samples in [-1, 1], as the float frame call
   takes and gives them. Two seconds of a 440 Hz sine of amplitude 0.5, in
   bursts as a voice comes, mixed with white noise, pass through a session on
   the demo model at 48 kHz in 10 ms frames. The output must be on the same
   scale: finite, inside [-1, 1] and nowhere near +-1 (nothing clipped), and
   of an RMS of the order of the input's (the 16-bit scale would be 32768
   times larger).
   Usage: float_scale_host FOLDER, the folder that holds demo-model.txt. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include "qel-sdk/qel-sdk.h"

#define RATE 48000
#define FRAME 480
#define FRAMES 200

static const double kPi = 3.14159265358979323846;

/* White noise in [-0.05, 0.05] from a fixed seed. */
static float noise(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return (float)((double)(*state >> 8) / 16777216.0 - 0.5) * 0.1f;
}

static void makeFrame(long first, uint32_t* state, float* frame) {
  for (int i = 0; i < FRAME; ++i) {
    const long n = first + i;
    /* 300 ms on, 200 ms off: a steady tone the demo model would take for noise. */
    const double voiced = (n % (RATE / 2)) < (RATE * 3 / 10) ? 1.0 : 0.0;
    frame[i] = (float)(0.5 * voiced * sin(2.0 * kPi * 440.0 * (double)n / RATE)) + noise(state);
  }
}

int main(int argc, char** argv) {
  if (argc != 2 || Qel_SDK_GlobalInit(argv[1]) != 0) return 2;
  void* session = Qel_SDK_SetModel("demo-model.txt", "demo") == 0 ? Qel_NC_CreateSession(RATE, RATE, 10, "demo") : NULL;
  if (session == NULL) {
    Qel_SDK_GlobalDestroy();
    printf("no session\n");
    return 1;
  }
  uint32_t state = 1;
  double inEnergy = 0.0, outEnergy = 0.0, largest = 0.0;
  long notFinite = 0;
  int failed = 0;
  for (int f = 0; f < FRAMES && !failed; ++f) {
    float in[FRAME], out[FRAME];
    makeFrame((long)f * FRAME, &state, in);
    failed = Qel_NC_CleanAmbientNoiseFloat(session, in, FRAME, out, FRAME);
    for (int i = 0; i < FRAME; ++i) {
      inEnergy += (double)in[i] * in[i];
      if (!isfinite(out[i])) {
        ++notFinite;
        continue;
      }
      outEnergy += (double)out[i] * out[i];
      if (fabs(out[i]) > largest) largest = fabs(out[i]);
    }
  }
  Qel_NC_CloseSession(session);
  Qel_SDK_GlobalDestroy();

  const double inRms = sqrt(inEnergy / (FRAMES * FRAME)), outRms = sqrt(outEnergy / (FRAMES * FRAME));
  printf("frame call %d, input RMS %.4f, output RMS %.4f, largest output %.4f, not finite %ld\n", failed, inRms,
         outRms, largest, notFinite);
  /* The input peaks at 0.55: anything near 1 is clipped or off the scale. */
  const int sameScale = failed == 0 && notFinite == 0 && largest < 0.99 && outRms > inRms / 4.0 && outRms < inRms * 2.0;
  printf("%s\n", sameScale ? "float scale kept" : "float scale lost");
  return sameScale ? 0 : 1;
}
