// RomDevice: a read-only window onto a ROM image, mirrored across its range. While the
// ROM is 32 bits wide the window shows the image as it is and hands out direct read
// pointers; in the 16-bit layout it shows only the low half of each image word, one
// after the other, and gives no direct pointer. Writes and write hooks go to the record
// below, so the image is never written.
//
// A derived class loads the image (SetImage) before RomDevice::Initialise runs, and
// owns it. Settings: "size" (the mapped length, read before the device base's "range"),
// "base" and "range"; with neither length given the image size is mapped.
#pragma once

#include <cstdint>

#include "framework/PhysicalBusDevice.h"

// "RomControl": published by each ROM; the I/O controller switches the layout with it.
struct RomControlRecord {
    InterfaceRecord head;
    // flag nonzero: 16-bit layout; zero: 32-bit layout.
    void (*SetHalfWidth)(RomControlRecord* record, uint32_t flag);
};

class RomDevice : public PhysicalBusDevice {
public:
    RomDevice(uint32_t base, uint32_t range);
    ~RomDevice() override;

    int Initialise() override;

    uint32_t ReadWord(uint32_t page, uint32_t offset) override;
    uint16_t ReadHalf(uint32_t page, uint32_t offset) override;
    uint8_t ReadByte(uint32_t page, uint32_t offset) override;
    uint8_t* ReadHook(uint32_t page) override;

    void SetHalfWidth(uint32_t flag) { m_wide = flag == 0 ? 1 : 0; }
    bool Wide() const { return m_wide != 0; }
    const uint8_t* Image() const { return m_image; }
    uint32_t ImageSize() const { return m_image_size; }

protected:
    // The image the window shows: a power of two of at least 4096 bytes, owned by the
    // derived class.
    void SetImage(uint8_t* image, uint32_t size);

    uint8_t* m_image;
    uint32_t m_image_size;
    uint32_t m_mask;
    uint32_t m_wide;
    RomControlRecord m_control;

private:
    // Offset within the image of the window's byte (page, offset) in the 32-bit layout.
    uint32_t ImageOffset(uint32_t page, uint32_t offset) const
    {
        return (((page - m_first_page) << 12) & m_mask) + offset;
    }
    // Half-word i of the 16-bit layout: the low half of image word i.
    uint16_t LowHalf(uint32_t image_offset) const;
};
