// Display geometry: scales and size hints of the usual modes, centring and cropping in
// the window, panning after the pointer, border bands, free scale, the conversions
// between widget and guest points, and the display-mode choice.
#include <gtest/gtest.h>

#include <string>

#include "winUI/DisplayGeometry.h"

namespace {

// A display of width x height with a border of 8 pixels and 4 lines around it, inside
// a frame 16 pixels and 8 lines larger still.
GuestGeometry Mode(uint32_t width, uint32_t height)
{
    // Everything is counted from the frame's corner, so the display starts at 16, 8 and not at 0,
    // 0. Mode(320, 256) gives a display of 16 to 336, a border window of 8 to 344 and a frame 352
    // wide and 272 high.
    GuestGeometry g;
    g.border_start = 8;
    g.border_first_line = 4;
    g.display_start = 16;
    g.display_first_line = 8;
    g.display_end = g.display_start + width;
    g.display_end_line = g.display_first_line + height;
    g.border_end = g.display_end + 8;
    g.border_end_line = g.display_end_line + 4;
    g.display_width = width;
    g.display_height = height;
    g.frame_width = g.border_end + 8;
    g.frame_height = g.border_end_line + 4;
    return g;
}

// Runs the three steps in the order the tests rely on: scales first, then the geometry derived
// from them, then the placement in the window. The guest geometry is passed by reference because
// the layout may correct its border ends in place.
DisplayGeometry Laid(GuestGeometry& g, uint32_t border, uint32_t free_scale, DisplayRect window,
                     uint32_t* hint = nullptr)
{
    DisplayGeometry geometry;
    geometry.ChooseScales(g, free_scale, border);
    const uint32_t h = geometry.RecomputeGeometry(g, border);
    if (hint != nullptr)
        *hint = h;
    geometry.WindowMoved(window, g);
    return geometry;
}

}  // namespace

// The narrow and low modes are doubled along the short axis only: 640x256 keeps its width and
// doubles its lines, giving 640x512, while 320x256 is doubled both ways.
TEST(DisplayGeometry, ScalesAndSizeHintsOfTheUsualModes)
{
    struct Row {
        uint32_t width, height, border;
        uint32_t h, v;
        int32_t picture_width, picture_height;
        uint32_t hint_width, hint_height;
    } rows[] = {
        {320, 256, 0, 2, 2, 640, 512, 640, 512},
        {640, 256, 0, 1, 2, 640, 512, 640, 512},
        {640, 480, 0, 1, 1, 640, 480, 640, 480},
        {800, 600, 0, 1, 1, 800, 600, 800, 600},
        // With the border on the picture takes in the border window.
        {320, 256, 1, 2, 2, 672, 528, 672, 528},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height) + " border " +
                     std::to_string(row.border));
        GuestGeometry g = Mode(row.width, row.height);
        uint32_t hint = 0;
        DisplayGeometry geometry = Laid(g, row.border, 0, {0, 0, 1000, 1000}, &hint);
        EXPECT_EQ(geometry.h_scale, row.h);
        EXPECT_EQ(geometry.v_scale, row.v);
        EXPECT_EQ(geometry.picture.Width(), row.picture_width);
        EXPECT_EQ(geometry.picture.Height(), row.picture_height);
        // The hint packs the picture size into one word, width in the low 16 bits and height in
        // the high 16.
        EXPECT_EQ(hint & 0xFFFF, row.hint_width);
        EXPECT_EQ(hint >> 16, row.hint_height);
        // The buffer covers the whole frame, not just the visible picture: 320x256 at 2x2 needs
        // 352 * 2 = 704 by 272 * 2 = 544.
        EXPECT_EQ(geometry.buffer_width, static_cast<int32_t>(g.frame_width * row.h));
        EXPECT_EQ(geometry.buffer_height, static_cast<int32_t>(g.frame_height * row.v));
        // The origin is the scaled corner of whichever window is shown. For 320x256 it is 32, 16
        // without the border and 16, 8 with it.
        EXPECT_EQ(geometry.origin_x, static_cast<int32_t>((row.border ? g.border_start : g.display_start) * row.h));
        EXPECT_EQ(geometry.origin_y,
                  static_cast<int32_t>((row.border ? g.border_first_line : g.display_first_line) * row.v));
    }
}

