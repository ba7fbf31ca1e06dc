// The program entry; built only into the executable "game".
#ifdef VORN_GAME_EXECUTABLE

#include <iostream>

#include "game/entry.hpp"

int main(int argc, char** argv) { return gam::run_program(argc, argv, std::cout, std::cerr); }

#endif
