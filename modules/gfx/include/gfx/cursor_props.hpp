#pragma once

// The pen of a text layout, in metres in the text's plane: where the next glyph starts, where
// the last one started, and the current line (lines run towards negative y).

namespace gfx {

struct CursorProps {
    float cursorX = 0.0f;
    float prevCursorX = 0.0f;
    float cursorY = 0.0f;
};

} // namespace gfx
