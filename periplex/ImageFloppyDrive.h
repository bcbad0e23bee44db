// ImageFloppyDrive ("ImageFloppyDrive"): a floppy drive whose disc is a raw sector
// image file, every sector of every track in order (cylinder, head, sector).
//
// The geometry follows from the file's size (80 cylinders, 2 heads, and 18 x 512, 9 x
// 512, 5 x 1024 or 10 x 1024 sectors; any other size is taken as 5 x 1024). The disc
// turns only while the motor runs: a revolution takes 200 ms in sectors + 1 time slots,
// one per sector and one for the index hole, and a ReadId completes at the next sector
// slot.
//
// Settings: "filename" (string): the image inserted at Initialise; "readonly" (integer,
// default 0): when non-zero every image in the drive is write-protected. An image file
// without any write bit, or on a read-only file system, is write-protected too, for
// every user, root included: it is never opened to write.
// Records: "FloppyImage" and "ImageFloppyDrive" (ChangeImage), "FloppyDevice".
// Lifecycle:
//   Initialise  publishes both image records, inserts "filename" when set; always 1
//   Connect     finds "Scheduler" (required), then attaches as the base does
//   Reset       disc changed, cylinder 0, motor stopped, nothing pending
//   Disconnect  stops the disc, then detaches
// The destructor closes the image.
#pragma once

#include <cstdint>
#include <string>

#include "framework/Scheduler.h"
#include "periplex/FloppyDriveBase.h"

class ImageFloppyDrive : public FloppyDriveBase {
public:
    ImageFloppyDrive();
    ~ImageFloppyDrive() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    int Initialise() override;
    int Connect() override;
    int Disconnect() override;
    int Reset() override;

    uint32_t Motor(uint32_t on) override;
    uint32_t Status() override;
    uint32_t SelectRate(uint8_t rate) override;
    uint32_t Specify(uint32_t step, uint32_t a, uint32_t b) override;
    uint32_t DiscChanged() override;
    uint32_t Abort() override;
    uint32_t Recalibrate() override;
    uint32_t Seek(uint8_t cylinder, uint8_t head) override;
    uint32_t ReadSector(SectorId id, uint8_t* buffer, uint32_t count) override;
    uint32_t WriteSector(SectorId id, const uint8_t* buffer, uint32_t count) override;
    uint32_t ReadId(SectorId* out) override;
    uint32_t FormatTrack(SectorId parameters, const uint8_t* buffer, uint32_t count) override;

    // Ejects on a null path. 1 when an image is inserted now.
    uint32_t ChangeImage(const char* path);

    bool HasImage() const { return m_has_image; }
    bool IsWriteProtected() const { return m_write_protected; }
    bool IsRotating() const { return m_rotating; }
    uint32_t Cylinders() const { return m_cylinders; }
    uint32_t Heads() const { return m_heads; }
    uint32_t SectorsPerTrack() const { return m_sectors; }
    uint32_t SectorSize() const { return m_sector_size; }
    uint8_t RateCode() const { return m_rate; }
    uint8_t FirstSector() const { return m_first_sector; }
    uint64_t ImageSize() const { return m_image_size; }
    uint8_t Cylinder() const { return m_cylinder; }
    uint32_t TicksPerRevolution() const { return m_ticks_per_revolution; }

    // The largest sector FormatTrack writes (size code 6).
    static constexpr uint32_t MAX_FORMAT_SECTOR = 8192;

private:
    static uint32_t RotationCallback(EventRecord* record, uint32_t lateness);
    uint32_t OnRotation();
    void StopRotation();
    void CloseImage();
    void SetGeometry(uint64_t size);
    // The byte offset of sector R of (cylinder, head); 64-bit, so it never wraps.
    uint64_t Offset(uint32_t cylinder, uint32_t head, uint32_t r) const;
    bool SectorOnTrack(uint8_t r) const;

    FloppyImageRecord m_floppy_image;
    FloppyImageRecord m_named_image;
    SchedulerRecord* m_scheduler = nullptr;
    EventRecord m_event;
    uint32_t m_ticks_per_revolution = 400000;

    bool m_disc_changed = true;
    bool m_has_image = false;
    bool m_rotating = false;
    SectorId* m_pending = nullptr;  // the caller's ID of a pending ReadId
    bool m_write_protected = false;
    bool m_marked_read_only = false;  // "readonly": every image in this drive is protected
    uint32_t m_status = 0;
    int m_fd = -1;  // the open image
    std::string m_path;

    // Cylinders and heads are wider than the 8 bits a disc needs, so that formatting
    // cylinder 255 or head 255 cannot wrap the count to 0.
    uint32_t m_cylinders = 0;
    uint32_t m_heads = 0;
    uint8_t m_sectors = 0;
    uint8_t m_size_code = 0;
    uint32_t m_sector_size = 0;
    uint8_t m_rate = 0;
    uint8_t m_first_sector = 0;
    uint64_t m_image_size = 0;

    uint8_t m_cylinder = 0;
    uint32_t m_position = 0;  // 0 to sectors per track (the index slot)
    uint8_t m_selected_rate = 0;
};
