/* Preloaded into a program under test (LD_PRELOAD), makes what could happen
   at any moment happen at a chosen one, so that a test of the program's
   guards does not hang on chance. Each cue is set by the environment:
     QEL_CUE_OPENED=PATH: the file watched, from when the program first
       opens PATH; with
       QEL_CUE_RELINK_TO=TARGET: PATH, a symbolic link, is switched to
         TARGET right after that open, as another program might switch it;
       QEL_CUE_READ_FAILS=K: the K-th read (read or pread) of the file
         opened (from 1) fails with EIO, as on a failing disk, or with
         QEL_CUE_READ_ERROR=N: with error number N;
       QEL_CUE_STAT_FAILS=K: the K-th stat of the file (from 1: fstat of
         its descriptor, or stat, lstat, fstatat or readlink of PATH as
         given) fails with EIO;
     QEL_CUE_PARTIAL_TO=TARGET: right after the program makes a file whose
       name holds ".partial-", that name is replaced by a symbolic link to
       TARGET, as another user who may write in its folder might;
     QEL_CUE_WRITE_FAILS=K: the K-th write (write, pwrite or pwrite64; from
       1) of the file the program makes whose name holds ".partial-" fails
       with ENOSPC, as on a full disk, or with
       QEL_CUE_WRITE_ERROR=N: with error number N, or for 0 by writing
         nothing and naming no error, as a device may at its end;
       its line in QEL_CUE_FIRED's file, "write fails at byte N", says
       where in the file it was to start;
     QEL_CUE_SWAP_IN=FILE: as the program renames a file whose name holds
       ".partial-", FILE is first moved onto that name, as another user
       who may write in its folder might;
     QEL_CUE_MAKE_AT=FILE: as the program first renames or links a file
       whose name holds ".partial-" to another name, FILE is first moved
       onto that other name, as another user might;
     QEL_CUE_SIGNAL=N: signal N arrives, as an interrupt or a kill,
       during the frame call of QEL_CUE_FRAME, or with
       QEL_CUE_SIGNAL_AT=made: right after the ".partial-" file is made,
         =flushed: right after a file is flushed to disk,
         =renamed: right after the ".partial-" file is renamed,
         =folder-flushed: right after a folder is flushed to disk,
         =unlink: right before a ".partial-" name is first removed;
     QEL_CUE_FRAME=K: during the K-th frame call (from 1)
       QEL_CUE_CUT_TO=BYTES: the watched file is cut to BYTES bytes, as by
         another program;
       QEL_CUE_RUN=COMMAND: the shell runs COMMAND, as another program
         might meanwhile;
     QEL_CUE_FAIL=CALL: a call fails as on a file system that refuses it:
       every fchmod (CALL fchmod) or fchown (fchown) with EPERM; every
       flush of a file (fsync-file) or of a folder (fsync-folder) with EIO;
       every renameat2 with flags (renameat2-flags) with EINVAL; the first
       fstatat after a ".partial-" file is renamed or linked
       (stat-after-rename) with ENOMEM;
     QEL_CUE_FIRED=FILE: FILE gets a line for each cue that fires, so that
       a test can tell a cue that fired from one that never did;
     QEL_CUE_LOG=FILE: FILE gets a line for each rename, saying whether the
       file renamed was flushed to disk (fsync or fdatasync) before, and one
       for each flush of the folder the file was renamed into, after. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define SHIM_EXPORT __attribute__((visibility("default")))

static void* next(const char* symbol) { return dlsym(RTLD_NEXT, symbol); }

static int cued(const char* name, const char* value) {
  const char* set = getenv(name);
  return set != NULL && strcmp(set, value) == 0;
}

/* A line in QEL_CUE_FIRED's file: the cue `what` fired. Written with the
   system's own calls, as a signal may follow at once. */
