// frame_timing.h: the frame meter's state in each workbook.
#pragma once
#include <cstdint>

// The last at most 120 processing times of the per-workbook frame, oldest
// first, in a fixed ring: an accounted frame never allocates.
inline constexpr uint32_t FRAME_RING_CAPACITY = 120;

struct FrameTimeRing {
    float values[FRAME_RING_CAPACITY] = {};
    uint32_t start = 0, count = 0;
};

struct FrameTiming {
    bool meter_on = false;            // the View tab's "Meter", forced on by QX_FPS
    float wall_avg_ms = 0;            // exponential average of the frame-to-frame time
    float processing_avg_ms = 0;      // exponential average of the frame's own work
    FrameTimeRing ring;
};
