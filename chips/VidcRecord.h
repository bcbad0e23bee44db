// "Vidc": the decoded state of the video controller, owned and published by the VIDC and
// read in place by the renderer. It is the video format shared between the chip models
// and the host side: palette and colours as 0x00BBGGRR words, the display and border
// windows, the cursor and the frame geometry, and change words that the VIDC sets to 1
// and the renderer clears when it takes them.
#pragma once

#include <cstdint>

#include "framework/InterfaceRecord.h"

struct VidcRecord {
    InterfaceRecord head;  // name "Vidc"
    // Colour words 0x00BBGGRR. Entry n of the palette is the colour of pixel value n.
    uint32_t palette[256];
    // Entry 0 stays 0: cursor pixel value 0 is transparent.
    uint32_t cursor_colours[4];
    uint32_t border_colour;
    // 1 = changed since the renderer last took it. `any_changed` is set by every register
    // write; the renderer looks at the others only when it is set.
    uint32_t palette_changed;
    uint32_t any_changed;
    uint32_t frame_size_changed;
    uint32_t windows_changed;
    uint32_t cursor_colours_changed;
    uint32_t border_colour_changed;
    uint32_t cursor_changed;
    uint32_t depth_changed;
    // The chip's pixel clock selection (VIDC1: rate code 0-3; VIDC20: divider 1-8), read
    // only by the chip's own timing code.
    uint8_t clock_selector;
    // 1, 2, 4 or 8 (VIDC20 also 16 and 32).
    uint8_t bits_per_pixel;
    // Horizontal values in pixels from the start of the line, vertical values in raster
    // lines; each end is the first pixel or line after the window.
    uint32_t display_start;
    uint32_t display_end;
    uint32_t display_first_line;
    uint32_t display_end_line;
    uint32_t border_start;
    uint32_t border_end;
    uint32_t border_first_line;
    uint32_t border_end_line;
    uint32_t cursor_x;
    uint32_t cursor_first_line;
    uint32_t cursor_height;  // 0 when the cursor end is not below its start
    // The number of the last raster line: a frame has frame_height + 1 lines.
    uint32_t frame_height;
    // The horizontal total in pixels.
    uint32_t frame_width;
    // Sets the VIDC reference clock (MHz) and recomputes the timing.
    void (*SetVidcClock)(VidcRecord* record, uint32_t mhz);
};

// The changes the renderer hands to the host renderer, derived from the change words.
namespace VidcChangeFlags {
enum : uint32_t {
    FrameSize = 0x01,
    Windows = 0x02,  // display or border window
    BorderColour = 0x04,
    Palette = 0x08,
    CursorColours = 0x10,
    Cursor = 0x20,  // cursor position or height
    Depth = 0x40,
};
}
