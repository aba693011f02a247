// frame_meter.h: the frame meter's arithmetic and texts; the overlay draws them.
//
// Index:
//   fps_overlay_from_env, env_fps_overlay   QX_FPS, read once per process
//   frame_meter_wall, frame_meter_account   the two averages and the ring
//   ring_at, ring_max
//   FrameMeterGraph, frame_meter_graph      scale, budget line, polyline points
//   frame_meter_labels
#pragma once
#include <optional>
#include <string>

#include "model/frame_timing.h"

inline constexpr float FRAME_BUDGET_MS = 16.7f;  // one frame at 60 Hz
inline constexpr float FRAME_GRAPH_WIDTH = 168, FRAME_GRAPH_HEIGHT = 30;
inline constexpr uint32_t FRAME_METER_COLOUR = 0x6E56CF;   // labels of the work and the polyline, RGB
inline constexpr uint32_t FRAME_BUDGET_COLOUR = 0x6E6E6E;  // the budget line, RGB

// Set with any valid-Unicode value, the empty one included.
bool fps_overlay_from_env(const std::optional<std::string>& qx_fps);
// The same for this process's QX_FPS, computed on the first call.
bool env_fps_overlay();

// Step 14: the wall-time average after a frame-to-frame time of dt seconds;
// returns the frames per second (0 while the average is not positive).
float frame_meter_wall(FrameTiming& t, float dt_seconds);
// Step 34: with the meter on, the frame's processing time into the average and
// the ring; with it off, the average zeroed and the ring emptied.
void frame_meter_account(FrameTiming& t, float processing_ms);

float ring_at(const FrameTimeRing& ring, uint32_t i);  // 0 is the oldest
float ring_max(const FrameTimeRing& ring);              // 0 when empty

struct FrameMeterGraph {
    float scale = 0;          // max(largest ring value, 16.7) x 1.15
    float budget_y = 0;       // from the top of the graph
    uint32_t point_count = 0;  // 0 with fewer than two values
    float x[FRAME_RING_CAPACITY] = {}, y[FRAME_RING_CAPACITY] = {};  // from the graph's top-left
};
void frame_meter_graph(const FrameTiming& t, float width, float height, FrameMeterGraph& out);

// "{:5.1} fps · {:.2} ms wall" and "{:.2} ms cpu · max {:.2}", into fixed buffers.
void frame_meter_labels(const FrameTiming& t, float fps, char (&wall)[64], char (&cpu)[64]);
