#pragma once

// ALSA's library prints its own lines on standard error while SDL looks for a sound card
// ("ALSA lib confmisc.c:855:(parse_card) cannot find card '0'" and seven more on a machine
// without one); the program says what became of the sound itself.

namespace gam {

// Gives ALSA's library an error handler that prints nothing, when the library is there. Called
// before the run starts SDL's audio; the library then stays loaded for the rest of the process,
// so that SDL's own load of it finds the handler in place.
void quiet_sound_library();

} // namespace gam
