// ScanLineConverters: the pixel pipeline of the display renderer. Tables that turn guest
// colours (VIDC 0x00BBGGRR words) into host pixels, and a family of routines that convert
// one raster line of guest video memory into one or two rows of the back buffer, fill
// border lines, skip lines and overlay the hardware pointer.
//
// A line converter is chosen once per change of depth, scale or border, from a table of
// 128 entries (64 distinct routines: depth class x copy width x vertical doubling x
// border runs) and a border filler from 16 entries (8 routines), so a line is one tight
// loop of table lookups and fixed-width stores.
//
// The renderer owns one instance, sets the per-line context (destination row, pitch,
// windows, video ring) and runs the selected routines on the emulation thread while its
// back buffer is locked. Nothing here allocates after construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class ScanLineConverters {
public:
    using LineConverter = void (*)(ScanLineConverters& s);
    using BorderFiller = void (*)(ScanLineConverters& s);

    // Depth classes of the converter index.
    static constexpr uint32_t DEPTH_PALETTE = 0;
    static constexpr uint32_t DEPTH_LARGE16 = 16;
    static constexpr uint32_t DEPTH_32 = 32;
    static constexpr uint32_t DEPTH_SMALL16 = 48;

    // Colour tables of the host format, shared by the process (one renderer exists):
    // entry i = the channel byte i placed in the host pixel, doubled side by side when
    // the picture is doubled horizontally.
    static inline uint64_t RedTable[256];
    static inline uint64_t GreenTable[256];
    static inline uint64_t BlueTable[256];

    ScanLineConverters();

    // Width (count) and position (shift) of the lowest run of set bits of a channel mask.
    static void MaskToBits(uint32_t mask, uint32_t& count, uint32_t& shift);

    // The host pixel format of the back buffer: bits per pixel (16, 24 or 32) and the
    // three channel masks. Rebuilds the channel tables; P follows the horizontal scale.
    void ReadPixelFormat(uint32_t bits_per_pixel, uint32_t red_mask, uint32_t green_mask, uint32_t blue_mask);
    // The host pixel of a VIDC colour word 0x00BBGGRR (its first B bytes are meaningful).
    uint32_t ConvertColour(uint32_t colour) const;
    // Guest bits per pixel (1, 2, 4, 8, 16, 32), scales and flags the selection uses.
    void SetGuestDepth(uint32_t bits_per_pixel) { m_guest_bpp = bits_per_pixel; }
    void SetScales(uint32_t horizontal, uint32_t vertical);
    void SetLarge16bitPalette(uint32_t on) { m_large16 = on; }
    // U from the guest depth, then selects the converters (no doubling when stretching).
    void SetPixelDepth(uint32_t border_active, uint32_t stretch_active);
    void SelectLineConverter(uint32_t border, uint32_t h, uint32_t v);
    // Rebuilds the palette pixel entries and the tables of the guest depth from the
    // 256 palette words.
    void BuildPalette(const uint32_t* palette);
    void SetBorderColour(uint32_t colour);
    // Pointer colours 1-3 (entry 0 is transparent).
    void SetCursorColours(const uint32_t* colours);

    // Per-line context. `row` is where the next line is written; the video ring is
    // [window_start, window_end) with the read position `current`.
    struct LineContext {
        uint8_t* row = nullptr;
        int32_t pitch = 0;
        uint32_t line_length = 0;  // guest bytes per display line
        uint32_t display_start = 0, display_end = 0;  // guest pixels of the frame
        uint32_t border_start = 0, border_end = 0;
        const uint8_t* window_start = nullptr;
        const uint8_t* window_end = nullptr;
        const uint8_t* current = nullptr;
    };
    LineContext& Line() { return m_line; }

    void ConvertLine() { m_converter(*this); }
    void FillBorderLine() { m_filler(*this); }
    // Moves the row and the read position on by a line without drawing.
    void SkipDisplayLine();
    // Overlays `rows` pointer rows of `data` (8 bytes each) at host pixel x and row y of
    // a buffer of width x height host pixels; pixels outside the buffer are not drawn.
    void DrawPointer(uint8_t* buffer, int32_t pitch, uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                     uint32_t rows, const uint8_t* data) const;

    // Bytes the selected converter writes into one row (border runs and display part).
    uint32_t RowBytes() const;

    uint32_t HostBytes() const { return m_host_bytes; }
    uint32_t OutputPixelBytes() const { return m_pixel_bytes; }  // P
    uint32_t OutputUnitBytes() const { return m_unit_bytes; }   // U
    uint32_t HorizontalScale() const { return m_h_scale; }
    uint32_t VerticalScale() const { return m_v_scale; }
    LineConverter SelectedConverter() const { return m_converter; }
    BorderFiller SelectedFiller() const { return m_filler; }
    static LineConverter ConverterAt(uint32_t index);
    static BorderFiller FillerAt(uint32_t index);
    const uint8_t* BorderPixel() const { return m_border_pixel; }

private:
    template <uint32_t Depth, uint32_t Width, bool VDouble, bool Border>
    friend struct Converter;
    template <uint32_t Width, bool VDouble>
    friend struct Filler;
    friend struct Runs;

    static void FillLineConverterTable();
    static uint32_t WidthClass(uint32_t bytes);

    // Host format.
    uint32_t m_host_bits = 32;
    uint32_t m_host_bytes = 4;  // B
    uint32_t m_red_count = 8, m_red_shift = 16;
    uint32_t m_green_count = 8, m_green_shift = 8;
    uint32_t m_blue_count = 8, m_blue_shift = 0;
    uint32_t m_h_scale = 1, m_v_scale = 1;
    uint32_t m_pixel_bytes = 4;  // P
    uint32_t m_unit_bytes = 4;   // U
    uint32_t m_guest_bpp = 1;
    uint32_t m_large16 = 1;
    uint32_t m_border = 0;
    uint32_t m_converter_index = 0;
    uint32_t m_filler_index = 0;
    LineConverter m_converter = nullptr;
    BorderFiller m_filler = nullptr;
    LineContext m_line;

    alignas(64) uint8_t m_byte_expansion[256][64] = {};
    uint8_t m_palette_pixels[256][8] = {};
    uint8_t m_pointer_colours[4][8] = {};
    uint8_t m_border_pixel[8] = {};
    uint64_t m_rpal[256] = {};
    uint64_t m_gpal[256] = {};
    uint64_t m_bpal[256] = {};
    std::unique_ptr<uint64_t[]> m_large_table;  // 65,536 entries
};