TEST(DisplayGeometry, ALargerPictureIsCroppedAroundItsCentreAndPansToThePointer)
{
    GuestGeometry g = Mode(800, 600);
    // This pointer lies well inside the centred view, so the first layout shows plain centring
    // with no panning.
    g.pointer_x = 300;
    g.pointer_line = 300;
    g.pointer_height = 32;
    DisplayGeometry geometry = Laid(g, 0, 0, {0, 0, 640, 480});
    const DisplayRect bounds = geometry.source_bounds;
    EXPECT_EQ(bounds, (DisplayRect{16, 8, 816, 608}));
    // The bounds 16 to 816 have their centre at 416, and 320 either side gives 96 to 736.
    // Vertically the centre is 308, which gives 68 to 548.
    EXPECT_EQ(geometry.source, (DisplayRect{96, 68, 736, 548}));
    EXPECT_EQ(geometry.destination, (DisplayRect{0, 0, 640, 480}));

    // Panning moves the view just far enough to keep 32 units past the pointer visible, then stops
    // at the bounds. A pointer at 740 needs a right edge of 772, so the left becomes 132; one at
    // 800 would need 832 and is held at 816.
    struct Row {
        const char* name;
        uint32_t x, line;
        DisplayRect source;
    } rows[] = {
        {"right edge", 800, 300, {176, 68, 816, 548}},
        {"just right of the view", 740, 300, {132, 68, 772, 548}},
        {"left edge", 0, 300, {16, 68, 656, 548}},
        {"bottom", 300, 700, {96, 128, 736, 608}},
        {"top", 300, 0, {96, 8, 736, 488}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g.pointer_x = row.x;
        g.pointer_line = row.line;
        // Each move starts again from the centred view and not from the last pan. After the first
        // row the view is 176 to 816, which already holds 740, yet the second row expects 132 to
        // 772.
        geometry.WindowMoved({0, 0, 640, 480}, g);
        EXPECT_EQ(geometry.source, row.source);
        EXPECT_GE(geometry.source.left, bounds.left);
        EXPECT_LE(geometry.source.right, bounds.right);
        EXPECT_GE(geometry.source.top, bounds.top);
        EXPECT_LE(geometry.source.bottom, bounds.bottom);
        EXPECT_EQ(geometry.destination, (DisplayRect{0, 0, 640, 480}));
    }
}

TEST(DisplayGeometry, ASmallerPictureIsCentredWithFourBands)
{
    GuestGeometry g = Mode(640, 480);
    DisplayGeometry geometry = Laid(g, 0, 0, {0, 0, 800, 600});
    // Half of the spare space goes to each side: (800 - 640) / 2 = 80 and (600 - 480) / 2 = 60.
    EXPECT_EQ(geometry.destination, (DisplayRect{80, 60, 720, 540}));
    const std::vector<DisplayRect> bands = geometry.BorderBands();
    ASSERT_EQ(bands.size(), 4u);
    // The top and bottom bands span the full window width and the side bands only the picture's
    // height, so the four cover the surround without overlapping.
    EXPECT_EQ(bands[0], (DisplayRect{0, 0, 800, 60}));
    EXPECT_EQ(bands[1], (DisplayRect{0, 60, 80, 540}));
    EXPECT_EQ(bands[2], (DisplayRect{720, 60, 800, 540}));
    EXPECT_EQ(bands[3], (DisplayRect{0, 540, 800, 600}));
    // A window that fits the picture exactly has no bands.
    geometry.WindowMoved({0, 0, 640, 480}, g);
    EXPECT_TRUE(geometry.BorderBands().empty());
}

TEST(DisplayGeometry, FreeScaleStretchesTheBoundsOverTheWindow)
{
    GuestGeometry g = Mode(320, 256);
    g.pointer_x = 319;
    DisplayGeometry geometry = Laid(g, 1, 1, {0, 0, 1024, 768});
    EXPECT_EQ(geometry.stretch_active, 1u);
    // Free scale leaves the guest picture at 1x1, although this mode is otherwise doubled, and the
    // stretch to the window does all the enlarging.
    EXPECT_EQ(geometry.h_scale, 1u);
    EXPECT_EQ(geometry.v_scale, 1u);
    EXPECT_EQ(geometry.source, geometry.source_bounds);
    EXPECT_EQ(geometry.destination, (DisplayRect{0, 0, 1024, 768}));
    EXPECT_TRUE(geometry.BorderBands().empty());
}

TEST(DisplayGeometry, AnEmptyBorderWindowIsMadeOneWide)
{
    GuestGeometry g = Mode(320, 256);
    g.border_end = g.border_start;
    // This end lies before its first line, not merely on it, so an unsigned end minus start would
    // wrap to a huge height. The correction must catch both cases, and it is written back into the
    // guest geometry.
    g.border_end_line = 0;
    DisplayGeometry geometry;
    geometry.ChooseScales(g, 0, 1);
    geometry.RecomputeGeometry(g, 1);
    EXPECT_EQ(g.border_end, g.border_start + 1);
    EXPECT_EQ(g.border_end_line, g.border_first_line + 1);
}

TEST(DisplayGeometry, ConversionsRoundTripAndDivideSigned)
{
    struct Row {
        const char* name;
        uint32_t width, height, free_scale;
        DisplayRect window;
    } rows[] = {
        {"2x2 centred", 320, 256, 0, {0, 0, 800, 600}},
        {"1x1 cropped", 800, 600, 0, {0, 0, 640, 480}},
        {"1x2 exact", 640, 256, 0, {0, 0, 640, 512}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GuestGeometry g = Mode(row.width, row.height);
        // The pointer sits in the middle of the display so that the cropped row stays centred and
        // both test points remain in view.
        g.pointer_x = g.display_start + row.width / 2;
        g.pointer_line = g.display_first_line + row.height / 2;
        DisplayGeometry geometry = Laid(g, 0, row.free_scale, row.window);
        const int32_t points[][2] = {{int32_t(g.display_start + row.width / 2), int32_t(g.pointer_line)},
                                     {int32_t(g.display_start + row.width / 2 - 100), int32_t(g.pointer_line - 100)}};
        for (const auto& point : points) {
            int32_t x = point[0], y = point[1];
            // Both conversions rewrite the point in place and return 1 when it is inside. Going
            // from guest to host first makes the round trip exact, since the multiplied values
            // divide back without a remainder.
            ASSERT_EQ(geometry.GuestToHost(x, y), 1u);
            EXPECT_EQ(geometry.HostToGuest(x, y), 1u);
            EXPECT_EQ(x, point[0]);
            EXPECT_EQ(y, point[1]);
        }
    }
    // A point left of and above a centred picture is a negative guest point, not a huge
    // one; it is outside.
    GuestGeometry g = Mode(16, 16);
    g.display_start = 0;
    g.display_end = 16;
    g.display_first_line = 0;
    g.display_end_line = 16;
    DisplayGeometry geometry = Laid(g, 0, 0, {0, 0, 400, 400});
    int32_t x = 0, y = 0;
    // The point is still converted when the result is 0. With a scale of 2 the picture would start
    // at 184, and -184 must divide to -92; an unsigned division would give a large positive number
    // instead.
    EXPECT_EQ(geometry.HostToGuest(x, y), 0u);
    EXPECT_LT(x, 0);
    EXPECT_LT(y, 0);
    // Empty rectangles convert nothing.
    DisplayGeometry empty;
    x = 5;
    y = 6;
    EXPECT_EQ(empty.HostToGuest(x, y), 0u);
    EXPECT_EQ(empty.GuestToHost(x, y), 0u);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
}

// The request is for at least 640x480 at 16 bits, with 75 as the highest refresh accepted. A
// deeper mode also qualifies, and between modes equal in size and depth the higher refresh wins
// whatever their order in the list.
TEST(DisplayGeometry, DisplayModeChoiceOverTheOfferedModes)
{
    struct Row {
        const char* name;
        std::vector<DisplayMode> modes;
        uint32_t found;
        DisplayMode best;
    } rows[] = {
        {"only 85 Hz", {{640, 480, 32, 85}, {800, 600, 32, 85}}, 0, {}},
        {"smallest fitting", {{1024, 768, 32, 60}, {640, 480, 32, 60}, {800, 600, 32, 60}}, 1, {640, 480, 32, 60}},
        {"too small or too shallow", {{320, 240, 32, 60}, {640, 480, 8, 60}}, 0, {}},
        {"higher refresh taken last", {{640, 480, 16, 60}, {640, 480, 16, 75}}, 1, {640, 480, 16, 75}},
        {"lower refresh after a higher one", {{640, 480, 16, 75}, {640, 480, 16, 60}}, 1, {640, 480, 16, 75}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Recognisable starting values show whether a failed search leaves the caller's mode
        // alone; the width must still be 1 afterwards.
        DisplayMode best = {1, 2, 3, 4};
        EXPECT_EQ(DisplayGeometry::SelectDisplayMode(row.modes, 640, 480, 16, 60, 75, best), row.found);
        if (row.found) {
            EXPECT_EQ(best.width, row.best.width);
            EXPECT_EQ(best.height, row.best.height);
            EXPECT_EQ(best.depth, row.best.depth);
            EXPECT_EQ(best.refresh, row.best.refresh);
        } else {
            EXPECT_EQ(best.width, 1u);
        }
    }
}