static void fired(const char* what) {
  const char* path = getenv("QEL_CUE_FIRED");
  if (path == NULL) return;
  int (*realOpen)(const char*, int, ...) = next("open");
  const int fd = realOpen(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[256];
  const int length = snprintf(line, sizeof line, "%s\n", what);
  if (write(fd, line, (size_t)length) != length) abort();
  close(fd);
}

/* Raises signal N of QEL_CUE_SIGNAL, first saying so; `moment` names it. */
static void raiseCued(const char* moment) {
  const char* signal = getenv("QEL_CUE_SIGNAL");
  char what[128];
  snprintf(what, sizeof what, "signal %s %s", signal, moment);
  fired(what);
  raise(atoi(signal));
}

/* The signal of QEL_CUE_SIGNAL, when QEL_CUE_SIGNAL_AT is `moment`. */
static void signalAt(const char* moment) {
  if (getenv("QEL_CUE_SIGNAL") != NULL && cued("QEL_CUE_SIGNAL_AT", moment)) raiseCued(moment);
}

/* --- the watched file and the made one ------------------------------------ */

static int relinked;
static int watched = -1;

static void relink(const char* path, const char* target) {
  /* A new link renamed over the old one: the path never leads nowhere. */
  char aside[4096];
  snprintf(aside, sizeof aside, "%s.cue", path);
  unlink(aside);
  int (*realRename)(const char*, const char*) = next("rename");
  if (symlink(target, aside) != 0 || realRename(aside, path) != 0) abort();
}

/* The ".partial-" file's descriptor, from when the program makes it. */
static int partial = -1;

static void afterOpen(int folder, const char* path, int flags, int result) {
  if (result < 0) return;
  const char* cued = getenv("QEL_CUE_OPENED");
  if (cued != NULL && watched < 0 && folder == AT_FDCWD && strcmp(path, cued) == 0) {
    watched = result;
    const char* target = getenv("QEL_CUE_RELINK_TO");
    if (target != NULL && !relinked) {
      relinked = 1;
      relink(path, target);
    }
  }
  if (!(flags & O_CREAT) || !(flags & O_EXCL) || strstr(path, ".partial-") == NULL) return;
  partial = result;
  const char* partialTo = getenv("QEL_CUE_PARTIAL_TO");
  if (partialTo != NULL) {
    int (*realUnlinkat)(int, const char*, int) = next("unlinkat");
    if (realUnlinkat(folder, path, 0) != 0 || symlinkat(partialTo, folder, path) != 0) abort();
    fired("partial to");
  }
  signalAt("made");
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
    afterOpen(AT_FDCWD, path, flags, result);                              \
    return result;                                                         \
  }
OPEN_SHIM(open)
OPEN_SHIM(open64)

#define OPENAT_SHIM(name)                                                  \
  SHIM_EXPORT int name(int folder, const char* path, int flags, ...) {     \
    va_list arguments;                                                     \
    va_start(arguments, flags);                                            \
    const mode_t mode = modeOf(flags, arguments);                          \
    va_end(arguments);                                                     \
    int (*real)(int, const char*, int, ...) = next(#name);                 \
    const int result = real(folder, path, flags, mode);                    \
    afterOpen(folder, path, flags, result);                                \
    return result;                                                         \
  }
OPENAT_SHIM(openat)
OPENAT_SHIM(openat64)

#define FORTIFIED_OPEN_SHIM(name)                                          \
  SHIM_EXPORT int name(const char* path, int flags) {                      \
    int (*real)(const char*, int) = next(#name);                           \
    const int result = real(path, flags);                                  \
    afterOpen(AT_FDCWD, path, flags, result);                              \
    return result;                                                         \
  }
FORTIFIED_OPEN_SHIM(__open_2)
FORTIFIED_OPEN_SHIM(__open64_2)

static long reads;

/* Whether this read of `fd` is the one cued to fail; errno is then set. */
static int readFails(int fd) {
  const char* fails = getenv("QEL_CUE_READ_FAILS");
  if (fd != watched || fails == NULL || ++reads != atol(fails)) return 0;
  const char* error = getenv("QEL_CUE_READ_ERROR");
  fired("read fails");
  errno = error != NULL ? atoi(error) : EIO;
  return 1;
}

SHIM_EXPORT ssize_t read(int fd, void* to, size_t bytes) {
  if (readFails(fd)) return -1;
  ssize_t (*real)(int, void*, size_t) = next("read");
  return real(fd, to, bytes);
}

#define PREAD_SHIM(name)                                                    \
  SHIM_EXPORT ssize_t name(int fd, void* to, size_t bytes, off_t offset) {  \
    if (readFails(fd)) return -1;                                           \
    ssize_t (*real)(int, void*, size_t, off_t) = next(#name);               \
    return real(fd, to, bytes, offset);                                     \
  }
PREAD_SHIM(pread)
PREAD_SHIM(pread64)

static long writes;

/* Whether this write of `fd`, at byte `at` (-1: at the descriptor's
   offset), is the one cued to fail; errno is then set. */
static int writeFails(int fd, off_t at) {
  const char* fails = getenv("QEL_CUE_WRITE_FAILS");
  if (fd != partial || fails == NULL || ++writes != atol(fails)) return 0;
  char what[64];
  snprintf(what, sizeof what, "write fails at byte %lld", (long long)(at >= 0 ? at : lseek(fd, 0, SEEK_CUR)));
  fired(what);
  const char* error = getenv("QEL_CUE_WRITE_ERROR");
  errno = error != NULL ? atoi(error) : ENOSPC;
  return 1;
}

/* What a write that fails returns: -1, or 0 where it names no error. */
static ssize_t failedWrite(void) { return errno == 0 ? 0 : -1; }

SHIM_EXPORT ssize_t write(int fd, const void* from, size_t bytes) {
  if (writeFails(fd, -1)) return failedWrite();
  ssize_t (*real)(int, const void*, size_t) = next("write");
  return real(fd, from, bytes);
}

#define PWRITE_SHIM(name)                                                         \
  SHIM_EXPORT ssize_t name(int fd, const void* from, size_t bytes, off_t offset) { \
    if (writeFails(fd, offset)) return failedWrite();                             \
    ssize_t (*real)(int, const void*, size_t, off_t) = next(#name);               \
    return real(fd, from, bytes, offset);                                         \
  }
PWRITE_SHIM(pwrite)
PWRITE_SHIM(pwrite64)

/* --- stats ------------------------------------------------------------------ */

static long stats;
/* A ".partial-" file was renamed or linked, and no fstatat has run since. */
static int partialMoved;

/* Whether this stat, of descriptor `fd` or of `path` from `folder`, is the
   one cued to fail; errno is then set. */
static int statFails(int fd, int folder, const char* path) {
  const char* fails = getenv("QEL_CUE_STAT_FAILS");
  const char* opened = getenv("QEL_CUE_OPENED");
  if (fails == NULL) return 0;
  const int ofWatched = path == NULL ? watched >= 0 && fd == watched
                                     : folder == AT_FDCWD && opened != NULL && strcmp(path, opened) == 0;
  if (!ofWatched || ++stats != atol(fails)) return 0;
  fired("stat fails");
  errno = EIO;
  return 1;
}

/* The first fstatat after a ".partial-" file was first moved, when cued. */
static int statAfterRenameFails(void) {
  static int failed;
  if (!partialMoved || failed) return 0;
  partialMoved = 0;
  if (!cued("QEL_CUE_FAIL", "stat-after-rename")) return 0;
  failed = 1;
  fired("stat after rename fails");
  errno = ENOMEM;
  return 1;
}

static int realFstat(int fd, struct stat* found) {
  int (*real)(int, struct stat*) = next("fstat");
  return real(fd, found);
}

static int realFstatat(int folder, const char* path, struct stat* found, int flags) {
  int (*real)(int, const char*, struct stat*, int) = next("fstatat");
  return real(folder, path, found, flags);
}

#define FSTAT_SHIM(name, Stat)                        \
  SHIM_EXPORT int name(int fd, Stat* found) {         \
    if (statFails(fd, AT_FDCWD, NULL)) return -1;     \
    int (*real)(int, Stat*) = next(#name);            \
    return real(fd, found);                           \
  }
FSTAT_SHIM(fstat, struct stat)
FSTAT_SHIM(fstat64, struct stat64)

#define STAT_SHIM(name, Stat)                                   \
  SHIM_EXPORT int name(const char* path, Stat* found) {         \
    if (statFails(-1, AT_FDCWD, path)) return -1;               \
    int (*real)(const char*, Stat*) = next(#name);              \
    return real(path, found);                                   \
  }
STAT_SHIM(stat, struct stat)
STAT_SHIM(stat64, struct stat64)
STAT_SHIM(lstat, struct stat)
STAT_SHIM(lstat64, struct stat64)

#define FSTATAT_SHIM(name, Stat)                                                 \
  SHIM_EXPORT int name(int folder, const char* path, Stat* found, int flags) {   \
    if (statAfterRenameFails() || statFails(-1, folder, path)) return -1;        \
    int (*real)(int, const char*, Stat*, int) = next(#name);                     \
    return real(folder, path, found, flags);                                     \
  }
FSTATAT_SHIM(fstatat, struct stat)
FSTATAT_SHIM(fstatat64, struct stat64)

SHIM_EXPORT ssize_t readlink(const char* path, char* to, size_t room) {
  if (statFails(-1, AT_FDCWD, path)) return -1;
  ssize_t (*real)(const char*, char*, size_t) = next("readlink");
  return real(path, to, room);
}

/* --- calls that fail ------------------------------------------------------- */

SHIM_EXPORT int fchmod(int fd, mode_t mode) {
  if (cued("QEL_CUE_FAIL", "fchmod")) {
    errno = EPERM;
    return -1;
  }
  int (*real)(int, mode_t) = next("fchmod");
  return real(fd, mode);
}

SHIM_EXPORT int fchown(int fd, uid_t owner, gid_t group) {
  if (cued("QEL_CUE_FAIL", "fchown")) {
    errno = EPERM;
    return -1;
  }
  int (*real)(int, uid_t, gid_t) = next("fchown");
  return real(fd, owner, group);
}

/* --- during a frame call ---------------------------------------------------- */

static long frames;

static void duringFrame(void) {
  const char* frame = getenv("QEL_CUE_FRAME");
  if (frame == NULL || ++frames != atol(frame)) return;
  const char* cutTo = getenv("QEL_CUE_CUT_TO");
  const char* opened = getenv("QEL_CUE_OPENED");
  if (cutTo != NULL && opened != NULL && truncate(opened, atol(cutTo)) != 0) abort();
  const char* command = getenv("QEL_CUE_RUN");
  if (command != NULL && system(command) == -1) abort();
  if (getenv("QEL_CUE_SIGNAL") != NULL && getenv("QEL_CUE_SIGNAL_AT") == NULL) raiseCued("during a frame");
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

/* --- flushes and renames ---------------------------------------------------- */

struct FileId {
  dev_t device;
  ino_t inode;
};

static struct FileId flushed[64];
static int flushedCount;
static struct FileId renamedInto;
static int renamed;

static void logLine(const char* line) {
  const char* path = getenv("QEL_CUE_LOG");
  FILE* log = path != NULL ? fopen(path, "a") : NULL;
  if (log == NULL) return;
  fputs(line, log);
  fclose(log);
}

static int sameFile(const struct stat* found, struct FileId id) {
  return found->st_dev == id.device && found->st_ino == id.inode;
}

static void noteFlush(int fd) {
  struct stat found;
  if (realFstat(fd, &found) != 0) return;
  if (S_ISDIR(found.st_mode)) {
    if (renamed && sameFile(&found, renamedInto)) logLine("flushed the folder after the rename\n");
    signalAt("folder-flushed");
    return;
  }
  if (flushedCount < 64) flushed[flushedCount++] = (struct FileId){found.st_dev, found.st_ino};
  signalAt("flushed");
}

static void noteRename(int fromFolder, const char* from, int toFolder, const char* to) {
  struct stat found;
  int wasFlushed = 0;
  if (realFstatat(fromFolder, from, &found, AT_SYMLINK_NOFOLLOW) == 0) {
    for (int i = 0; i < flushedCount; ++i) wasFlushed |= sameFile(&found, flushed[i]);
  }
  logLine(wasFlushed ? "renamed a flushed file\n" : "renamed a file not flushed\n");
  /* The folder the new name is in. */
  char folder[4096];
  snprintf(folder, sizeof folder, "%s", to);
  char* slash = strrchr(folder, '/');
  if (slash == NULL) {
    strcpy(folder, ".");
  } else {
    slash[slash == folder ? 1 : 0] = '\0';
  }
  if (realFstatat(toFolder, folder, &found, 0) == 0) {
    renamedInto = (struct FileId){found.st_dev, found.st_ino};
    renamed = 1;
  }
}

/* Whether this flush is cued to fail; errno is then set. */
static int flushFails(int fd) {
  struct stat found;
  if (realFstat(fd, &found) != 0) return 0;
  if (!cued("QEL_CUE_FAIL", S_ISDIR(found.st_mode) ? "fsync-folder" : "fsync-file")) return 0;
  fired("flush fails");
  errno = EIO;
  return 1;
}

#define FLUSH_SHIM(name)                              \
  SHIM_EXPORT int name(int fd) {                      \
    if (flushFails(fd)) return -1;                    \
    int (*real)(int) = next(#name);                   \
    const int result = real(fd);                      \
    if (result == 0) noteFlush(fd);                   \
    return result;                                    \
  }
FLUSH_SHIM(fsync)
FLUSH_SHIM(fdatasync)

/* Before a rename or link of the partial file to `to`: FILE of
   QEL_CUE_SWAP_IN moved onto the partial name, and FILE of QEL_CUE_MAKE_AT
   onto `to`, each once. */
static void beforeRename(int folder, const char* from, int toFolder, const char* to) {
  static int swapped, made;
  if (strstr(from, ".partial-") == NULL) return;
  int (*realRenameat)(int, const char*, int, const char*) = next("renameat");
  const char* swapIn = getenv("QEL_CUE_SWAP_IN");
  if (swapIn != NULL && !swapped) {
    swapped = 1;
    if (realRenameat(AT_FDCWD, swapIn, folder, from) != 0) abort();
    fired("swap in");
  }
  const char* makeAt = getenv("QEL_CUE_MAKE_AT");
  if (makeAt != NULL && !made && strstr(to, ".partial-") == NULL) {
    made = 1;
    if (realRenameat(AT_FDCWD, makeAt, toFolder, to) != 0) abort();
    fired("make at");
  }
}

static int afterRename(const char* from, int result) {
  static int signalled;
  if (result != 0 || strstr(from, ".partial-") == NULL) return result;
  partialMoved = 1;
  if (!signalled) {
    signalled = 1;
    signalAt("renamed");
  }
  return result;
}

SHIM_EXPORT int rename(const char* from, const char* to) {
  noteRename(AT_FDCWD, from, AT_FDCWD, to);
  beforeRename(AT_FDCWD, from, AT_FDCWD, to);
  int (*real)(const char*, const char*) = next("rename");
  return afterRename(from, real(from, to));
}

SHIM_EXPORT int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  noteRename(fromFolder, from, toFolder, to);
  beforeRename(fromFolder, from, toFolder, to);
  int (*real)(int, const char*, int, const char*) = next("renameat");
  return afterRename(from, real(fromFolder, from, toFolder, to));
}

SHIM_EXPORT int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  noteRename(fromFolder, from, toFolder, to);
  beforeRename(fromFolder, from, toFolder, to);
  if (flags != 0 && cued("QEL_CUE_FAIL", "renameat2-flags")) {
    fired("renameat2 flags refused");
    errno = EINVAL;
    return -1;
  }
  int (*real)(int, const char*, int, const char*, unsigned) = next("renameat2");
  return afterRename(from, real(fromFolder, from, toFolder, to, flags));
}

SHIM_EXPORT int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  beforeRename(fromFolder, from, toFolder, to);
  int (*real)(int, const char*, int, const char*, int) = next("linkat");
  return afterRename(from, real(fromFolder, from, toFolder, to, flags));
}

SHIM_EXPORT int unlinkat(int folder, const char* path, int flags) {
  static int signalled;
  if (!signalled && strstr(path, ".partial-") != NULL) {
    signalled = 1;
    signalAt("unlink");
  }
  int (*real)(int, const char*, int) = next("unlinkat");
  return real(folder, path, flags);
}
