#ifndef QEL_SDK_H
#define QEL_SDK_H

/* qel-sdk: removes ambient noise from a mono voice stream in real time.

   This header is the host author's manual. docs/models.md (installed as
   share/doc/qel-sdk/models.md) is the model author's: how a model is made
   and what each kind of model computes.

   Linking. libqel-sdk.so links FFTW (single precision, libfftw3f) for the
   transforms and libresample for the rate conversion, and the C++ run-time;
   the dense layers use Eigen's matrix-vector product, compiled in.
   qel-sdk.dll holds all of them and imports only Windows system DLLs.

   Use
     1. Qel_SDK_GlobalInit(root) once: the root directory that relative paths
        are taken from.
     2. Qel_SDK_SetModel(controlFile, name) for each model.
     3. Qel_NC_CreateSession(inRate, outRate, ms, name) for each stream.
     4. One call of Qel_NC_CleanAmbientNoiseInt16 or
        Qel_NC_CleanAmbientNoiseFloat per frame, in stream order; each
        returns the cleaned frame at once.
     5. Qel_NC_CloseSession(session) when the stream ends, and
        Qel_SDK_GlobalDestroy() before the host unloads the library (if it
        does not, unloading destroys everything silently).

   Rates. The stream rate and the output rate are each one of 8000, 12000,
   16000, 24000, 32000, 44100, 48000, 88200 or 96000 Hz. Every session
   converts its frames to its model's rate (8000, 16000 or 32000 Hz) and back,
   so only the band below half the model rate is kept.

   Frames. A session takes frames of 10, 20, 30 or 40 ms, one channel:
       input samples  = ms * inRate  / 1000
       output samples = ms * outRate / 1000
   for example 480 at 48000 Hz and 10 ms, 441 at 44100 Hz.

   Delay. The output lags the input by a fixed delay; the first frames of a
   stream carry it as silence. It is the model's own lag L, which depends on
   the model's and the session's frame durations (docs/models.md, section
   4: 31 ms for the demo model at 10 ms frames), plus the delay of each rate
   conversion the session makes:
       delay in ms = L + 1000 * I / modelRate + 1000 * O / outRate
   I is 0 when inRate is the model's rate, otherwise the I of the table at
   inRate (samples at the model rate); O is 0 when outRate is the model's
   rate, otherwise the O of the table at outRate (samples at the output
   rate). "a/b" is a at 10 and 40 ms, b at 20 and 30 ms.
                    model at 8000    model at 16000   model at 32000
       rate           I     O          I     O          I     O
        8000          -     -         57    24        113    21
       12000         25   43/42       38    26         75    22
       16000         24    57          -     -         57    24
       24000         22   84/85       25   42/43       38    26
       32000         21   113         24    57          -     -
       44100         20   155         22    78         25    39
       48000         20  169/168      22   85/84       25   43/42
       88200         19   309         20   155         22    78
       96000         19  336/337      20  168/169      22   84/85
   For example the demo model (16000 Hz) with 10 ms frames at 48000 Hz in
   and out: 31 + 1000 * 22 / 16000 + 1000 * 85 / 48000 = 34.15 ms.

   Sample scales.
     - int16_t: the full 16-bit range.
     - float: -1.0 to 1.0, the 16-bit scale divided by 32768. Output
       always lies in -1.0 .. 32767/32768. Input is multiplied by 32768;
       NaN, infinity and finite values beyond about 1.04e34 (whose product
       overflows) are read as 0. The frame is then converted to the model's
       rate and only after that clipped to the 16-bit range. So at the
       model's rate input beyond -1.0 .. 32767/32768 is clipped to it, but
       at any other stream rate it is filtered before it is clipped and
       comes out unlike the same input clipped first: the two outputs can
       differ by more than full scale (1.32 times it, seen for a 1 kHz sine
       of amplitude 1e30 at 32000 Hz), bounded only by the output range
       (less than twice full scale). A host that wants its input clipped clips it before the
       call. A host that passes floats on the 16-bit scale gets its frames
       clipped, with result 0 and no warning.

   Results. 0 is success. A positive result is a refusal that changes
   nothing (see each function). A negative result is a failure caught
   inside: -3 the library's own (its text on standard error names the
   cause), -2 a standard exception such as out of memory, -1 anything else
   ("UNDEFINED EXCEPTION"). The two creators return NULL instead. No call
   lets an exception escape to the host.

   Texts. The library writes notices and warnings to standard output
   (registration's "WEIGHT ..." and "ENVIRONMENT KEY-..." lines, a model's
   setting warnings, some of which end without a line end) and the reasons
   of failed and refused calls to standard error. Text in them that comes
   from a model file or from a path the host gave (a WEIGHT path, a
   setting's key and value, the path of a control or weight file, the root)
   has each control character written as "\x" and two hex digits: the bytes
   0x00 to 0x1F and 0x7F, and the C1 controls U+0080 to U+009F in UTF-8
   (0xC2 0x80 to 0xC2 0x9F, written "\xc2\x80" to "\xc2\x9f"), so that no
   file can act on the terminal that shows the text. Every other byte is
   printed as it is: backslashes, UTF-8 text and bytes of other encodings
   (a lone 0x9B too). A name that holds the four characters \x1b itself
   prints the same as one that holds ESC: the texts are for reading, not
   for parsing back. Only the printing escapes: files are opened and
   settings stored with their bytes as they are. The library never opens,
   closes or redirects either stream, reads no environment variable of its
   own, starts no thread and opens no network connection.

   Real time. A frame call that cleans its frame (result 0) takes no lock,
   not even inside the libraries the library links, allocates or frees no
   memory from a session's first frame on (Qel_NC_CreateSession sizes every
   buffer), opens, reads or writes no file and writes no text. A frame call
   with any other result writes its reason to standard error and may
   allocate for it. A session keeps its state from frame to frame, so every
   frame of a stream must go through it, in order. When a model's network
   overflows on one of the model's own frames (its values are no longer
   finite numbers), that model frame adds nothing to the overlap-add and
   the session's cleaner starts afresh (docs/models.md, section 6); the
   stream goes on. What the host hears is a dip, not a silent frame: the
   output fades out and back in over one model frame (32 ms for a model of
   32 ms frames), silent only at its middle. With 10 ms frames the host
   frames it spans keep about 75 %, 4 % and 75 % of their level, with
   20 ms frames about 40 % and 95 % (for a steady tone; the share depends
   on where the model frame falls).

   Floating point. The library leaves the floating-point mode (rounding,
   flush-to-zero, denormals-are-zero) as it finds it and computes in the
   host's. A model's state may decay through subnormal numbers: the demo
   model's does for about 0.4 s, starting some 2 s into digital silence.
   Some processors take many times longer on subnormal operands, so an
   audio thread usually runs with flush-to-zero and denormals-are-zero set
   (on x86 the FTZ and DAZ bits of MXCSR, set by _MM_SET_FLUSH_ZERO_MODE and
   _MM_SET_DENORMALS_ZERO_MODE); the demo model's output is the same with
   them set.

   Threads. The library serialises registration, session creation and the
   removal part of a close with one lock, but the frame calls and the
   look-up of the close calls read the session list without it, and every
   call reads the library's start-up state without it. So, among calls made
   at the same time from different threads:
     - Qel_SDK_GlobalInit and Qel_SDK_GlobalDestroy need every other thread
       out of the library.
     - Qel_SDK_SetModel may run with any call but those two.
     - Qel_NC_CreateSession and Qel_VAD_CreateSession may run with each
       other and with Qel_SDK_SetModel only.
     - Qel_NC_CloseSession and Qel_VAD_CloseSession may run with
       Qel_SDK_SetModel only: not with a frame call, a creator or another
       close.
     - The two frame calls may run with each other on different sessions and
       with Qel_SDK_SetModel. One session serves one thread at a time.
   So no session may be opened or closed while any other thread is inside a
   frame call, on whatever session: threads that each open, feed and close
   a session of their own break this rule. Keeping to it is the host's
   duty; the library does not detect a breach (a frame call during a
   creation, a close or a shut-down, a registration or creation during a
   shut-down, or two closes at once, can crash the host). Two shapes keep
   to it:
     - one thread makes every call but Qel_SDK_SetModel: start-up, opening,
       frames and closing of every session, shut-down; other threads may
       register models while the library is up;
     - the host holds a readers-writer lock of its own: shared around each
       frame call (each session still fed by one thread at a time),
       exclusive around each creation and each close; start-up and
       shut-down run with no other thread in the library.

   Paths. Paths use '/' on Linux and '\' on Windows. An absolute path (on
   Linux one that begins with '/', on Windows a drive and ":\", as in
   C:\models) is used as it is; any other path, the control file's WEIGHT
   path too, is taken from the root directory. */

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

