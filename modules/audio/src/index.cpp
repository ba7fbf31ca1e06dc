// Boot and shutdown of the audio module and its index.

#include "audio/index.hpp"

#include <optional>
#include <string>

#include "audio/audio_system.hpp"
#include "audio/propagation/sound_propagation_system.hpp"
#include "com/folder.hpp"
#include "utils/assumptions.hpp"

namespace audio {

namespace {

// Rebuilt by every boot and dropped by every shutdown.
std::optional<Index> the_index;
// Read when opening a device fails, so a change has effect only if made before boot.
bool required_playback = true;

} // namespace

// Looks up plain pointers and owns nothing. The first assumption also covers a null root or a
// missing folder, since both leave audio_system null; that is why folder can be used unchecked
// afterwards.
Index::Index(com::Folder* root)
{
    folder = root ? root->find<com::Folder>("audio") : nullptr;
    audio_system = folder ? folder->find<AudioSystem>(AudioSystem::default_name) : nullptr;
    ASSUMPTION(audio_system != nullptr);
    sound_propagation_system = folder->find<SoundPropagationSystem>(SoundPropagationSystem::default_name);
    ASSUMPTION(sound_propagation_system != nullptr);
}

Index& Index::instance()
{
    // Built on demand from the global root when boot has not filled it, for instance while boot is
    // still adding the systems.
    if (!the_index)
        the_index.emplace(com::root());
    return *the_index;
}

void set_playback_required(bool required) { required_playback = required; }
bool playback_required() { return required_playback; }

void boot(com::Folder* root)
{
    the_index.reset();
    auto* folder = root->push_back<com::Folder>(std::string("audio"));
    folder->push_back<AudioSystem>();
    folder->push_back<SoundPropagationSystem>();
    // Comes last because the index requires both systems to be present.
    the_index.emplace(root);
}

void shutdown(com::Folder* root)
{
    // The index goes first so that its pointers do not outlive the systems erased below.
    the_index.reset();
    if (root && root->find<com::Folder>("audio"))
        root->erase("audio");
}

AudioSystem* audio_system() { return Index::instance().audio_system; }
SoundPropagationSystem* sound_propagation_system() { return Index::instance().sound_propagation_system; }

} // namespace audio
