#ifndef QEL_SDK_H
#define QEL_SDK_H

/* Noise removal for mono voice streams. Start the library with a root
   directory, register models from control files, open sessions on them and
   pass one frame at a time. Results: 0 success, positive a refusal, negative
   a failure (-3 the library's own, -2 a standard one, -1 anything else);
   the creators answer a null handle on any failure. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int   Qel_SDK_GlobalInit(const char* rootDir);
int   Qel_SDK_GlobalDestroy(void);
int   Qel_SDK_SetModel(const char* controlFilePath, const char* modelName);
void* Qel_NC_CreateSession(int inRate, int outRate, int frameDurationMs, const char* modelName);
void* Qel_VAD_CreateSession(int sampleRate, int frameDurationMs, const char* modelName);
int   Qel_NC_CloseSession(void* session);
int   Qel_VAD_CloseSession(void* session);
int   Qel_NC_CleanAmbientNoiseInt16(void* session, const int16_t* in, int inCount, int16_t* out, int outCount);
int   Qel_NC_CleanAmbientNoiseFloat(void* session, const float* in, int inCount, float* out, int outCount);

#ifdef __cplusplus
}
#endif

#endif /* QEL_SDK_H */
