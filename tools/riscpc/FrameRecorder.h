// A renderer for the tests and the benchmark, derived from the real Renderer base: it
// draws nothing but records, per frame, what the base asked of it ('D' draw a display
// line, 'S' skip one, 'B' draw a border line, 'b' skip one), the first word of every
// display line it drew, and every Update it received. Registered as "FrameRecorder" so
// that model files can list it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "chips/Renderer.h"

class FrameRecorder : public Renderer {
public:
    static ComponentClass& Class()
    {
        static ComponentClass c(&MakeComponent<FrameRecorder>, "FrameRecorder");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }

    uint32_t BeginFrameHook() override
    {
        ++begin_hooks;
        return ready;
    }
    void DrawDisplayLine() override
    {
        log += 'D';
        const uint8_t* data = DisplayLineData();
        uint32_t word = NO_DATA;
        if (data != nullptr) {
            if (BytesPerLine() >= 4)
                std::memcpy(&word, data, 4);
            for (uint32_t i = 0; i < BytesPerLine(); ++i)
                nonzero_bytes += data[i] != 0 ? 1 : 0;
            ++lines_with_data;
        }
        words.push_back(word);
        AdvanceDisplayLine();
    }
    void SkipDisplayLine() override
    {
        log += 'S';
        AdvanceDisplayLine();
    }
    void DrawBorderLine() override { log += 'B'; }
    void SkipBorderLine() override { log += 'b'; }
    void EndFrameHook(uint32_t) override
    {
        frames.push_back(log);
        frame_words.push_back(words);
        log.clear();
        words.clear();
    }
    uint32_t Update(uint32_t flags) override
    {
        updates.push_back(flags);
        if ((flags & (VidcChangeFlags::Windows | VidcChangeFlags::Depth | VidcChangeFlags::FrameSize)) != 0)
            modes.push_back({DisplayWidth(), DisplayHeight(), BitsPerPixel(), FrameWidth(), FrameHeight()});
        return flags & keep;
    }

    struct Mode {
        uint32_t width, height, bits_per_pixel, frame_width, frame_height;
    };
    static constexpr uint32_t NO_DATA = 0xDEADDEAD;

    uint32_t ready = 1;
    uint32_t keep = 0;  // flags Update leaves unhandled
    int begin_hooks = 0;
    std::string log;
    std::vector<uint32_t> words;
    std::vector<std::string> frames;
    std::vector<std::vector<uint32_t>> frame_words;
    std::vector<uint32_t> updates;
    std::vector<Mode> modes;
    uint64_t nonzero_bytes = 0;
    uint64_t lines_with_data = 0;
};