/* Starts the library.
   rootDir: the folder that every relative path is taken from; a separator
   is appended when it lacks one. NULL or "" take relative paths from the
   process's current directory. The text is copied.
   Returns 0, or -3 when the library is already started ("DOUBLE
   INITIALIZATION WITHOUT DESTROYING" on standard error; the running
   instance, its models and sessions are kept: call Qel_SDK_GlobalDestroy
   first to start afresh). -2, -1 as above. */
int   QEL_CDECL Qel_SDK_GlobalInit(const char* rootDir);

/* Shuts the library down: closes every session and drops every model. Every
   session handle is dead afterwards. Qel_SDK_GlobalInit may be called again.
   Returns 0, or -3 when the library is not started. */
int   QEL_CDECL Qel_SDK_GlobalDestroy(void);

/* Registers the model described by a control file under a name.
   controlFilePath: the control file (taken from the root when relative); it
   names the weight file on its WEIGHT line and gives the model's settings.
   Both files are read now and the weight file is loaded once; a weight file
   whose base name was loaded before is shared, not read again.
   modelName: the name sessions use to ask for this model; not empty, not
   registered before. Both texts are copied.
   Writes to standard output a "WEIGHT <path>" line and one
   "ENVIRONMENT KEY-..." line per setting, and any warning; the files' text
   and the paths in them have their control characters escaped (Texts
   above).
   Returns
     0   registered;
     2   refused; nothing is registered, but for an empty name with a
         usable weight file: that model is kept under "" and can still be
         chosen by rate. Fix the files and call again. These refusals print
         no reason, so check the files and the name when one comes back
         without a text:
           - a name registered before;
           - a control file that cannot be opened (missing or unreadable);
           - a key without a value;
           - a control file without entries (comments and blank lines
             only);
           - a setting given twice (its second ENVIRONMENT line is the last
             text).
         The others print theirs. On standard error: a control or weight
         path that is not a regular file ("the control file <path> is not a
         regular file"), a control file over 1 MiB or 4096 entries, a weight
         file over 64 MiB or of more than 65536 records or list elements.
         On standard output: a NULL argument, a weight file that is missing
         or broken ("WARNING weight isn't loaded ..."), no usable WEIGHT
         line or an empty name ("Warning Weight name isn't included ...");
    -3   the library is not started;
    -2, -1 as above.
   A model's weights and settings are checked when a session is created on
   it, not here. */
