// The VIDC's picture is small by today's standards: low-resolution modes are drawn at
// twice the size in one or both directions so that pixels stay square, and the picture
// is centred in a larger window or cropped around its centre (panning after the
// pointer) in a smaller one. With free scale it is stretched to the window instead.
//
// Checks and limits: HostToGuest divides signed, so a point left of or
// above the picture gives a negative guest point rather than a huge one; GuestToHost
// accepts points that land inside the destination rectangle (not inside the guest
// frame's size, which mixed two coordinate systems).
#include "winUI/DisplayGeometry.h"

#include <algorithm>

namespace {

// Scales the edges, not the width and height, so rectangles that share a guest edge still share it
// in back-buffer pixels. The products are unsigned 32-bit and become signed only when stored.
DisplayRect Scaled(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, uint32_t h, uint32_t v)
{
    return {static_cast<int32_t>(left * h), static_cast<int32_t>(top * v), static_cast<int32_t>(right * h),
            static_cast<int32_t>(bottom * v)};
}

}  // namespace

// Only the picture and display start non-empty. The source, window and destination stay empty
// until WindowMoved, and until then both point conversions answer 0.
DisplayGeometry::DisplayGeometry()
{
    picture = {0, 0, 640, 480};
    display = {0, 0, 640, 480};
}

// Comes before RecomputeGeometry, which works with the scales chosen here. The source bounds set
// here are not yet clipped to the border or the frame; RecomputeGeometry replaces them with
// clipped ones.
void DisplayGeometry::ChooseScales(const GuestGeometry& guest, uint32_t free_scale, uint32_t border_setting)
{
    if (free_scale) {
        stretch_active = 1;
        h_scale = v_scale = 1;
    } else {
        stretch_active = 0;
        // The height test uses the width after doubling. 320 x 256 becomes 640 wide, and 640 > 512
        // doubles the lines too; 640 x 256 doubles only the lines; 640 x 480 stays as it is, since
        // 640 is not above 960.
        h_scale = guest.display_width <= 400 ? 2 : 1;
        v_scale = h_scale * guest.display_width > 2 * guest.display_height ? 2 : 1;
    }
    buffer_width = static_cast<int32_t>(guest.frame_width * h_scale);
    buffer_height = static_cast<int32_t>(guest.frame_height * v_scale);
    if (!border_setting && guest.display_end_line > guest.display_first_line)
        source_bounds = Scaled(guest.display_start, guest.display_first_line, guest.display_end,
                               guest.display_end_line, h_scale, v_scale);
    else
        source_bounds = Scaled(guest.border_start, guest.border_first_line, guest.border_end, guest.border_end_line,
                               h_scale, v_scale);
}

// Leaves the source and destination alone, so WindowMoved has to follow before new bounds show on
// screen.
uint32_t DisplayGeometry::RecomputeGeometry(GuestGeometry& guest, uint32_t border_setting)
{
    if (guest.border_end_line <= guest.border_first_line)
        guest.border_end_line = guest.border_first_line + 1;
    if (guest.border_end <= guest.border_start)
        guest.border_end = guest.border_start + 1;

    // The visible display is the overlap of the border and display windows. A display window
    // without extent in one direction falls back to the display width or height, counted from the
    // overlap's start.
    const uint32_t left = std::max(guest.border_start, guest.display_start);
    const uint32_t top = std::max(guest.border_first_line, guest.display_first_line);
    uint32_t right = guest.display_end > guest.display_start ? std::min(guest.border_end, guest.display_end)
                                                             : left + guest.display_width;
    uint32_t bottom = guest.display_end_line > guest.display_first_line
                          ? std::min(guest.border_end_line, guest.display_end_line)
                          : top + guest.display_height;
    // The back buffer is only the scaled frame in size, so the display must not reach past the
    // frame.
    right = std::min(right, guest.frame_width);
    bottom = std::min(bottom, guest.frame_height);
    // Clipping can leave an end before its start, for example left 700 with a 640 frame. Raising
    // the end to the start gives an empty rectangle instead of a negative width.
    display = Scaled(left, top, std::max(right, left), std::max(bottom, top), h_scale, v_scale);

    const DisplayRect border_window =
        Scaled(guest.border_start, guest.border_first_line, guest.border_end, guest.border_end_line, h_scale, v_scale);
    if (border_setting) {
        border_active = 1;
        picture = border_window;
        origin_x = static_cast<int32_t>(guest.border_start * h_scale);
        origin_y = static_cast<int32_t>(guest.border_first_line * v_scale);
    } else {
        border_active = 0;
        picture = display;
        // Taken from the unclipped display start, so it can differ from picture.left: with display
        // start 10, border start 20 and scale 2, the origin is 20 and the picture begins at 40.
        origin_x = static_cast<int32_t>(guest.display_start * h_scale);
        origin_y = static_cast<int32_t>(guest.display_first_line * v_scale);
    }
    source_bounds = !border_setting && guest.display_end_line > guest.display_first_line ? display : border_window;

    const int32_t w = picture.Width();
    const int32_t h = picture.Height();
    // Under free scale both scales are 1, so the doubling is applied here for the window size
    // alone: 320 x 256 hints 640 x 512. A picture already scaled to 640 x 512 passes unchanged.
    const int32_t hint_width = w > 400 ? w : 2 * w;
    const int32_t hint_height = hint_width > 2 * h ? 2 * h : h;
    return (static_cast<uint32_t>(hint_width) & 0xFFFF) | (static_cast<uint32_t>(hint_height) & 0xFFFF) << 16;
}

