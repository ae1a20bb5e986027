/* Preloaded into a test (LD_PRELOAD), counts what a thread does while its
   counting window is open (a frame call): every heap allocation and free,
   every lock, and every file opened, read or written. Allocation entry
   points run on glibc's own __libc_* functions, so that the aligned ones
   (posix_memalign, aligned_alloc, memalign, valloc) and operator new, which
   ends in malloc, are all seen; everything else is looked up with
   dlsym(RTLD_NEXT). The test finds the window's functions with
   dlsym(RTLD_DEFAULT), so it notices when the shim is missing.

   Calls inside glibc do not come through here, so the C streams are counted
   at their entry points (fopen, fread, fwrite, fputs, putc, the printf
   family, ...), as well as the system calls that the C++ file streams make
   (open, read, write, writev, ...). A C++ stream synchronised with the C
   streams, as std::cout and std::cerr are by default, writes through fwrite
   and putc at once, flushed or not. Text that lands in a stream buffer
   without any call (an unsynchronised std::cout, the inline putc_unlocked)
   is not seen here; a test catches it by capturing standard output and
   error, which flushes them.

   The shim also keeps the bytes allocated inside windows and not yet freed,
   exactly as requested, so that a test can weigh what a constructor keeps. */
#define _GNU_SOURCE
/* The shim defines the functions that fortification would wrap. */
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>
/* An optimised build's stdio.h makes these two macros; here they are functions. */
#undef fread_unlocked
#undef fwrite_unlocked

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void __libc_free(void*);
extern void* __libc_memalign(size_t, size_t);
extern void* __libc_valloc(size_t);

#define SHIM_EXPORT __attribute__((visibility("default")))

/* The names counted, in the order of qel_shim_name. */
#define SHIM_KINDS(X)                                                                                              \
  /* allocation and release */                                                                                     \
  X(malloc) X(calloc) X(realloc) X(reallocarray) X(posix_memalign) X(aligned_alloc) X(memalign) X(valloc)          \
  X(free) X(cfree)                                                                                                 \
  /* locks */                                                                                                      \
  X(pthread_mutex_lock) X(pthread_mutex_trylock) X(pthread_mutex_timedlock) X(pthread_spin_lock)                   \
  X(pthread_spin_trylock) X(pthread_rwlock_rdlock) X(pthread_rwlock_wrlock) X(sched_yield) X(blas_memory_alloc)    \
  /* opening a file */                                                                                             \
  X(open) X(open64) X(openat) X(openat64) X(__open_2) X(__open64_2) X(__openat_2) X(__openat64_2) X(creat)         \
  X(creat64) X(fopen) X(fopen64) X(freopen) X(freopen64)                                                           \
  /* reading */                                                                                                    \
  X(read) X(__read_chk) X(pread) X(pread64) X(__pread_chk) X(__pread64_chk) X(readv) X(preadv) X(preadv64)         \
  X(preadv2) X(preadv64v2) X(fread) X(fread_unlocked) X(__fread_chk) X(__fread_unlocked_chk) X(fgets)              \
  X(fgets_unlocked) X(__fgets_chk) X(__fgets_unlocked_chk) X(fgetc) X(getc) X(_IO_getc) X(getdelim)                \
  X(__getdelim)                                                                                                    \
  /* writing */                                                                                                    \
  X(write) X(pwrite) X(pwrite64) X(writev) X(pwritev) X(pwritev64) X(pwritev2) X(pwritev64v2) X(fwrite)            \
  X(fwrite_unlocked) X(fputs) X(fputs_unlocked) X(fputc) X(putc) X(_IO_putc) X(puts) X(printf) X(fprintf)          \
  X(dprintf) X(vprintf) X(vfprintf) X(vdprintf) X(__printf_chk) X(__fprintf_chk) X(__dprintf_chk)                  \
  X(__vprintf_chk) X(__vfprintf_chk) X(__vdprintf_chk)

#define AS_KIND(name) k_##name,
#define AS_NAME(name) #name,
enum { SHIM_KINDS(AS_KIND) kKinds };
static const char* const kNames[kKinds] = {SHIM_KINDS(AS_NAME)};

static long counts[kKinds];
static __thread int counting __attribute__((tls_model("initial-exec")));