int   QEL_CDECL Qel_SDK_SetModel(const char* controlFilePath, const char* modelName);

/* Opens a noise-cancelling session.
   inRate, outRate: the stream's rate and the rate of the cleaned output
   (the list above).
   frameDurationMs: 10, 20, 30 or 40; every frame of this session has this
   duration.
   modelName: a registered model, or NULL to let the library choose among
   the noise-cancelling models the one with the highest rate not above
   inRate (the first registered on a tie; the last registered when all lie
   above).
   Returns the session's handle, or NULL with the reason on standard error:
   a rate outside the list ("Unsupported Sampling rates!"), the library not
   started, no such model, a model the library refuses (unsupported version,
   metadata, framing, shapes, values or sizes: docs/models.md), or another
   duration. Building the session may print a model's setting warnings on
   standard output.
   The session's kind follows its model: a session opened by name on a
   voice-activity model is a voice-activity session (no frame call accepts
   it; close it with Qel_VAD_CloseSession). */
void* QEL_CDECL Qel_NC_CreateSession(int inRate, int outRate, int frameDurationMs, const char* modelName);

/* Opens a voice-activity session on sampleRate (the list above) with
   frames of frameDurationMs; modelName or NULL as for
   Qel_NC_CreateSession, choosing among voice-activity models. Its output
   length is 0 samples: no frame call accepts a voice-activity session, so it
   can only be opened and closed. On a voice-activity model, whichever
   creator opens the session, 20, 30 and 40 ms print "ERROR FRAMEDURATIONS"
   on standard output (without a flush) and are accepted; any duration but
   10, 20, 30 and 40 ms is refused as in Qel_NC_CreateSession, that line
   possibly printed first. Returns the handle or NULL, as
   Qel_NC_CreateSession.
   A session opened here by name on a noise model is a noise-cancelling
   session with an output length of 0: the frame calls take its frames
   with outCount 0 (out must still not be NULL; nothing is written), clean
   them and hand back nothing. Close it with Qel_NC_CloseSession. */
