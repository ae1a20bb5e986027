#ifndef QEL_SDK_H
#define QEL_SDK_H

/* Noise removal for mono voice streams. Start the library with a root
   directory, register models from control files, open sessions on them and
   pass one frame at a time. Results: 0 success, positive a refusal, negative
   a failure (-3 the library's own, -2 a standard one, -1 anything else);
   the creators answer a null handle on any failure. */

#include <stdint.h>

/* On 32-bit Windows the exports use the C calling convention whatever the
   host's compiler takes by default. */
#if defined(_WIN32) && !defined(_WIN64)
#define QEL_CDECL __cdecl
#else
#define QEL_CDECL
#endif

#ifdef __cplusplus
extern "C" {
#endif

int   QEL_CDECL Qel_SDK_GlobalInit(const char* rootDir);
int   QEL_CDECL Qel_SDK_GlobalDestroy(void);
int   QEL_CDECL Qel_SDK_SetModel(const char* controlFilePath, const char* modelName);
void* QEL_CDECL Qel_NC_CreateSession(int inRate, int outRate, int frameDurationMs, const char* modelName);
void* QEL_CDECL Qel_VAD_CreateSession(int sampleRate, int frameDurationMs, const char* modelName);
int   QEL_CDECL Qel_NC_CloseSession(void* session);
int   QEL_CDECL Qel_VAD_CloseSession(void* session);
int   QEL_CDECL Qel_NC_CleanAmbientNoiseInt16(void* session, const int16_t* in, int inCount, int16_t* out, int outCount);
int   QEL_CDECL Qel_NC_CleanAmbientNoiseFloat(void* session, const float* in, int inCount, float* out, int outCount);

#ifdef __cplusplus
}
#endif

#endif /* QEL_SDK_H */
