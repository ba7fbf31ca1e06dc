/*
 * Takes one pending OpenGL error, which clears it, and requires that there was none.
 */
#include "osi/gl.hpp"

#include "utils/assumptions.hpp"

namespace osi {

void check_gl_error()
{
    const GLenum error = glGetError();
    INVARIANT(error == GL_NO_ERROR);
}

} // namespace osi
