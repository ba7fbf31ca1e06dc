#pragma once
// The names V-Clip's own sources (the walk, the clipping, the queries) work with, in one place so
// that the three files read alike. Included by those sources only: it opens the names into the
// whole namespace.

#include "math/geometry/mesh.hpp"
#include "phx/coll/narrow/voronoi.hpp"

namespace phx::coll {

using namespace detail;
using geometry::Face;
using geometry::Feature;
using geometry::HalfEdge;
using geometry::Vertex;

} // namespace phx::coll
