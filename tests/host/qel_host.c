/* A host program in C, the same source for Linux and Windows: it loads the
   library at run time, resolves the nine exports by name, writes two control
   files beside the weight files in ROOT/models, registers one by a path
   relative to the root and one by an absolute path, streams a 48 kHz signal
   through a 16-bit and a float session on each model, shuts down and unloads
   the library. The outputs go to OUT.int16 and OUT.float, so that the
   outputs of two builds can be compared.

   usage: qel_host LIBRARY ROOT OUT
   ROOT is absolute in the platform's own form (on Windows "Z:\..."). */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qel-sdk/qel-sdk.h"

#ifdef _WIN32
#include <windows.h>
#define SEPARATOR "\\"
typedef HMODULE Library;
static Library load(const char* path) { return LoadLibraryA(path); }
static void* lookUp(Library library, const char* name) { return (void*)GetProcAddress(library, name); }
static int unload(Library library) { return FreeLibrary(library) ? 0 : -1; }
static double seconds(void) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return (double)now.QuadPart / (double)frequency.QuadPart;
}
#else
#include <dlfcn.h>
#include <time.h>
#define SEPARATOR "/"
typedef void* Library;
static Library load(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* lookUp(Library library, const char* name) { return dlsym(library, name); }
static int unload(Library library) { return dlclose(library); }
static double seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}
#endif

/* The pointer types come from the header, so the calls follow its calling
   convention (cdecl_check.c holds it to __cdecl on 32-bit Windows). */
static struct {
  __typeof__(&Qel_SDK_GlobalInit) globalInit;
  __typeof__(&Qel_SDK_GlobalDestroy) globalDestroy;
  __typeof__(&Qel_SDK_SetModel) setModel;
  __typeof__(&Qel_NC_CreateSession) ncCreate;
  __typeof__(&Qel_VAD_CreateSession) vadCreate;
  __typeof__(&Qel_NC_CloseSession) ncClose;
  __typeof__(&Qel_VAD_CloseSession) vadClose;
  __typeof__(&Qel_NC_CleanAmbientNoiseInt16) cleanInt16;
  __typeof__(&Qel_NC_CleanAmbientNoiseFloat) cleanFloat;
} api;

enum { kRate = 48000, kFrame = 480, kFrames = 300 };

static void fail(const char* what) {
  fprintf(stderr, "qel_host: %s\n", what);
  exit(1);
}

static void resolve(Library library, void** slot, const char* name) {
  *slot = lookUp(library, name);
  if (*slot == NULL) {
    fprintf(stderr, "qel_host: %s is not exported\n", name);
    exit(1);
  }
}

/* A voice-like test stream from integer arithmetic only, so that both
   builds get the very same samples: a triangle wave, its pitch changing
   every 100 ms, and noise from a linear congruential generator. */
static void makeInput(int16_t* samples, int count) {
  uint32_t state = 12345u;
  for (int n = 0; n < count; ++n) {
    const int period = 90 + 20 * ((n / 4800) % 4);
    const int phase = n % period;
    const int triangle = (phase < period / 2 ? phase : period - phase) * 16000 / (period / 2) - 8000;
    state = state * 1664525u + 1013904223u;
    const int noise = (int)(state >> 20) - 2048;
    samples[n] = (int16_t)(triangle + noise);
  }
}

static void writeText(const char* path, const char* text) {
  FILE* file = fopen(path, "w");
  if (file == NULL || fputs(text, file) < 0 || fclose(file) != 0) fail("cannot write a control file");
}

static void writeAll(const char* path, const void* data, size_t bytes) {
  FILE* file = fopen(path, "wb");
  if (file == NULL || fwrite(data, 1, bytes, file) != bytes || fclose(file) != 0) fail("cannot write the output");
}

/* Streams the input through one 10 ms session of each sample type on the
   model; appends the outputs. Returns the seconds spent in frame calls. */