void DisplayGeometry::WindowMoved(const DisplayRect& window_rect, const GuestGeometry& guest)
{
    window = window_rect;
    source = source_bounds;
    // Stretching presents the whole source bounds over the whole window, so nothing is cropped or
    // centred.
    if (stretch_active) {
        destination = window;
    } else {
        int32_t dx = 0, dy = 0;
        const int32_t sw = source.Width(), sh = source.Height();
        const int32_t ww = window.Width(), wh = window.Height();
        // Each direction is handled separately, so a picture can be cropped across and centred
        // down. 640 in a 500 window shows 70 to 570; in an 800 window it gets dx 80.
        if (sw > ww) {
            source.left += (sw - ww) / 2;
            source.right = source.left + ww;
        } else {
            dx = (ww - sw) / 2;
        }
        if (sh > wh) {
            source.top += (sh - wh) / 2;
            source.bottom = source.top + wh;
        } else {
            dy = (wh - sh) / 2;
        }
        // Takes its size from the source after cropping, so the picture is copied pixel for pixel.
        destination = {window.left + dx, window.top + dy, window.left + dx + source.Width(),
                       window.top + dy + source.Height()};
    }
    // The crop above starts again from the centre, so the pan has to be redone to bring the
    // pointer back into view.
    FollowPointer(guest);
}

void DisplayGeometry::FollowPointer(const GuestGeometry& guest)
{
    if (stretch_active)
        return;
    DisplayRect pointer = {static_cast<int32_t>(guest.pointer_x * h_scale),
                           static_cast<int32_t>(guest.pointer_line * v_scale),
                           static_cast<int32_t>((guest.pointer_x + 32) * h_scale),
                           static_cast<int32_t>((guest.pointer_line + guest.pointer_height) * v_scale)};
    // Clamping the pointer box to the source bounds keeps the pan from showing anything outside
    // them. The max is needed because std::clamp is undefined when the upper limit is below the
    // lower.
    pointer.left = std::clamp(pointer.left, source_bounds.left, std::max(source_bounds.left, source_bounds.right));
    pointer.right = std::clamp(pointer.right, source_bounds.left, std::max(source_bounds.left, source_bounds.right));
    pointer.top = std::clamp(pointer.top, source_bounds.top, std::max(source_bounds.top, source_bounds.bottom));
    pointer.bottom = std::clamp(pointer.bottom, source_bounds.top, std::max(source_bounds.top, source_bounds.bottom));
    const int32_t w = source.Width(), h = source.Height();
    // Moves only as far as needed: a source of 0 to 500 with the pointer's right edge at 564
    // becomes 64 to 564. Where the box is larger than the source, the later right and bottom tests
    // win.
    if (source.left > pointer.left) {
        source.left = pointer.left;
        source.right = source.left + w;
    }
    if (source.right < pointer.right) {
        source.right = pointer.right;
        source.left = source.right - w;
    }
    if (source.top > pointer.top) {
        source.top = pointer.top;
        source.bottom = source.top + h;
    }
    if (source.bottom < pointer.bottom) {
        source.bottom = pointer.bottom;
        source.top = source.bottom - h;
    }
}

