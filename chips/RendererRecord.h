// "Renderer": the record through which the video chips reach the host display. The
// renderer base publishes it; the IOMD's video DMA registers tell it where the screen and
// the cursor lie in guest memory, and the VIDC calls it once per raster line and three
// times at every frame wrap (EndFrame, ApplyVidcChanges, BeginFrame, then RenderLine for
// line 0, 1, ...). Addresses are guest physical byte addresses. Emulation thread only.
#pragma once

#include <cstdint>

#include "framework/InterfaceRecord.h"

struct RendererRecord {
    InterfaceRecord head;  // name "Renderer"
    void (*SetVideoStart)(RendererRecord* record, uint32_t address);
    // The end address plus the IOMD's transfer increment (one past the last screen byte).
    void (*SetVideoEnd)(RendererRecord* record, uint32_t address);
    void (*SetVideoInit)(RendererRecord* record, uint32_t address);
    void (*SetVideoCurrent)(RendererRecord* record, uint32_t address);
    void (*SetCursorInit)(RendererRecord* record, uint32_t address);
    void (*SetCursorCurrent)(RendererRecord* record, uint32_t address);
    void (*SetVideoDmaEnable)(RendererRecord* record, uint32_t flag);
    // 0 when the pointer has no host memory behind it.
    uint32_t (*GetVideoCurrent)(RendererRecord* record);
    uint32_t (*GetCursorCurrent)(RendererRecord* record);
    void (*EndFrame)(RendererRecord* record);
    void (*BeginFrame)(RendererRecord* record);
    void (*RenderLine)(RendererRecord* record, uint32_t line);
    // Takes the "Vidc" change words; answers 1.
    uint32_t (*ApplyVidcChanges)(RendererRecord* record);
    uint32_t (*Spare)(RendererRecord* record);
    // Answers 1.
    uint32_t (*Spare2)(RendererRecord* record, uint32_t a, uint32_t b);
};
