#pragma once

// The audio module: its boot and shutdown over the root folder, and its index.

namespace com {
class Folder;
}

namespace audio {

class AudioSystem;
class SoundPropagationSystem;

struct Index {
    // Looks both systems up below "audio"; each must be there.
    explicit Index(com::Folder* root);

    com::Folder* folder = nullptr;
    AudioSystem* audio_system = nullptr;
    SoundPropagationSystem* sound_propagation_system = nullptr;

    // Built by the boot (or on first use after it) and cleared by the shutdown, so that a
    // second boot in one process never reads the first one's items.
    static Index& instance();
};

// Creates "audio" with the audio system (which opens the device) and the propagation system.
void boot(com::Folder* root);

// Whether a boot that can open no playback device fails (the default: "Error: No audio playback
// device could be opened: " and SDL's reason) or goes on without sound after one warning line;
// a program that needs no sound (a benchmark) says so before it boots.
void set_playback_required(bool required);
bool playback_required();
void shutdown(com::Folder* root);

AudioSystem* audio_system();
SoundPropagationSystem* sound_propagation_system();

} // namespace audio
