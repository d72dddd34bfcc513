#pragma once

#include <cstdint>

// The mouse interaction in progress on the canvas, and so the tool that follows it. Values
// are fixed.
enum class DragMode : std::int32_t {
    None = 0,
    Pan = 1,
    MoveAll = 2,
    Create = 3,
    Resize = 4,
    Move = 5,
    PlacePoints = 6,
    CreateLine = 7,
    Rotate = 8,
};
