/* A minimal host: start-up, registration, a session, one frame, close, shut-down.
   Usage: example_host FOLDER, the folder that holds demo-model.txt. */
#include <stdint.h>
#include <stdio.h>

#include "qel-sdk/qel-sdk.h"

int main(int argc, char** argv) {
  if (argc != 2 || Qel_SDK_GlobalInit(argv[1]) != 0) return 2;
  /* Relative paths, the WEIGHT path in the control file too, are taken from
     the root directory given at start-up. */
  int result = Qel_SDK_SetModel("demo-model.txt", "demo");
  /* Stream and output at 48 kHz, frames of 10 ms. */
  void* session = result == 0 ? Qel_NC_CreateSession(48000, 48000, 10, "demo") : NULL;
  if (session != NULL) {
    int16_t in[480] = {0}, out[480];
    result = Qel_NC_CleanAmbientNoiseInt16(session, in, 480, out, 480);
    Qel_NC_CloseSession(session);
  } else {
    result = -1;
  }
  Qel_SDK_GlobalDestroy();
  printf("one frame: %s\n", result == 0 ? "cleaned" : "failed");
  return result == 0 ? 0 : 1;
}
