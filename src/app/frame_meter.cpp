/*
 * Smooths frame times into running averages, keeps recent processing times in a ring, and turns
 * both into graph points and label texts. The state lives in the caller's FrameTiming, and the
 * graph and labels read what the accounting step stored.
 */
#include "app/frame_meter.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/environment.h"

bool fps_overlay_from_env(const std::optional<std::string>& qx_fps) { return qx_fps.has_value(); }

bool env_fps_overlay() {
    static std::once_flag once;
    static bool on = false;
    std::call_once(once, [] { on = fps_overlay_from_env(env_text("QX_FPS")); });
    return on;
}

float frame_meter_wall(FrameTiming& t, float dt_seconds) {
    float dt = dt_seconds * 1000.0f;
    // The first sample seeds the average; later ones move it a tenth of the way. An average of 16
    // ms and a new 26 ms frame give 17 ms, about 58.8 fps.
    if (t.wall_avg_ms <= 0)
        t.wall_avg_ms = dt;
    else
        t.wall_avg_ms += (dt - t.wall_avg_ms) * 0.1f;
    return t.wall_avg_ms > 0 ? 1000.0f / t.wall_avg_ms : 0.0f;
}

void frame_meter_account(FrameTiming& t, float processing_ms) {
    FrameTimeRing& ring = t.ring;
    if (!t.meter_on) {
        if (ring.count > 0) {
            t.processing_avg_ms = 0;
            ring.start = ring.count = 0;
        }
        return;
    }
    if (t.processing_avg_ms <= 0)
        t.processing_avg_ms = processing_ms;
    else
        t.processing_avg_ms += (processing_ms - t.processing_avg_ms) * 0.1f;
    if (ring.count < FRAME_RING_CAPACITY) {
        ring.values[(ring.start + ring.count) % FRAME_RING_CAPACITY] = processing_ms;
        ring.count++;
    } else {
        // The oldest goes; 120 stay.
        ring.values[ring.start] = processing_ms;
        // The overwritten slot now holds the newest value, so start moves on to the next oldest.
        ring.start = (ring.start + 1) % FRAME_RING_CAPACITY;
    }
}

float ring_at(const FrameTimeRing& ring, uint32_t i) {
    return ring.values[(ring.start + i) % FRAME_RING_CAPACITY];
}

float ring_max(const FrameTimeRing& ring) {
    float m = 0;
    for (uint32_t i = 0; i < ring.count; i++) m = std::max(m, ring_at(ring, i));
    return m;
}

void frame_meter_graph(const FrameTiming& t, float width, float height, FrameMeterGraph& out) {
    const FrameTimeRing& ring = t.ring;
    // With a largest value of 10 ms the budget sets the scale: 16.7 x 1.15 = 19.205. At height 30
    // the budget line then lies about 3.9 from the top.
    out.scale = std::max(ring_max(ring), FRAME_BUDGET_MS) * 1.15f;
    out.budget_y = height - std::min(FRAME_BUDGET_MS / out.scale, 1.0f) * height;
    // Two points are the minimum because the x step divides by count - 1.
    out.point_count = ring.count >= 2 ? ring.count : 0;
    for (uint32_t i = 0; i < out.point_count; i++) {
        out.x[i] = (float)i * width / (float)(ring.count - 1);
        out.y[i] = height - std::clamp(ring_at(ring, i) / out.scale, 0.0f, 1.0f) * height;
    }
}

void frame_meter_labels(const FrameTiming& t, float fps, char (&wall)[64], char (&cpu)[64]) {
    std::snprintf(wall, sizeof wall, "%5.1f fps \xC2\xB7 %.2f ms wall", (double)fps, (double)t.wall_avg_ms);
    std::snprintf(cpu, sizeof cpu, "%.2f ms cpu \xC2\xB7 max %.2f", (double)t.processing_avg_ms,
                  (double)ring_max(t.ring));
}
