// SPDX-License-Identifier: GPL-3.0-or-later
// The picture's place in the window: the 4:3 fit of full screen, whole multiples centred in
// an area less its margins, the fit when whole multiples are off or do not fit, and the View
// menu's sizes.
#include "host/view.h"

#include <gtest/gtest.h>

namespace {

// The rectangle is changed in place, and the side that is too long is cut equally at both ends.
// 1920 x 1080 keeps its height: 1080 * 4 / 3 = 1440, leaving 240 on each side. 1280 x 1024 keeps
// its width: 1280 * 3 / 4 = 960, leaving 32 above and below. An empty rectangle stays empty.
TEST(ScreenRect, FullScreenFitsACentredFourToThreeRectangle) {
    struct Case {
        ScreenRect in, out;
    } cases[] = {
        {{0, 0, 1920, 1080}, {240, 0, 1680, 1080}},
        {{0, 0, 1280, 1024}, {0, 32, 1280, 992}},
        {{0, 0, 1024, 768}, {0, 0, 1024, 768}},   // exactly 4:3 stays
        {{10, 20, 410, 320}, {10, 20, 410, 320}}, // 400 x 300 elsewhere on the screen
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ScreenRect r = c.in;
        screen_rect_recalc(r);
        EXPECT_EQ(r.left, c.out.left) << c.in.right << "x" << c.in.bottom;
        EXPECT_EQ(r.top, c.out.top) << c.in.right << "x" << c.in.bottom;
        EXPECT_EQ(r.right, c.out.right) << c.in.right << "x" << c.in.bottom;
        EXPECT_EQ(r.bottom, c.out.bottom) << c.in.right << "x" << c.in.bottom;
    }
}

// The margin comes off every side first. For 1000 x 750 that leaves 992 x 742, where 384 x 288
// goes in twice, so x is 4 + (992 - 768) / 2 = 116. Fitted, the width is 742 * 4 / 3 = 989 and x
// is 5.5, rounded up to 6. When not even one multiple fits, the integer setting gives way to the
// fit, and an empty area or bitmap gives a size of 0 at the margin.
TEST(ViewPlace, WholeMultiplesCentredOrTheFourToThreeFit) {
    struct Case {
        const char* what;
        int area_w, area_h, canvas_w, canvas_h, margin;
        bool integer;
        PictureRect want;
    } cases[] = {
        {"1x area: at (4, 4) at its own size", 392, 296, 384, 288, 4, true, {4, 4, 384, 288}},
        {"1x area fitted: the same", 392, 296, 384, 288, 4, false, {4, 4, 384, 288}},
        {"room for 2x but not 3x", 1000, 750, 384, 288, 4, true, {116, 87, 768, 576}},
        {"the same fitted: 4:3, centred across", 1000, 750, 384, 288, 4, false, {6, 4, 989, 742}},
        {"3x area", 1160, 872, 384, 288, 4, true, {4, 4, 1152, 864}},
        {"the giant bitmap keeps its own multiples", 1160, 872, 768, 576, 4, true,
         {196, 148, 768, 576}},
        {"full screen 1280 x 1024: 3x", 1280, 1024, 384, 288, 0, true, {64, 80, 1152, 864}},
        {"full screen fitted", 1280, 1024, 384, 288, 0, false, {0, 32, 1280, 960}},
        {"full screen 1920 x 1080: 3x", 1920, 1080, 384, 288, 0, true, {384, 108, 1152, 864}},
        {"smaller than the bitmap: fitted", 300, 200, 384, 288, 0, true, {17, 0, 267, 200}},
        {"no area", 8, 8, 384, 288, 4, true, {4, 4, 0, 0}},
        {"no bitmap", 392, 296, 0, 0, 4, true, {4, 4, 0, 0}},
    };
    for (const Case& c : cases) {
        PictureRect r = view_place(c.area_w, c.area_h, c.canvas_w, c.canvas_h, c.margin, c.integer);
        EXPECT_EQ(r.x, c.want.x) << c.what;
        EXPECT_EQ(r.y, c.want.y) << c.what;
        EXPECT_EQ(r.width, c.want.width) << c.what;
        EXPECT_EQ(r.height, c.want.height) << c.what;
    }
}

TEST(ViewPlace, TheViewSizesAreWholeMultiplesOfThePictureWithMargins) {
    for (int n = 1; n <= VIEW_MAX_SCALE; ++n) {
        EXPECT_EQ(view_area_width(n), 384 * n + 8);
        EXPECT_EQ(view_area_height(n), 288 * n + 8);
        // The scale must come back from the exact area size, so the three functions have to agree
        // on the margins.
        EXPECT_EQ(view_scale_of_area(384 * n + 8, 288 * n + 8), n);
        PictureRect r = view_place(view_area_width(n), view_area_height(n), 384, 288, VIEW_MARGIN, true);
        EXPECT_EQ(r.x, VIEW_MARGIN);
        EXPECT_EQ(r.width, 384 * n);
    }
    // Only an exact match counts as a View size; 0 means none. 392 x 297 is just one line higher
    // than 1x.
    EXPECT_EQ(view_scale_of_area(1000, 800), 0);
    EXPECT_EQ(view_scale_of_area(392, 297), 0);
}

// The largest size whose window fits the work area: the picture area plus menu bar (25),
// message bar (47), status bar (24) and a title bar (40) in height.
TEST(ViewFit, TheLargestSizeWhoseWindowFitsTheWorkArea) {
    // The extra height is 136, so 3x needs 872 + 136 = 1008 lines and 4x needs 1160 + 136 = 1296.
    // The extra width comes on top of the 8 pixels of margin already in the picture area, which
    // makes 3x 1168 wide.
    const int extra_h = 25 + 47 + 24 + 40, extra_w = 8;
    struct Case {
        const char* what;
        int work_w, work_h, max_scale, want;
    } cases[] = {
        {"1280 x 1024: 3x (1008 high)", 1280, 1024, 3, 3},
        {"1280 x 1024, up to 4x: still 3x", 1280, 1024, 4, 3},
        {"2560 x 1440: 4x", 2560, 1440, 4, 4},
        {"2560 x 1440, first start: 3x", 2560, 1440, 3, 3},
        {"1920 x 1080 less a panel: 3x", 1920, 1040, 4, 3},
        {"1366 x 768 less a panel: 2x", 1366, 740, 4, 2},
        {"1024 x 600: 1x", 1024, 600, 4, 1},
        {"smaller than 1x: 1x all the same", 300, 200, 4, 1},
        {"wide but low: the height decides", 4000, 800, 4, 2},
        {"high but narrow: the width decides", 1100, 2000, 4, 2},
    };
    for (const Case& c : cases) {
        const ViewFit fit{c.work_w, c.work_h, extra_w, extra_h};
        // The result never goes below 1, even when 1x does not fit, nor above max_scale, which is
        // why 2560 x 1440 gives 3 or 4 depending on the limit.
        EXPECT_EQ(view_fit_scale(fit, c.max_scale), c.want) << c.what;
    }
    const ViewFit fit{1280, 1024, extra_w, extra_h};
    EXPECT_TRUE(view_area_fits(fit, 1160, 872));
    // The limits are inclusive: 1280 - 8 = 1272 across and 1024 - 136 = 888 down still fit. Each
    // of the next two checks goes one pixel over in one direction while the other has plenty of
    // room.
    EXPECT_TRUE(view_area_fits(fit, 1272, 1024 - extra_h)) << "to the last pixel";
    EXPECT_FALSE(view_area_fits(fit, 1273, 100));
    EXPECT_FALSE(view_area_fits(fit, 100, 1024 - extra_h + 1));
}

} // namespace