void* QEL_CDECL Qel_VAD_CreateSession(int sampleRate, int frameDurationMs, const char* modelName);

/* Closes a noise-cancelling session and frees it; the handle is dead
   afterwards.
   Returns
     0   closed;
     1   the session was closed by another thread in the meantime ("WARNING
         SESSION ISN'T FOUND" on standard output; only when the thread rules
         above are broken);
    -3   the library is not started, or the handle is NULL, unknown, already
         closed or of a voice-activity session ("Trying to close a
         non-existant session or session of incompatible type" on standard
         error); nothing is closed. A session opened by name on a
         voice-activity model needs Qel_VAD_CloseSession;
    -2, -1 as above. */
int   QEL_CDECL Qel_NC_CloseSession(void* session);

/* Closes a voice-activity session; results as Qel_NC_CloseSession, with the
   kinds swapped. */
int   QEL_CDECL Qel_VAD_CloseSession(void* session);

/* Cleans one frame of 16-bit samples.
   in: inCount samples at the session's stream rate; inCount must be
   frameDurationMs * inRate / 1000.
   out: receives outCount cleaned samples at the output rate; outCount must
   be frameDurationMs * outRate / 1000.
   Returns
     0   out holds the cleaned frame;
     1   a count is wrong or a buffer is NULL: the expected sizes are printed
         on standard error; the session is unchanged and out untouched, so
         the same frame can be passed again with the right sizes;
     2   the handle is NULL, unknown, closed or of a voice-activity session
         ("The Session pointer is wrong insert existing session pointer" on
         standard error): it takes no frames; open a noise-cancelling
         session;
    -3   the library is not started (or was shut down: every handle is
         dead);
    -2, -1 as above. */
int   QEL_CDECL Qel_NC_CleanAmbientNoiseInt16(void* session, const int16_t* in, int inCount, int16_t* out, int outCount);

/* Cleans one frame of float samples on the -1.0 .. 1.0 scale (see Sample
   scales above); counts and results as Qel_NC_CleanAmbientNoiseInt16. Both
   calls may be mixed on one session. */
int   QEL_CDECL Qel_NC_CleanAmbientNoiseFloat(void* session, const float* in, int inCount, float* out, int outCount);

#ifdef __cplusplus
}
#endif

#endif /* QEL_SDK_H */