static void count(int kind) {
  if (counting) __atomic_add_fetch(&counts[kind], 1, __ATOMIC_RELAXED);
}

/* --- the blocks allocated inside windows ------------------------------------ */

/* An open-addressing table of the live blocks that windows allocated, with
   their requested sizes: a block leaves it when freed, inside a window or
   not. Slots are claimed with a compare-and-swap, so that threads may share
   it. */
#define kSlots (1u << 16)
#define kFreed ((uintptr_t)1)
static uintptr_t blockAt[kSlots];
static size_t blockSize[kSlots];
static long long liveBytes;
static long liveBlocks;
static int tableFull;

static uint32_t slotOf(uintptr_t p) { return (uint32_t)(((p >> 4) * 0x9E3779B97F4A7C15ull) >> 48) & (kSlots - 1); }

static void keep(void* block, size_t size) {
  if (!counting || !block) return;
  const uintptr_t p = (uintptr_t)block;
  for (uint32_t i = slotOf(p), tries = 0; tries < kSlots; i = (i + 1) & (kSlots - 1), ++tries) {
    uintptr_t seen = __atomic_load_n(&blockAt[i], __ATOMIC_RELAXED);
    if ((seen == 0 || seen == kFreed) &&
        __atomic_compare_exchange_n(&blockAt[i], &seen, p, 0, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
      blockSize[i] = size;
      __atomic_add_fetch(&liveBytes, (long long)size, __ATOMIC_RELAXED);
      __atomic_add_fetch(&liveBlocks, 1, __ATOMIC_RELAXED);
      return;
    }
  }
  __atomic_store_n(&tableFull, 1, __ATOMIC_RELAXED);
}

/* Before the block goes back to the heap, so that no other thread can have
   it yet. */
static void release(void* block) {
  if (!block || __atomic_load_n(&liveBlocks, __ATOMIC_RELAXED) == 0) return;
  const uintptr_t p = (uintptr_t)block;
  for (uint32_t i = slotOf(p), tries = 0; tries < kSlots; i = (i + 1) & (kSlots - 1), ++tries) {
    uintptr_t seen = __atomic_load_n(&blockAt[i], __ATOMIC_ACQUIRE);
    if (seen == 0) return;
    if (seen == p && __atomic_compare_exchange_n(&blockAt[i], &seen, kFreed, 0, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
      __atomic_sub_fetch(&liveBytes, (long long)blockSize[i], __ATOMIC_RELAXED);
      __atomic_sub_fetch(&liveBlocks, 1, __ATOMIC_RELAXED);
      return;
    }
  }
}

/* --- the test's side ------------------------------------------------------- */

SHIM_EXPORT void qel_shim_begin(void) { counting = 1; }
SHIM_EXPORT void qel_shim_end(void) { counting = 0; }
SHIM_EXPORT int qel_shim_kinds(void) { return kKinds; }
SHIM_EXPORT const char* qel_shim_name(int kind) { return kind >= 0 && kind < kKinds ? kNames[kind] : NULL; }
SHIM_EXPORT long qel_shim_count(int kind) {
  return kind >= 0 && kind < kKinds ? __atomic_load_n(&counts[kind], __ATOMIC_RELAXED) : 0;
}
/* The bytes that windows allocated since the last reset and that are still
   allocated; -1 when the table ran out of slots. */
SHIM_EXPORT long long qel_shim_live_bytes(void) {
  return __atomic_load_n(&tableFull, __ATOMIC_RELAXED) ? -1 : __atomic_load_n(&liveBytes, __ATOMIC_RELAXED);
}
/* Not while another thread is inside a window. */
SHIM_EXPORT void qel_shim_reset(void) {
  for (int k = 0; k < kKinds; ++k) __atomic_store_n(&counts[k], 0, __ATOMIC_RELAXED);
  if (__atomic_load_n(&liveBytes, __ATOMIC_RELAXED) != 0 || __atomic_load_n(&liveBlocks, __ATOMIC_RELAXED) != 0 ||
      tableFull) {
    memset(blockAt, 0, sizeof blockAt);
    __atomic_store_n(&liveBytes, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&liveBlocks, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&tableFull, 0, __ATOMIC_RELAXED);
  }
}

/* --- allocation ---------------------------------------------------------- */

SHIM_EXPORT void* malloc(size_t size) {
  count(k_malloc);
  void* p = __libc_malloc(size);
  keep(p, size);
  return p;
}
SHIM_EXPORT void* calloc(size_t n, size_t size) {
  count(k_calloc);
  void* p = __libc_calloc(n, size);
  keep(p, n * size);  // a product that overflows gives no block
  return p;
}
SHIM_EXPORT void* realloc(void* old, size_t size) {
  count(k_realloc);
  release(old);
  void* p = __libc_realloc(old, size);
  keep(p, size);
  return p;
}
SHIM_EXPORT void* reallocarray(void* old, size_t n, size_t size) {
  count(k_reallocarray);
  size_t bytes;
  if (__builtin_mul_overflow(n, size, &bytes)) {
    errno = ENOMEM;
    return NULL;
  }
  release(old);
  void* p = __libc_realloc(old, bytes);
  keep(p, bytes);
  return p;
}
/* free(NULL) releases nothing: it is not counted. */
SHIM_EXPORT void free(void* p) {
  if (p) count(k_free);
  release(p);
  __libc_free(p);
}
SHIM_EXPORT void cfree(void* p) {
  if (p) count(k_cfree);
  release(p);
  __libc_free(p);
}
SHIM_EXPORT int posix_memalign(void** out, size_t alignment, size_t size) {
  count(k_posix_memalign);
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = __libc_memalign(alignment, size);
  if (!p) return ENOMEM;
  keep(p, size);
  *out = p;
  return 0;
}
SHIM_EXPORT void* aligned_alloc(size_t alignment, size_t size) {
  count(k_aligned_alloc);
  void* p = __libc_memalign(alignment, size);
  keep(p, size);
  return p;
}
SHIM_EXPORT void* memalign(size_t alignment, size_t size) {
  count(k_memalign);
  void* p = __libc_memalign(alignment, size);
  keep(p, size);
  return p;
}
SHIM_EXPORT void* valloc(size_t size) {
  count(k_valloc);
  void* p = __libc_valloc(size);
  keep(p, size);
  return p;
}

/* --- everything else: counted, then passed on ------------------------------ */

/* The next definitions, looked up at the first call: a library's
   constructor may lock or write before this shim's own constructors have
   run. */
static void* next(void** slot, const char* symbol) {
  void* function = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  if (!function) {
    function = dlsym(RTLD_NEXT, symbol);
    __atomic_store_n(slot, function, __ATOMIC_RELEASE);
  }
  return function;
}
#define NEXT(type, symbol) ((type)next(&next_##symbol, #symbol))

/* A counted function with a fixed parameter list that passes its call on. */
#define PASS_ON(result, symbol, parameters, arguments) \
  static void* next_##symbol;                          \
  SHIM_EXPORT result symbol parameters {               \
    count(k_##symbol);                                 \
    return NEXT(result(*) parameters, symbol) arguments; \
  }

/* locks */
PASS_ON(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
PASS_ON(int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
PASS_ON(int, pthread_mutex_timedlock, (pthread_mutex_t * m, const struct timespec* t), (m, t))
PASS_ON(int, pthread_spin_lock, (pthread_spinlock_t * s), (s))
PASS_ON(int, pthread_spin_trylock, (pthread_spinlock_t * s), (s))
PASS_ON(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
PASS_ON(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
PASS_ON(int, sched_yield, (void), ())

/* A BLAS's shared work-buffer pool, guarded by an inline spin-lock that
   makes no call while nobody else holds it: counted at its entry, in case a
   BLAS that has one is ever linked again. */
static void* next_blas_memory_alloc;
SHIM_EXPORT void* blas_memory_alloc(int position) {
  count(k_blas_memory_alloc);
  void* (*pool)(int) = NEXT(void* (*)(int), blas_memory_alloc);
  return pool ? pool(position) : NULL;
}

/* Opening a file. The mode is there only when the flags create a file. */
static int needsMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }
/* Reads the mode into `mode`, when the flags say one follows `flags`. */
#define MODE_AFTER(flags, mode)         \
  mode_t mode = 0;                      \
  if (needsMode(flags)) {               \
    va_list list;                       \
    va_start(list, flags);              \
    mode = va_arg(list, mode_t);        \
    va_end(list);                       \
  }
#define OPEN(symbol)                                                        \
  static void* next_##symbol;                                               \
  SHIM_EXPORT int symbol(const char* path, int flags, ...) {                \
    count(k_##symbol);                                                      \
    MODE_AFTER(flags, mode)                                                 \
    return NEXT(int (*)(const char*, int, ...), symbol)(path, flags, mode); \
  }
#define OPENAT(symbol)                                                                      \
  static void* next_##symbol;                                                               \
  SHIM_EXPORT int symbol(int directory, const char* path, int flags, ...) {                 \
    count(k_##symbol);                                                                      \
    MODE_AFTER(flags, mode)                                                                 \
    return NEXT(int (*)(int, const char*, int, ...), symbol)(directory, path, flags, mode); \
  }
OPEN(open)
OPEN(open64)
OPENAT(openat)
OPENAT(openat64)
PASS_ON(int, __open_2, (const char* path, int flags), (path, flags))
PASS_ON(int, __open64_2, (const char* path, int flags), (path, flags))
PASS_ON(int, __openat_2, (int directory, const char* path, int flags), (directory, path, flags))
PASS_ON(int, __openat64_2, (int directory, const char* path, int flags), (directory, path, flags))
PASS_ON(int, creat, (const char* path, mode_t mode), (path, mode))
PASS_ON(int, creat64, (const char* path, mode_t mode), (path, mode))
PASS_ON(FILE*, fopen, (const char* path, const char* mode), (path, mode))
PASS_ON(FILE*, fopen64, (const char* path, const char* mode), (path, mode))
PASS_ON(FILE*, freopen, (const char* path, const char* mode, FILE* f), (path, mode, f))
PASS_ON(FILE*, freopen64, (const char* path, const char* mode, FILE* f), (path, mode, f))

/* Reading. */
PASS_ON(ssize_t, read, (int fd, void* to, size_t n), (fd, to, n))
PASS_ON(ssize_t, __read_chk, (int fd, void* to, size_t n, size_t room), (fd, to, n, room))
PASS_ON(ssize_t, pread, (int fd, void* to, size_t n, off_t at), (fd, to, n, at))
PASS_ON(ssize_t, pread64, (int fd, void* to, size_t n, off64_t at), (fd, to, n, at))
PASS_ON(ssize_t, __pread_chk, (int fd, void* to, size_t n, off_t at, size_t room), (fd, to, n, at, room))
PASS_ON(ssize_t, __pread64_chk, (int fd, void* to, size_t n, off64_t at, size_t room), (fd, to, n, at, room))
PASS_ON(ssize_t, readv, (int fd, const struct iovec* v, int n), (fd, v, n))
PASS_ON(ssize_t, preadv, (int fd, const struct iovec* v, int n, off_t at), (fd, v, n, at))
PASS_ON(ssize_t, preadv64, (int fd, const struct iovec* v, int n, off64_t at), (fd, v, n, at))
PASS_ON(ssize_t, preadv2, (int fd, const struct iovec* v, int n, off_t at, int flags), (fd, v, n, at, flags))
PASS_ON(ssize_t, preadv64v2, (int fd, const struct iovec* v, int n, off64_t at, int flags), (fd, v, n, at, flags))
PASS_ON(size_t, fread, (void* to, size_t size, size_t n, FILE* f), (to, size, n, f))
PASS_ON(size_t, fread_unlocked, (void* to, size_t size, size_t n, FILE* f), (to, size, n, f))
PASS_ON(size_t, __fread_chk, (void* to, size_t room, size_t size, size_t n, FILE* f), (to, room, size, n, f))
PASS_ON(size_t, __fread_unlocked_chk, (void* to, size_t room, size_t size, size_t n, FILE* f),
        (to, room, size, n, f))
PASS_ON(char*, fgets, (char* to, int n, FILE* f), (to, n, f))
PASS_ON(char*, fgets_unlocked, (char* to, int n, FILE* f), (to, n, f))
PASS_ON(char*, __fgets_chk, (char* to, size_t room, int n, FILE* f), (to, room, n, f))
PASS_ON(char*, __fgets_unlocked_chk, (char* to, size_t room, int n, FILE* f), (to, room, n, f))
PASS_ON(int, fgetc, (FILE * f), (f))
PASS_ON(int, getc, (FILE * f), (f))
PASS_ON(int, _IO_getc, (FILE * f), (f))
PASS_ON(ssize_t, getdelim, (char** line, size_t* n, int delimiter, FILE* f), (line, n, delimiter, f))
PASS_ON(ssize_t, __getdelim, (char** line, size_t* n, int delimiter, FILE* f), (line, n, delimiter, f))

/* Writing. */
PASS_ON(ssize_t, write, (int fd, const void* from, size_t n), (fd, from, n))
PASS_ON(ssize_t, pwrite, (int fd, const void* from, size_t n, off_t at), (fd, from, n, at))
PASS_ON(ssize_t, pwrite64, (int fd, const void* from, size_t n, off64_t at), (fd, from, n, at))
PASS_ON(ssize_t, writev, (int fd, const struct iovec* v, int n), (fd, v, n))
PASS_ON(ssize_t, pwritev, (int fd, const struct iovec* v, int n, off_t at), (fd, v, n, at))
PASS_ON(ssize_t, pwritev64, (int fd, const struct iovec* v, int n, off64_t at), (fd, v, n, at))
PASS_ON(ssize_t, pwritev2, (int fd, const struct iovec* v, int n, off_t at, int flags), (fd, v, n, at, flags))
PASS_ON(ssize_t, pwritev64v2, (int fd, const struct iovec* v, int n, off64_t at, int flags), (fd, v, n, at, flags))
PASS_ON(size_t, fwrite, (const void* from, size_t size, size_t n, FILE* f), (from, size, n, f))
PASS_ON(size_t, fwrite_unlocked, (const void* from, size_t size, size_t n, FILE* f), (from, size, n, f))
PASS_ON(int, fputs, (const char* text, FILE* f), (text, f))
PASS_ON(int, fputs_unlocked, (const char* text, FILE* f), (text, f))
PASS_ON(int, fputc, (int c, FILE* f), (c, f))
PASS_ON(int, putc, (int c, FILE* f), (c, f))
PASS_ON(int, _IO_putc, (int c, FILE* f), (c, f))
PASS_ON(int, puts, (const char* text), (text))
PASS_ON(int, vprintf, (const char* format, va_list list), (format, list))
PASS_ON(int, vfprintf, (FILE * f, const char* format, va_list list), (f, format, list))
PASS_ON(int, vdprintf, (int fd, const char* format, va_list list), (fd, format, list))
PASS_ON(int, __vprintf_chk, (int flag, const char* format, va_list list), (flag, format, list))
PASS_ON(int, __vfprintf_chk, (FILE * f, int flag, const char* format, va_list list), (f, flag, format, list))
PASS_ON(int, __vdprintf_chk, (int fd, int flag, const char* format, va_list list), (fd, flag, format, list))

/* The printf family with "...": passed on to the va_list form that the C
   library itself exports, found like the others (so not counted twice). */
#define PRINTF(symbol, parameters, last, vsymbol, vtype, varguments) \
  static void* next_##vsymbol##_for_##symbol;                       \
  SHIM_EXPORT int symbol parameters {                               \
    count(k_##symbol);                                              \
    va_list list;                                                   \
    va_start(list, last);                                           \
    const int written = ((vtype)next(&next_##vsymbol##_for_##symbol, #vsymbol))varguments; \
    va_end(list);                                                   \
    return written;                                                 \
  }
PRINTF(printf, (const char* format, ...), format, vprintf, int (*)(const char*, va_list), (format, list))
PRINTF(fprintf, (FILE * f, const char* format, ...), format, vfprintf, int (*)(FILE*, const char*, va_list),
       (f, format, list))
PRINTF(dprintf, (int fd, const char* format, ...), format, vdprintf, int (*)(int, const char*, va_list),
       (fd, format, list))
PRINTF(__printf_chk, (int flag, const char* format, ...), format, __vprintf_chk,
       int (*)(int, const char*, va_list), (flag, format, list))
PRINTF(__fprintf_chk, (FILE * f, int flag, const char* format, ...), format, __vfprintf_chk,
       int (*)(FILE*, int, const char*, va_list), (f, flag, format, list))
PRINTF(__dprintf_chk, (int fd, int flag, const char* format, ...), format, __vdprintf_chk,
       int (*)(int, int, const char*, va_list), (fd, flag, format, list))
