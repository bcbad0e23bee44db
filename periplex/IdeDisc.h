// IdeDisc ("IdeDisc"): an IDE hard disc kept in a host image file, sectors in CHS order
// with no header. At Connect it finds "IdeController", opens (or creates) its image,
// settles the geometry and attaches its "IdeDisc" record to a position of the channel;
// the guest then drives it through the channel's task file, which the disc reads and
// writes in place. CHS addressing, one sector per transfer buffer.
//
// Settings: "IdeDrive" (position 0, 1 or -1 for the first free), "Filename" (required;
// found along the search path), "Shape" (cylinders, heads, sectors, sector size: four
// numbers with anything between them), "Size" (bytes, for 16 heads of 63 sectors of 512
// bytes, without "Shape"), "ReadOnly" (integer, default 0: non-zero refuses every
// write). Without a complete geometry the disc's ADFS boot block, or else 16 heads of
// 63 sectors, gives it. An image without any write bit, or on a read-only file system,
// refuses writes too, for every user, root included: it is never opened to write.
//
// Lifecycle:
//   Initialise  reads "IdeDrive"
//   Connect     needs "IdeController" and "Filename"; opens or creates the image
//               (for reading and writing, else read-only); attaches
//   Disconnect  detaches, closes the image
#pragma once

#include <cstdint>

#include "framework/Component.h"
#include "periplex/IdeRecords.h"

class IdeDisc : public Component {
public:
    static constexpr uint32_t BUFFER_SIZE = 1024;
    static constexpr uint32_t IDENTIFY_SIZE = 512;
    static constexpr uint64_t PROBE_OFFSET = 3072;

    IdeDisc();
    ~IdeDisc() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    int Initialise() override;
    int Connect() override;
    int Disconnect() override;

    // "IdeDisc".
    void SoftReset() {}
    void Select(uint32_t on);
    void Command(uint8_t command);
    void Continue();

    IdeDiscRecord* DiscRecord() { return &m_disc; }
    uint32_t Cylinders() const { return m_cylinders; }
    uint8_t Heads() const { return m_heads; }
    uint8_t Sectors() const { return m_sectors; }
    uint32_t SectorSize() const { return m_sector_size; }
    bool HasImage() const { return m_fd >= 0; }
    bool ReadOnly() const { return m_read_only; }

private:
    // Settles geometry and image; false when Connect must fail.
    bool OpenImage();
    void ParseShape(const char* shape);
    // Reads the boot block's disc record; true when it gave the geometry.
    bool ProbeAdfs();
    // The image offset of sector s of head h on cylinder k; false when it is not on the
    // disc or not in the file.
    bool SectorOffset(uint32_t k, uint32_t h, uint32_t s, uint64_t& offset) const;
    bool ReadSector(uint32_t k, uint32_t h, uint32_t s);
    bool WriteSector(uint32_t k, uint32_t h, uint32_t s);
    void CloseImage();

    void Abort();
    void RunRead();
    void RunWrite();
    void RunIdentify();
    bool SizeCodeMatches() const;
    // The next sector of a multi-sector transfer.
    void AdvanceSector();

    IdeControllerRecord* m_controller = nullptr;
    IdeDiscRecord m_disc;
    bool m_attached = false;
    int32_t m_position = -1;
    const char* m_filename = nullptr;
    int m_fd = -1;  // the open image
    bool m_read_only = false;
    uint64_t m_image_size = 0;  // the file's length when it was opened
    uint32_t m_cylinders = 0;
    uint8_t m_heads = 0;
    uint8_t m_sectors = 0;
    uint32_t m_sector_size = 512;

    uint8_t m_state = 0;
    uint8_t m_command = 0;
    uint8_t m_head = 0;
    uint8_t m_buffer[BUFFER_SIZE] = {};
    uint32_t m_transfer_length = 0;
};