static double run(const char* model, const int16_t* input, int16_t* shorts, float* floats) {
  void* shortSession = api.ncCreate(kRate, kRate, 10, model);
  void* floatSession = api.ncCreate(kRate, kRate, 10, model);
  if (shortSession == NULL || floatSession == NULL) fail("a session was refused");
  float in[kFrame];
  double spent = 0.0;
  for (int f = 0; f < kFrames; ++f) {
    const int16_t* frame = input + f * kFrame;
    for (int i = 0; i < kFrame; ++i) in[i] = (float)frame[i] / 32768.0f;
    const double start = seconds();
    if (api.cleanInt16(shortSession, frame, kFrame, shorts + f * kFrame, kFrame) != 0) fail("a 16-bit frame failed");
    if (api.cleanFloat(floatSession, in, kFrame, floats + f * kFrame, kFrame) != 0) fail("a float frame failed");
    spent += seconds() - start;
  }
  if (api.ncClose(shortSession) != 0 || api.ncClose(floatSession) != 0) fail("a close failed");
  return spent;
}

int main(int argc, char** argv) {
  if (argc != 4) fail("usage: qel_host LIBRARY ROOT OUT");
  const char* root = argv[2];

  Library library = load(argv[1]);
  if (library == NULL) fail("cannot load the library");
  resolve(library, (void**)&api.globalInit, "Qel_SDK_GlobalInit");
  resolve(library, (void**)&api.globalDestroy, "Qel_SDK_GlobalDestroy");
  resolve(library, (void**)&api.setModel, "Qel_SDK_SetModel");
  resolve(library, (void**)&api.ncCreate, "Qel_NC_CreateSession");
  resolve(library, (void**)&api.vadCreate, "Qel_VAD_CreateSession");
  resolve(library, (void**)&api.ncClose, "Qel_NC_CloseSession");
  resolve(library, (void**)&api.vadClose, "Qel_VAD_CloseSession");
  resolve(library, (void**)&api.cleanInt16, "Qel_NC_CleanAmbientNoiseInt16");
  resolve(library, (void**)&api.cleanFloat, "Qel_NC_CleanAmbientNoiseFloat");

  /* One control file names its weight relative to the root, the other by
     its absolute path; they are registered the same two ways. */
  char path[4096], text[4096 + 64];
  snprintf(path, sizeof path, "%s" SEPARATOR "models" SEPARATOR "relative.txt", root);
  writeText(path, "# weight path relative to the root\nWEIGHT models" SEPARATOR "relative.bin\n");
  snprintf(path, sizeof path, "%s" SEPARATOR "models" SEPARATOR "absolute.txt", root);
  snprintf(text, sizeof text, "WEIGHT %s" SEPARATOR "models" SEPARATOR "absolute.bin\n", root);
  writeText(path, text);

  if (api.globalInit(root) != 0) fail("start-up failed");
  if (api.setModel("models" SEPARATOR "relative.txt", "relative") != 0) fail("the relative path was refused");
  if (api.setModel(path, "absolute") != 0) fail("the absolute path was refused");

  static int16_t input[kFrames * kFrame], shorts[2 * kFrames * kFrame];
  static float floats[2 * kFrames * kFrame];
  makeInput(input, kFrames * kFrame);
  double spent = run("relative", input, shorts, floats);
  spent += run("absolute", input, shorts + kFrames * kFrame, floats + kFrames * kFrame);

  if (api.globalDestroy() != 0) fail("shut-down failed");
  if (unload(library) != 0) fail("cannot unload the library");

  snprintf(path, sizeof path, "%s.int16", argv[3]);
  writeAll(path, shorts, sizeof shorts);
  snprintf(path, sizeof path, "%s.float", argv[3]);
  writeAll(path, floats, sizeof floats);
  printf("%.1f us per 10 ms frame at 48 kHz\n", spent * 1e6 / (4.0 * kFrames));
  return 0;
}
