// SDL2 and FluidSynth are opened when the first sound or song plays, not
// when the program starts: a module that never plays one costs neither
// their loading nor their memory, nor that of the sound servers' client
// libraries they bring. The functions the host calls are defined here and
// forward to the library, opened by its name (the runtime package's
// soname); while it cannot be opened they fail as the library would with
// no device.
#include <dlfcn.h>
#include <fluidsynth.h>

#include <SDL.h>

namespace pellamy {
namespace {

// The handle lives in a function-local static, so dlopen runs once, at the first call, and a
// second thread arriving meanwhile waits for that same attempt. A failure is kept as well: the
// null handle stays for the life of the process, and a library installed later is found only after
// a restart. Nothing here calls dlclose, so the addresses Symbol hands out stay valid.
void* Sdl() {
  // RTLD_NOW binds the library's undefined symbols while it is opened, so a broken installation
  // gives null here instead of ending the program at some later call. RTLD_LOCAL keeps its names
  // out of the global scope, where they would meet the forwarders of the same names defined below.
  static void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  return library;
}

// This handle is separate from the one Sdl() keeps, so when FluidSynth cannot be opened the SDL
// calls still go through, and the other way round.
void* FluidSynth() {
  static void* library = dlopen("libfluidsynth.so.3", RTLD_NOW | RTLD_LOCAL);
  return library;
}

// The null check matters: on Linux a null handle is RTLD_DEFAULT, with which dlsym searches the
// whole program and could return the forwarder defined below, which would then call itself without
// end. A function the opened library lacks gives null too, so its forwarder fails just as it does
// with no library.
void* Symbol(void* library, const char* name) {
  return library != nullptr ? dlsym(library, name) : nullptr;
}

}  // namespace
}  // namespace pellamy

// Each use defines one C function outside the namespace, under the name and signature the
// library's header declares; decltype(&name) takes the pointer type from that declaration. The
// address is looked up at the function's first call and kept in its own static, a null result
// included. params and args come in parentheses so that their commas do not split the macro's
// arguments. SDL_AudioStreamFlush, for example, returns -1 without the library and real(stream)
// with it.
#define PELLAMY_FORWARD(library, result, name, params, args, failed)                   \
  extern "C" result name params {                                                      \
    static const auto real =                                                           \
        reinterpret_cast<decltype(&name)>(pellamy::Symbol(pellamy::library(), #name)); \
    if (real == nullptr) return failed;                                                \
    return real args;                                                                  \
  }

// The last argument is what the caller gets when there is no function to forward to: -1 or
// FLUID_FAILED for a status, 0 for a device id or a count, null for a pointer. It is left empty
// for void functions, where the macro then yields a plain return.
PELLAMY_FORWARD(Sdl, int, SDL_InitSubSystem, (Uint32 flags), (flags), -1)
PELLAMY_FORWARD(Sdl, void, SDL_QuitSubSystem, (Uint32 flags), (flags), )
PELLAMY_FORWARD(Sdl, void, SDL_LogSetOutputFunction,
                (SDL_LogOutputFunction callback, void* userdata), (callback, userdata), )
PELLAMY_FORWARD(Sdl, SDL_AudioDeviceID, SDL_OpenAudioDevice,
                (const char* device, int iscapture, const SDL_AudioSpec* desired,
                 SDL_AudioSpec* obtained, int allowed_changes),
                (device, iscapture, desired, obtained, allowed_changes), 0)
PELLAMY_FORWARD(Sdl, void, SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on),
                (dev, pause_on), )
PELLAMY_FORWARD(Sdl, void, SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev), )
PELLAMY_FORWARD(Sdl, SDL_AudioStatus, SDL_GetAudioDeviceStatus, (SDL_AudioDeviceID dev), (dev),
                SDL_AUDIO_STOPPED)
PELLAMY_FORWARD(Sdl, void, SDL_LockAudioDevice, (SDL_AudioDeviceID dev), (dev), )
PELLAMY_FORWARD(Sdl, void, SDL_UnlockAudioDevice, (SDL_AudioDeviceID dev), (dev), )
PELLAMY_FORWARD(Sdl, SDL_AudioStream*, SDL_NewAudioStream,
                (const SDL_AudioFormat src_format, const Uint8 src_channels, const int src_rate,
                 const SDL_AudioFormat dst_format, const Uint8 dst_channels, const int dst_rate),
                (src_format, src_channels, src_rate, dst_format, dst_channels, dst_rate), nullptr)
