// In the 16-bit layout the image offset is twice the window offset; it is masked to the
// image, so the upper half of the window wraps to the start of the image.
#include "framework/RomDevice.h"

#include <cstring>

namespace {

// The constructor stores the device itself as head.owner, so the record alone leads back to the
// ROM it controls.
void OpSetHalfWidth(RomControlRecord* record, uint32_t flag)
{
    static_cast<RomDevice*>(record->head.owner)->SetHalfWidth(flag);
}

} // namespace

RomDevice::RomDevice(uint32_t base, uint32_t range)
    : PhysicalBusDevice(base, range), m_image(nullptr), m_image_size(0), m_mask(0), m_wide(1)
{
    m_control = {};
    m_control.head = {sizeof m_control, "RomControl", this};
    m_control.SetHalfWidth = &OpSetHalfWidth;
}

RomDevice::~RomDevice() = default;

void RomDevice::SetImage(uint8_t* image, uint32_t size)
{
    m_image = image;
    m_image_size = image != nullptr ? size : 0;
    // With no image the size is 0 and this wraps to 0xFFFFFFFF; Initialise answers 0 in that
    // state.
    m_mask = m_image_size - 1;
}

int RomDevice::Initialise()
{
    m_range = static_cast<uint32_t>(GetInt("size", static_cast<int32_t>(m_range)));
    if (PhysicalBusDevice::Initialise() == 0 || m_image_size == 0)
        return 0;
    // The window arithmetic needs whole pages of a power-of-two image.
    if (m_image_size < 4096 || (m_image_size & (m_image_size - 1)) != 0)
        return 0;
    m_mask = m_image_size - 1;
    // No length was set, so the whole image is mapped once. The page count has to follow the
    // range: a 0x10000 byte image gives 16 pages.
    if (m_range == 0) {
        m_range = m_image_size;
        m_page_count = m_image_size >> 12;
    }
    PublishInterface(&m_control);
    return PhysicalBusDevice::Initialise();
}

uint16_t RomDevice::LowHalf(uint32_t image_offset) const
{
    uint16_t value;
    // Clearing the low two bits lands on the start of an image word, whose first two bytes are the
    // half shown.
    std::memcpy(&value, m_image + (image_offset & m_mask & ~3u), 2);
    return value;
}

uint32_t RomDevice::ReadWord(uint32_t page, uint32_t offset)
{
    if (m_wide != 0) {
        uint32_t value;
        std::memcpy(&value, m_image + ImageOffset(page, offset & 0xFFC), 4);
        return value;
    }
    // Two window halves come from two neighbouring image words. Window offset 4 reads the halves
    // at image bytes 8 and 12, the latter in the upper 16 bits.
    const uint32_t a = ImageOffset(page, offset & 0xFFC);
    return (static_cast<uint32_t>(LowHalf(2 * a + 4)) << 16) | LowHalf(2 * a);
}

uint16_t RomDevice::ReadHalf(uint32_t page, uint32_t offset)
{
    if (m_wide != 0) {
        uint16_t value;
        std::memcpy(&value, m_image + ImageOffset(page, offset & 0xFFE), 2);
        return value;
    }
    return LowHalf(2 * ImageOffset(page, offset & 0xFFE));
}

uint8_t RomDevice::ReadByte(uint32_t page, uint32_t offset)
{
    const uint32_t a = ImageOffset(page, offset & 0xFFF);
    if (m_wide != 0)
        return m_image[a];
    // Window bytes 0, 1, 2, 3 come from image bytes 0, 1, 4, 5: the upper two bytes of each image
    // word are skipped.
    const uint32_t byte = (a & 1) == 0 ? 2 * a : 2 * a - 1;
    return m_image[byte & m_mask];
}

uint8_t* RomDevice::ReadHook(uint32_t page)
{
    // In the 16-bit layout the bytes shown are not contiguous in memory, so no pointer could stand
    // for the page.
    return m_wide != 0 ? m_image + (((page - m_first_page) << 12) & m_mask) : nullptr;
}
