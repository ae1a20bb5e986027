#include "qel-sdk/qel-sdk.h"

#include <initializer_list>
#include <iostream>
#include <memory>
#include <mutex>

#include "qel-sdk/export_guard.h"
#include "qel-sdk/instance.h"
#include "qel-sdk/session.h"
#include "utils/korva_exception.h"

// The objects are built with hidden visibility; only these nine are exported
// (on Windows the .def file names them). 32-bit Windows hosts keep the stack
// aligned to 4 bytes only; the SSE code inside expects 16.
#if defined(_WIN32) && !defined(_WIN64)
#define QEL_EXPORT extern "C" __attribute__((force_align_arg_pointer))
#elif defined(_WIN32)
#define QEL_EXPORT extern "C"
#else
#define QEL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr int kNoiseKind = 1;
constexpr int kVoiceKind = 2;

bool acceptedRate(int rate) {
  switch (rate) {
    case 8000: case 12000: case 16000: case 24000: case 32000: case 44100: case 48000: case 88200: case 96000:
      return true;
    default:
      return false;
  }
}

// Checked before the guard and before the instance is looked up.
bool ratesAccepted(std::initializer_list<int> rates) {
  for (int rate : rates) {
    if (!acceptedRate(rate)) {
      std::cerr << "Unsupported Sampling rates!" << std::endl;
      return false;
    }
  }
  return true;
}

// The live session at that address, or null. Takes no lock: the host must
// not create, close or shut down while another thread is in here.
QelSessionT* findSession(const SdkInstance& instance, const void* handle) {
  if (handle == nullptr) return nullptr;
  for (const auto& session : instance.sessions) {
    if (session.get() == handle) return session.get();
  }
  return nullptr;
}

void* createSession(int inRate, int outRate, int frameDurationMs, const char* modelName, int kind) {
  SdkInstance* instance = Instance(0);
  std::lock_guard<std::mutex> lock(globalMutex);
  instance->sessions.push_back(std::make_unique<QelSessionT>(inRate, outRate, frameDurationMs, modelName, kind));
  return instance->sessions.back().get();
}

// Not a lambda inside a guard: the refusal's text names this function.
int closeSession(void* handle, int wantedKind) noexcept {
  try {
    SdkInstance* instance = Instance(0);
    const QelSessionT* session = findSession(*instance, handle);
    const int kind = session ? session->kind() : 0;
    if (kind != wantedKind) {
      KORVA_THROW_AT("Trying to close a non-existant session or session of incompatible type", 37);
    }
    return instance->removeSession(handle) ? 0 : 1;
  } catch (...) {
    return reportCurrentException();
  }
}

// The noise-cancelling session of a frame call, or null after the refusal.
QelSessionT* frameSession(void* handle) {
  QelSessionT* session = findSession(*Instance(0), handle);
  if (session != nullptr && session->kind() == kNoiseKind) return session;
  std::cerr << "The Session pointer is wrong insert existing session pointer" << std::endl;
  return nullptr;
}

}  // namespace

QEL_EXPORT int QEL_CDECL Qel_SDK_GlobalInit(const char* rootDir) {
  return guardedCall([&] {
    Instance(1, rootDir);
    return 0;
  });
}

QEL_EXPORT int QEL_CDECL Qel_SDK_GlobalDestroy(void) {
  return guardedCall([] {
    Instance(2, nullptr);
    return 0;
  });
}

QEL_EXPORT int QEL_CDECL Qel_SDK_SetModel(const char* controlFilePath, const char* modelName) {
  return guardedCall([&] {
    // A null model name is refused like a null path, before the instance
    // is looked up or the lock taken.
    if (controlFilePath == nullptr || modelName == nullptr) {
      std::cout << "WARRNING Qel_SetWeight FUNCTION CALL with nullptr" << std::endl;
      return 2;
    }
    SdkInstance* instance = Instance(0);
    std::lock_guard<std::mutex> lock(globalMutex);
    return instance->setModel(controlFilePath, modelName) ? 0 : 2;
  });
}

QEL_EXPORT void* QEL_CDECL Qel_NC_CreateSession(int inRate, int outRate, int frameDurationMs, const char* modelName) {
  if (!ratesAccepted({inRate, outRate})) return nullptr;
  return guardedCreate([&] { return createSession(inRate, outRate, frameDurationMs, modelName, kNoiseKind); });
}

QEL_EXPORT void* QEL_CDECL Qel_VAD_CreateSession(int sampleRate, int frameDurationMs, const char* modelName) {
  if (!ratesAccepted({sampleRate})) return nullptr;
  // The output rate is unused: a voice-activity session stays at the model rate.
  return guardedCreate([&] { return createSession(sampleRate, 16000, frameDurationMs, modelName, kVoiceKind); });
}

QEL_EXPORT int QEL_CDECL Qel_NC_CloseSession(void* session) { return closeSession(session, kNoiseKind); }

QEL_EXPORT int QEL_CDECL Qel_VAD_CloseSession(void* session) { return closeSession(session, kVoiceKind); }

QEL_EXPORT int QEL_CDECL Qel_NC_CleanAmbientNoiseInt16(void* session, const int16_t* in, int inCount, int16_t* out,
                                             int outCount) {
  return guardedCall([&] {
    QelSessionT* s = frameSession(session);
    if (s == nullptr) return 2;
    return s->processInt16(in, inCount, out, outCount) ? 0 : 1;
  });
}

QEL_EXPORT int QEL_CDECL Qel_NC_CleanAmbientNoiseFloat(void* session, const float* in, int inCount, float* out,
                                             int outCount) {
  return guardedCall([&] {
    QelSessionT* s = frameSession(session);
    if (s == nullptr) return 2;
    return s->processFloat(in, inCount, out, outCount) ? 0 : 1;
  });
}