std::vector<DisplayRect> DisplayGeometry::BorderBands() const
{
    // The top and bottom bands take the full window width, corners included, and the side bands
    // only the destination's height, so a centred picture's bands don't overlap.
    const DisplayRect bands[4] = {
        {window.left, window.top, window.right, destination.top},
        {window.left, destination.top, destination.left, destination.bottom},
        {destination.right, destination.top, window.right, destination.bottom},
        {window.left, destination.bottom, window.right, window.bottom},
    };
    std::vector<DisplayRect> result;
    for (const DisplayRect& band : bands)
        if (!band.Empty())
            result.push_back(band);
    return result;
}

uint32_t DisplayGeometry::HostToGuest(int32_t& x, int32_t& y) const
{
    // Also guards the divisions below against a zero width or height.
    if (destination.Empty())
        return 0;
    // Undoes the placement, then the pan, then the scale: with source.left 64, equal sizes, scale
    // 2 and destination.left 0, x 10 gives (10 + 64) / 2 = 37.
    const int64_t gx = (static_cast<int64_t>(source.Width()) * (x - destination.left) / destination.Width() +
                        source.left) / static_cast<int64_t>(h_scale);
    const int64_t gy = (static_cast<int64_t>(source.Height()) * (y - destination.top) / destination.Height() +
                        source.top) / static_cast<int64_t>(v_scale);
    // Must be worked out before x and y are overwritten. A point outside is still converted and
    // written, with 0 as the answer.
    const uint32_t inside = destination.left <= x && x <= destination.right && destination.top <= y &&
                            y <= destination.bottom;
    x = static_cast<int32_t>(gx);
    y = static_cast<int32_t>(gy);
    return inside;
}

uint32_t DisplayGeometry::GuestToHost(int32_t& x, int32_t& y) const
{
    if (source.Empty())
        return 0;
    // The 64-bit cast keeps a negative x negative; multiplied by the unsigned scale directly it
    // would turn into a huge value. Guest 37 at scale 2 with source.left 64 lands on 10.
    const int64_t hx = (static_cast<int64_t>(h_scale) * x - source.left) * destination.Width() / source.Width() +
                       destination.left;
    const int64_t hy = (static_cast<int64_t>(v_scale) * y - source.top) * destination.Height() / source.Height() +
                       destination.top;
    // Returns before writing, so the caller's point is unchanged when it falls outside.
    if (hx < destination.left || hx > destination.right || hy < destination.top || hy > destination.bottom)
        return 0;
    x = static_cast<int32_t>(hx);
    y = static_cast<int32_t>(hy);
    return 1;
}

uint32_t DisplayGeometry::SelectDisplayMode(const std::vector<DisplayMode>& modes, uint32_t min_width,
                                            uint32_t min_height, uint32_t min_depth, uint32_t min_refresh,
                                            uint32_t max_refresh, DisplayMode& best)
{
    // The starting values are the upper limits: modes above 9999 in either direction or deeper
    // than 32 are not considered.
    DisplayMode current = {9999, 9999, 32, min_refresh};
    uint32_t found = 0;
    for (const DisplayMode& mode : modes) {
        // Each accepted mode becomes the new limit, so later ones must be no larger, no deeper and
        // no slower. With a 640 x 480 minimum, 1024 x 768 at 60, 640 x 480 at 60 and 640 x 480 at
        // 75 are accepted in turn, and the last is the answer.
        if (min_width <= mode.width && mode.width <= current.width && min_height <= mode.height &&
            mode.height <= current.height && min_depth <= mode.depth && mode.depth <= current.depth &&
            current.refresh <= mode.refresh && mode.refresh <= max_refresh) {
            current = mode;
            found = 1;
        }
    }
    if (found)
        best = current;
    return found;
}
