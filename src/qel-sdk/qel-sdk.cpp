#include "qel-sdk/qel-sdk.h"

#include <iostream>
#include <mutex>

#include "qel-sdk/export_guard.h"
#include "qel-sdk/instance.h"
#include "utils/korva_exception.h"

// The objects are built with hidden visibility; only these nine are exported.
#define QEL_EXPORT extern "C" __attribute__((visibility("default")))

QEL_EXPORT int Qel_SDK_GlobalInit(const char* rootDir) {
  return guardedCall([&] {
    Instance(1, rootDir);
    return 0;
  });
}

QEL_EXPORT int Qel_SDK_GlobalDestroy(void) {
  return guardedCall([] {
    Instance(2, nullptr);
    return 0;
  });
}

QEL_EXPORT int Qel_SDK_SetModel(const char* controlFilePath, const char* modelName) {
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

// Sessions are not built yet: these answer as after a failed look-up, so
// that hosts already link against the full interface.
QEL_EXPORT void* Qel_NC_CreateSession(int, int, int, const char*) {
  return guardedCreate([]() -> void* {
    Instance(0);
    KORVA_THROW("SESSIONS AREN'T AVAILABLE IN THIS BUILD");
  });
}

QEL_EXPORT void* Qel_VAD_CreateSession(int, int, const char*) {
  return guardedCreate([]() -> void* {
    Instance(0);
    KORVA_THROW("SESSIONS AREN'T AVAILABLE IN THIS BUILD");
  });
}

QEL_EXPORT int Qel_NC_CloseSession(void*) {
  return guardedCall([]() -> int {
    Instance(0);
    KORVA_THROW("SESSIONS AREN'T AVAILABLE IN THIS BUILD");
  });
}

QEL_EXPORT int Qel_VAD_CloseSession(void*) {
  return guardedCall([]() -> int {
    Instance(0);
    KORVA_THROW("SESSIONS AREN'T AVAILABLE IN THIS BUILD");
  });
}

QEL_EXPORT int Qel_NC_CleanAmbientNoiseInt16(void*, const int16_t*, int, int16_t*, int) {
  return guardedCall([]() -> int {
    Instance(0);
    KORVA_THROW("SESSIONS AREN'T AVAILABLE IN THIS BUILD");
  });
}

QEL_EXPORT int Qel_NC_CleanAmbientNoiseFloat(void*, const float*, int, float*, int) {
  return guardedCall([]() -> int {
    Instance(0);
    KORVA_THROW("SESSIONS AREN'T AVAILABLE IN THIS BUILD");
  });
}
