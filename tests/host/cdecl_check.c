/* Compiled for 32-bit Windows with stdcall as the default convention
   (-mrtd), as a host built with another default would include the header:
   the build fails unless every export is still declared __cdecl. */
#include "qel-sdk/qel-sdk.h"

#define SAME_TYPE(f, type) _Static_assert(__builtin_types_compatible_p(__typeof__(&f), type), #f " is not __cdecl")
SAME_TYPE(Qel_SDK_GlobalInit, int(__cdecl*)(const char*));
SAME_TYPE(Qel_SDK_GlobalDestroy, int(__cdecl*)(void));
SAME_TYPE(Qel_SDK_SetModel, int(__cdecl*)(const char*, const char*));
SAME_TYPE(Qel_NC_CreateSession, void*(__cdecl*)(int, int, int, const char*));
SAME_TYPE(Qel_VAD_CreateSession, void*(__cdecl*)(int, int, const char*));
SAME_TYPE(Qel_NC_CloseSession, int(__cdecl*)(void*));
SAME_TYPE(Qel_VAD_CloseSession, int(__cdecl*)(void*));
SAME_TYPE(Qel_NC_CleanAmbientNoiseInt16, int(__cdecl*)(void*, const int16_t*, int, int16_t*, int));
SAME_TYPE(Qel_NC_CleanAmbientNoiseFloat, int(__cdecl*)(void*, const float*, int, float*, int));
