#pragma once
// The build stages live in nav/stages/; the voxel sources still include the heightfield from
// here, and drop this header once they name the new path.
#include "nav/stages/heightfield.hpp"
