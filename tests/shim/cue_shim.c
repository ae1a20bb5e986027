/* Preloaded into a program under test (LD_PRELOAD), makes what could happen
   at any moment happen at a chosen one, so that a test of the program's
   guards does not hang on chance. Each cue is set by the environment:
     QEL_CUE_OPENED=PATH, QEL_CUE_RELINK_TO=TARGET: right after the program
       first opens PATH, a symbolic link, the link is switched to TARGET, as
       another program might switch it at that moment;
     QEL_CUE_SIGNAL=N, QEL_CUE_FRAME=K: signal N arrives during the K-th
       frame call (from 1), as an interrupt from the terminal or a kill. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define SHIM_EXPORT __attribute__((visibility("default")))

static void* next(const char* symbol) { return dlsym(RTLD_NEXT, symbol); }

/* --- switching a link right after it is opened --------------------------- */

static int relinked;

static void afterOpen(const char* path, int result) {
  const char* watched = getenv("QEL_CUE_OPENED");
  const char* target = getenv("QEL_CUE_RELINK_TO");
  if (result < 0 || relinked || watched == NULL || target == NULL || strcmp(path, watched) != 0) return;
  relinked = 1;
  /* A new link renamed over the old one: the path never leads nowhere. */
  char aside[4096];
  snprintf(aside, sizeof aside, "%s.cue", watched);
  unlink(aside);
  if (symlink(target, aside) != 0 || rename(aside, watched) != 0) abort();
}

static mode_t modeOf(int flags, va_list arguments) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(arguments, int) : 0;
}

#define OPEN_SHIM(name)                                                    \
  SHIM_EXPORT int name(const char* path, int flags, ...) {                 \
    va_list arguments;                                                     \
    va_start(arguments, flags);                                            \
    const mode_t mode = modeOf(flags, arguments);                          \
    va_end(arguments);                                                     \
    int (*real)(const char*, int, ...) = next(#name);                      \
    const int result = real(path, flags, mode);                            \
    afterOpen(path, result);                                               \
    return result;                                                         \
  }
OPEN_SHIM(open)
OPEN_SHIM(open64)

#define FORTIFIED_OPEN_SHIM(name)                                          \
  SHIM_EXPORT int name(const char* path, int flags) {                      \
    int (*real)(const char*, int) = next(#name);                           \
    const int result = real(path, flags);                                  \
    afterOpen(path, result);                                               \
    return result;                                                         \
  }
FORTIFIED_OPEN_SHIM(__open_2)
FORTIFIED_OPEN_SHIM(__open64_2)

/* --- a signal during a frame call ----------------------------------------- */

static long frames;

static void duringFrame(void) {
  const char* signal = getenv("QEL_CUE_SIGNAL");
  const char* frame = getenv("QEL_CUE_FRAME");
  if (signal != NULL && frame != NULL && ++frames == atol(frame)) raise(atoi(signal));
}

#define FRAME_SHIM(name, Sample)                                                                   \
  SHIM_EXPORT int name(void* session, const Sample* in, int inCount, Sample* out, int outCount) {   \
    int (*real)(void*, const Sample*, int, Sample*, int) = next(#name);                             \
    const int result = real(session, in, inCount, out, outCount);                                   \
    duringFrame();                                                                                  \
    return result;                                                                                  \
  }
FRAME_SHIM(Qel_NC_CleanAmbientNoiseInt16, int16_t)
FRAME_SHIM(Qel_NC_CleanAmbientNoiseFloat, float)
