// DisplayGeometry: where the guest picture goes. The integer scales and the back-buffer
// size, the picture and display rectangles, the source bounds (the part of the back
// buffer that holds something to show), the source rectangle that is presented and the
// destination it lands on in the target widget, the pointer-following pan, the border
// bands around a centred picture, the conversions between widget and guest points, and
// the choice of a full-screen display mode.
//
// Rectangles are left, top, right, bottom with right and bottom exclusive. Back-buffer
// rectangles are in host pixels of the buffer; the window and destination rectangles
// are in the target widget's own coordinates.
//
// The renderer keeps one instance for the emulation thread's frame flow and hands the
// paint a copy under its lock; nothing here is shared unlocked between threads.
#pragma once

#include <cstdint>
#include <vector>

struct DisplayRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
    bool operator==(const DisplayRect&) const = default;
};

// The guest geometry the renderer base keeps (pixels and lines of the frame; the ends
// exclusive).
struct GuestGeometry {
    uint32_t display_start = 0, display_end = 0, display_first_line = 0, display_end_line = 0;
    uint32_t border_start = 0, border_end = 0, border_first_line = 0, border_end_line = 0;
    uint32_t display_width = 0, display_height = 0;
    uint32_t frame_width = 0, frame_height = 0;
    uint32_t pointer_x = 0, pointer_line = 0, pointer_height = 0;
};

struct DisplayMode {
    uint32_t width, height, depth, refresh;
};

class DisplayGeometry {
public:
    DisplayGeometry();

    // Scales, back-buffer size and source bounds from the guest geometry (free scale:
    // stretch at 1 x 1; else 2 wide at 400 pixels or less, 2 high when the scaled
    // width is more than twice the height).
    void ChooseScales(const GuestGeometry& guest, uint32_t free_scale, uint32_t border_setting);
    // Makes the border window non-empty, then the display and picture rectangles, the
    // origin and the source bounds. Answers the size hint (width | height << 16).
    uint32_t RecomputeGeometry(GuestGeometry& guest, uint32_t border_setting);
    // The target widget's client area changed (or the source bounds did): source and
    // destination rectangles, centred or cropped around the centre; then FollowPointer.
    void WindowMoved(const DisplayRect& window, const GuestGeometry& guest);
    // Pans the source rectangle (its size kept) so the pointer stays in sight.
    void FollowPointer(const GuestGeometry& guest);
    // The non-empty bands of the window around the destination: top, left, right,
    // bottom.
    std::vector<DisplayRect> BorderBands() const;
    // Widget point to guest point: 1 when inside the destination (0 with an empty one,
    // without writing).
    uint32_t HostToGuest(int32_t& x, int32_t& y) const;
    // Guest point to widget point: 1 and written when it lands inside the destination.
    uint32_t GuestToHost(int32_t& x, int32_t& y) const;

    // The mode with the smallest size and depth at or above the minimums and a refresh
    // rate within [min_refresh, max_refresh] (unsigned comparisons; of equals, the last
    // offered wins). Answers 1 with `best` set when one was found.
    static uint32_t SelectDisplayMode(const std::vector<DisplayMode>& modes, uint32_t min_width,
                                      uint32_t min_height, uint32_t min_depth, uint32_t min_refresh,
                                      uint32_t max_refresh, DisplayMode& best);

    uint32_t h_scale = 1, v_scale = 1;
    uint32_t stretch_active = 0;
    uint32_t border_active = 0;
    int32_t origin_x = 0, origin_y = 0;
    int32_t buffer_width = 0, buffer_height = 0;
    DisplayRect picture, display, source_bounds, source, window, destination;
};
