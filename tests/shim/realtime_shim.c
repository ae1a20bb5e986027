/* Preloaded into a test (LD_PRELOAD), counts every heap allocation and every
   lock that a thread makes while its counting window is open: a frame call.
   Allocation entry points run on glibc's own __libc_* functions, so that the
   aligned ones (posix_memalign, aligned_alloc, memalign, valloc) and
   operator new, which ends in malloc, are all seen; the locks are looked up
   with dlsym(RTLD_NEXT). The test finds the window's functions with
   dlsym(RTLD_DEFAULT), so it notices when the shim is missing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void __libc_free(void*);
extern void* __libc_memalign(size_t, size_t);
extern void* __libc_valloc(size_t);

#define SHIM_EXPORT __attribute__((visibility("default")))

/* The names counted, in the order of qel_shim_name. */
enum {
  kMalloc, kCalloc, kRealloc, kPosixMemalign, kAlignedAlloc, kMemalign, kValloc,
  kMutexLock, kMutexTrylock, kMutexTimedlock, kSpinLock, kSpinTrylock, kRwlockRead, kRwlockWrite, kSchedYield,
  kBlasPool, kKinds
};
static const char* const kNames[kKinds] = {
  "malloc", "calloc", "realloc", "posix_memalign", "aligned_alloc", "memalign", "valloc",
  "pthread_mutex_lock", "pthread_mutex_trylock", "pthread_mutex_timedlock", "pthread_spin_lock",
  "pthread_spin_trylock", "pthread_rwlock_rdlock", "pthread_rwlock_wrlock", "sched_yield", "blas_memory_alloc"};

static long counts[kKinds];
static __thread int counting __attribute__((tls_model("initial-exec")));

static void count(int kind) {
  if (counting) __atomic_add_fetch(&counts[kind], 1, __ATOMIC_RELAXED);
}

SHIM_EXPORT void qel_shim_begin(void) { counting = 1; }
SHIM_EXPORT void qel_shim_end(void) { counting = 0; }
SHIM_EXPORT int qel_shim_kinds(void) { return kKinds; }
SHIM_EXPORT const char* qel_shim_name(int kind) { return kind >= 0 && kind < kKinds ? kNames[kind] : NULL; }
SHIM_EXPORT long qel_shim_count(int kind) {
  return kind >= 0 && kind < kKinds ? __atomic_load_n(&counts[kind], __ATOMIC_RELAXED) : 0;
}
SHIM_EXPORT void qel_shim_reset(void) {
  for (int k = 0; k < kKinds; ++k) __atomic_store_n(&counts[k], 0, __ATOMIC_RELAXED);
}

/* --- allocation ---------------------------------------------------------- */

SHIM_EXPORT void* malloc(size_t size) {
  count(kMalloc);
  return __libc_malloc(size);
}
SHIM_EXPORT void* calloc(size_t n, size_t size) {
  count(kCalloc);
  return __libc_calloc(n, size);
}
SHIM_EXPORT void* realloc(void* p, size_t size) {
  count(kRealloc);
  return __libc_realloc(p, size);
}
SHIM_EXPORT void free(void* p) { __libc_free(p); }
SHIM_EXPORT int posix_memalign(void** out, size_t alignment, size_t size) {
  count(kPosixMemalign);
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = __libc_memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
SHIM_EXPORT void* aligned_alloc(size_t alignment, size_t size) {
  count(kAlignedAlloc);
  return __libc_memalign(alignment, size);
}
SHIM_EXPORT void* memalign(size_t alignment, size_t size) {
  count(kMemalign);
  return __libc_memalign(alignment, size);
}
SHIM_EXPORT void* valloc(size_t size) {
  count(kValloc);
  return __libc_valloc(size);
}

/* --- locks ----------------------------------------------------------------- */

/* The next definitions, looked up at the first call: a library's
   constructor may lock before this shim's own constructors have run. */
static void* next(void** slot, const char* symbol) {
  void* function = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  if (!function) {
    function = dlsym(RTLD_NEXT, symbol);
    __atomic_store_n(slot, function, __ATOMIC_RELEASE);
  }
  return function;
}
#define NEXT(type, symbol) ((type)next(&next_##symbol, #symbol))

static void* next_pthread_mutex_lock;
static void* next_pthread_mutex_trylock;
static void* next_pthread_mutex_timedlock;
static void* next_pthread_spin_lock;
static void* next_pthread_spin_trylock;
static void* next_pthread_rwlock_rdlock;
static void* next_pthread_rwlock_wrlock;
static void* next_sched_yield;
static void* next_blas_memory_alloc;

SHIM_EXPORT int pthread_mutex_lock(pthread_mutex_t* m) {
  count(kMutexLock);
  return NEXT(int (*)(pthread_mutex_t*), pthread_mutex_lock)(m);
}
SHIM_EXPORT int pthread_mutex_trylock(pthread_mutex_t* m) {
  count(kMutexTrylock);
  return NEXT(int (*)(pthread_mutex_t*), pthread_mutex_trylock)(m);
}
SHIM_EXPORT int pthread_mutex_timedlock(pthread_mutex_t* m, const struct timespec* t) {
  count(kMutexTimedlock);
  return NEXT(int (*)(pthread_mutex_t*, const struct timespec*), pthread_mutex_timedlock)(m, t);
}
SHIM_EXPORT int pthread_spin_lock(pthread_spinlock_t* s) {
  count(kSpinLock);
  return NEXT(int (*)(pthread_spinlock_t*), pthread_spin_lock)(s);
}
SHIM_EXPORT int pthread_spin_trylock(pthread_spinlock_t* s) {
  count(kSpinTrylock);
  return NEXT(int (*)(pthread_spinlock_t*), pthread_spin_trylock)(s);
}
SHIM_EXPORT int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
  count(kRwlockRead);
  return NEXT(int (*)(pthread_rwlock_t*), pthread_rwlock_rdlock)(l);
}
SHIM_EXPORT int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
  count(kRwlockWrite);
  return NEXT(int (*)(pthread_rwlock_t*), pthread_rwlock_wrlock)(l);
}
SHIM_EXPORT int sched_yield(void) {
  count(kSchedYield);
  return NEXT(int (*)(void), sched_yield)();
}

/* A BLAS's shared work-buffer pool, guarded by an inline spin-lock that
   makes no call while nobody else holds it: counted at its entry, in case a
   BLAS that has one is ever linked again. */
SHIM_EXPORT void* blas_memory_alloc(int position) {
  count(kBlasPool);
  void* (*pool)(int) = NEXT(void* (*)(int), blas_memory_alloc);
  return pool ? pool(position) : NULL;
}