PELLAMY_FORWARD(Sdl, int, SDL_AudioStreamPut, (SDL_AudioStream * stream, const void* buf, int len),
                (stream, buf, len), -1)
PELLAMY_FORWARD(Sdl, int, SDL_AudioStreamGet, (SDL_AudioStream * stream, void* buf, int len),
                (stream, buf, len), -1)
PELLAMY_FORWARD(Sdl, int, SDL_AudioStreamAvailable, (SDL_AudioStream * stream), (stream), 0)
PELLAMY_FORWARD(Sdl, int, SDL_AudioStreamFlush, (SDL_AudioStream * stream), (stream), -1)
PELLAMY_FORWARD(Sdl, void, SDL_FreeAudioStream, (SDL_AudioStream * stream), (stream), )

PELLAMY_FORWARD(FluidSynth, fluid_log_function_t, fluid_set_log_function,
                (int level, fluid_log_function_t fun, void* data), (level, fun, data), nullptr)
PELLAMY_FORWARD(FluidSynth, fluid_settings_t*, new_fluid_settings, (void), (), nullptr)
PELLAMY_FORWARD(FluidSynth, void, delete_fluid_settings, (fluid_settings_t * settings),
                (settings), )
PELLAMY_FORWARD(FluidSynth, int, fluid_settings_setnum,
                (fluid_settings_t * settings, const char* name, double val), (settings, name, val),
                FLUID_FAILED)
PELLAMY_FORWARD(FluidSynth, fluid_synth_t*, new_fluid_synth, (fluid_settings_t * settings),
                (settings), nullptr)
PELLAMY_FORWARD(FluidSynth, void, delete_fluid_synth, (fluid_synth_t * synth), (synth), )
PELLAMY_FORWARD(FluidSynth, int, fluid_synth_sfload,
                (fluid_synth_t * synth, const char* filename, int reset_presets),
                (synth, filename, reset_presets), FLUID_FAILED)
PELLAMY_FORWARD(FluidSynth, int, fluid_synth_all_notes_off, (fluid_synth_t * synth, int chan),
                (synth, chan), FLUID_FAILED)
PELLAMY_FORWARD(FluidSynth, int, fluid_synth_all_sounds_off, (fluid_synth_t * synth, int chan),
                (synth, chan), FLUID_FAILED)
PELLAMY_FORWARD(FluidSynth, int, fluid_synth_cc,
                (fluid_synth_t * synth, int chan, int ctrl, int val), (synth, chan, ctrl, val),
                FLUID_FAILED)
PELLAMY_FORWARD(FluidSynth, int, fluid_synth_channel_pressure,
                (fluid_synth_t * synth, int chan, int val), (synth, chan, val), FLUID_FAILED)
PELLAMY_FORWARD(FluidSynth, int, fluid_synth_get_active_voice_count, (fluid_synth_t * synth),
                (synth), 0)
PELLAMY_FORWARD(FluidSynth, int, fluid_synth_key_pressure,
                (fluid_synth_t * synth, int chan, int key, int val), (synth, chan, key, val),
                FLUID_FAILED)
PELLAMY_FORWARD(FluidSynth, int, fluid_synth_noteoff, (fluid_synth_t * synth, int chan, int key),
                (synth, chan, key), FLUID_FAILED)
PELLAMY_FORWARD(FluidSynth, int, fluid_synth_noteon,
                (fluid_synth_t * synth, int chan, int key, int vel), (synth, chan, key, vel),
                FLUID_FAILED)
PELLAMY_FORWARD(FluidSynth, int, fluid_synth_pitch_bend, (fluid_synth_t * synth, int chan, int val),
                (synth, chan, val), FLUID_FAILED)
PELLAMY_FORWARD(FluidSynth, int, fluid_synth_program_change,
                (fluid_synth_t * synth, int chan, int program), (synth, chan, program),
                FLUID_FAILED)
PELLAMY_FORWARD(FluidSynth, int, fluid_synth_sysex,
                (fluid_synth_t * synth, const char* data, int len, char* response,
                 int* response_len, int* handled, int dryrun),
                (synth, data, len, response, response_len, handled, dryrun), FLUID_FAILED)
PELLAMY_FORWARD(FluidSynth, int, fluid_synth_system_reset, (fluid_synth_t * synth), (synth),
                FLUID_FAILED)
PELLAMY_FORWARD(FluidSynth, int, fluid_synth_write_float,
                (fluid_synth_t * synth, int len, void* lout, int loff, int lincr, void* rout,
                 int roff, int rincr),
                (synth, len, lout, loff, lincr, rout, roff, rincr), FLUID_FAILED)
