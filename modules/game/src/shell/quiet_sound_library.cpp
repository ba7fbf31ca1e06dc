#include "game/shell/quiet_sound_library.hpp"

#include <dlfcn.h>

namespace gam {

namespace {

// The shape of alsa-lib's error handler: file, line, function, error number, then a format and
// its arguments.
using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetErrorHandler = int (*)(ErrorHandler);

void say_nothing(const char*, int, const char*, int, const char*, ...) {}

} // namespace

void quiet_sound_library()
{
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!library)
        return;
    if (auto set = reinterpret_cast<SetErrorHandler>(dlsym(library, "snd_lib_error_set_handler")))
        set(say_nothing);
}

} // namespace gam
