// The program entry; built only into the executable "game".
#ifdef VORN_GAME_EXECUTABLE

#include <iostream>

#include "game/entry.hpp"
#ifdef VORN_PIN_GL_DRIVER
#include "gl_testing/driver_pin.hpp"
#endif

int main(int argc, char** argv)
{
#ifdef VORN_PIN_GL_DRIVER
    // Mesa's driver leaves when SDL quits; kept mapped, the leak checker names what it keeps and
    // the program's suppressions apply, so a sound run ends with status 0.
    return gam::run_program(argc, argv, std::cout, std::cerr, gl_testing::keep_gl_driver_mapped);
#else
    return gam::run_program(argc, argv, std::cout, std::cerr);
#endif
}

#endif
