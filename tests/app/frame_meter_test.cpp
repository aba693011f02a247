// The frame meter's arithmetic: averages, the ring of 120, the graph's scale
// and budget line, the labels, and QX_FPS.
#include <gtest/gtest.h>

#include <cstring>

#include "app/frame_meter.h"

// The largest sample sets the scale with 15 % headroom: 50 x 1.15 = 57.5. y grows downwards, so
// the budget line lies at 30 - 8.71 = 21.29.
TEST(FrameMeter, ScaleAndBudgetLineOfASlowFrame) {
    FrameTiming t;
    t.meter_on = true;
    frame_meter_account(t, 50.0f);
    FrameMeterGraph g;
    frame_meter_graph(t, 168, 30, g);
    EXPECT_FLOAT_EQ(g.scale, 57.5f);
    EXPECT_FLOAT_EQ(g.budget_y, 30 - 16.7f / 57.5f * 30) << "16.7 / 57.5 of the height from the bottom";
    EXPECT_EQ(g.point_count, 0u) << "one value draws no polyline";
    // Fast frames: the budget keeps the scale at 16.7 x 1.15.
    FrameTiming fast;
    fast.meter_on = true;
    for (float ms : {2.0f, 4.0f, 3.0f}) frame_meter_account(fast, ms);
    // g still holds the slow frame's graph, so these checks also show that the call replaces its
    // scale and point count.
    frame_meter_graph(fast, 168, 30, g);
    EXPECT_FLOAT_EQ(g.scale, 16.7f * 1.15f);
    ASSERT_EQ(g.point_count, 3u);
    EXPECT_FLOAT_EQ(g.x[0], 0);
    // The points spread evenly over the full width: 168 / (3 - 1) = 84 between neighbours.
    EXPECT_FLOAT_EQ(g.x[1], 84);
    EXPECT_FLOAT_EQ(g.x[2], 168);
    EXPECT_FLOAT_EQ(g.y[1], 30 - 4.0f / g.scale * 30);
}

TEST(FrameMeter, RingKeepsTheLast120) {
    FrameTiming t;
    t.meter_on = true;
    // 200 samples into 120 places push out 0 to 79, leaving 80 to 199.
    for (int i = 0; i < 200; i++) frame_meter_account(t, (float)i);
    ASSERT_EQ(t.ring.count, 120u);
    EXPECT_EQ(ring_at(t.ring, 0), 80.0f) << "oldest first";
    EXPECT_EQ(ring_at(t.ring, 119), 199.0f);
    EXPECT_EQ(ring_max(t.ring), 199.0f);
}

TEST(FrameMeter, Averages) {
    FrameTiming t;
    t.meter_on = true;
    EXPECT_EQ(frame_meter_wall(t, 0.0f), 0.0f) << "a wall time of 0 keeps the fps at 0";
    EXPECT_EQ(frame_meter_wall(t, 0.0f), 0.0f);
    EXPECT_NEAR(frame_meter_wall(t, 0.020f), 50.0f, 1e-3) << "the first positive time becomes the average";
    // Wall times go in as seconds while the average is held in milliseconds, so this one counts as
    // 30.
    frame_meter_wall(t, 0.030f);
    EXPECT_NEAR(t.wall_avg_ms, 21.0f, 1e-4);  // 20 + (30 - 20) x 0.1
    frame_meter_account(t, 4.0f);
    frame_meter_account(t, 14.0f);
    // The first sample becomes the average, the second moves it by a tenth: 4 + (14 - 4) x 0.1 =
    // 5.
    EXPECT_NEAR(t.processing_avg_ms, 5.0f, 1e-5);
    // Off: the ring empties and the processing average restarts; the wall average stays.
    t.meter_on = false;
    frame_meter_account(t, 9.0f);
    EXPECT_EQ(t.ring.count, 0u);
    EXPECT_EQ(t.processing_avg_ms, 0.0f);
    EXPECT_NEAR(t.wall_avg_ms, 21.0f, 1e-4);
    t.meter_on = true;
    frame_meter_account(t, 9.0f);
    // 9 is taken whole as a first sample; an average carried over from before would give 5 + (9 -
    // 5) x 0.1 = 5.4.
    EXPECT_EQ(t.processing_avg_ms, 9.0f);
}

TEST(FrameMeter, LabelsAndTheVariable) {
    FrameTiming t;
    t.wall_avg_ms = 16.666f;
    t.meter_on = true;
    // With a single sample the average and the maximum agree, so both print as 1.23.
    frame_meter_account(t, 1.234f);
    char wall[64], cpu[64];
    frame_meter_labels(t, 60.0f, wall, cpu);
    EXPECT_STREQ(wall, " 60.0 fps \xC2\xB7 16.67 ms wall");
    EXPECT_STREQ(cpu, "1.23 ms cpu \xC2\xB7 max 1.23");
    // Being set is what counts, not the value: even "0" turns the overlay on.
    EXPECT_TRUE(fps_overlay_from_env(std::string("")));
    EXPECT_TRUE(fps_overlay_from_env(std::string("0")));
    EXPECT_FALSE(fps_overlay_from_env(std::nullopt));
}
