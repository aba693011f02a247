// The frame's rule for installing fonts: used ids, then the applied ones; only a
// change of the wanted list installs them again.
#include "app/frame_fonts.h"

#include <gtest/gtest.h>

#include "model/workbook.h"

TEST(FrameFonts, RebuildRule) {
    Workbook wb;
    std::vector<uint16_t> used;
    wb.used_font_ids = {7};
    wb.installed_font_ids = {0, 7};
    frame_used_font_ids(wb, used);
    EXPECT_EQ(used, (std::vector<uint16_t>{7, 0}));
    take_font_change({9, 9, 9});  // whatever was installed before
    EXPECT_TRUE(take_font_change(used));
    EXPECT_FALSE(take_font_change(used)) << "the same list on the next frame";
    EXPECT_TRUE(take_font_change({0, 1, 7, 2}));
}

