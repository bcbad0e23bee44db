// A raw image stands in for the magnetic disc: every sector of every track is stored in
// order, so a sector's place in the file follows from its cylinder, head and number.
// The drive has no data timing; only the rotation is modelled, because the controllers
// learn which sectors a track holds by watching IDs pass the head.
//
// Checks and limits: offsets are 64-bit and never wrap; every transfer goes to the file
// at its offset as the file is now, so an image cut short or rewritten on the host
// while it is in the drive is read as it now is; a read that the file cannot fully
// satisfy, and a write of a sector beyond the file's end, answer NO_DATA (a write never
// extends the file) and a failed or short write DATA_ERROR, never DONE; a format with
// a size code above 6 answers NO_DATA; formatting cylinder or head 255 cannot wrap the
// counts to 0; a reset keeps the write-protect status of a read-only image; ejecting
// drops a pending ReadId; the motor stops whether or not a disc is in. Only WriteSector
// and FormatTrack write the image, and an image without any write bit, on a read-only
// file system or marked "readonly" is never opened to write, whoever runs the emulator.
#include "periplex/ImageFloppyDrive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "framework/Module.h"
#include "periplex/ImageFile.h"

namespace {

struct Geometry {
    uint64_t size;
    uint8_t sectors;
    uint8_t size_code;
    uint8_t rate;
    uint8_t first_sector;
};

// Rate 0 is the high-density rate, 2 the double-density rate.
constexpr Geometry GEOMETRIES[] = {
    {1474560, 18, 2, 0, 1},
    {737280, 9, 2, 2, 1},
    {819200, 5, 3, 2, 0},
    {1638400, 10, 3, 0, 0},
};
constexpr Geometry OTHER_SIZE = {0, 5, 3, 2, 0};
constexpr uint32_t IMAGE_CYLINDERS = 80;
constexpr uint32_t IMAGE_HEADS = 2;
constexpr uint8_t MAX_FORMAT_SIZE_CODE = 6;

ImageFloppyDrive* DriveOf(FloppyImageRecord* record)
{
    return static_cast<ImageFloppyDrive*>(record->head.owner);
}

uint32_t ChangeImageThunk(FloppyImageRecord* record, const char* path)
{
    return DriveOf(record)->ChangeImage(path);
}

}  // namespace

ComponentClass& ImageFloppyDrive::Class()
{
    static ComponentClass c(&MakeComponent<ImageFloppyDrive>, "ImageFloppyDrive");
    return c;
}

ComponentClassRecord* ImageFloppyDrive::GetClass()
{
    return Class().Record();
}

ImageFloppyDrive::ImageFloppyDrive()
{
    m_floppy_image = {{sizeof m_floppy_image, "FloppyImage", this}, &ChangeImageThunk};
    m_named_image = {{sizeof m_named_image, "ImageFloppyDrive", this}, &ChangeImageThunk};
    m_event = {{sizeof m_event, "", this}, 0, &RotationCallback};
}

ImageFloppyDrive::~ImageFloppyDrive()
{
    CloseImage();
}

int ImageFloppyDrive::Initialise()
{
    PublishInterface(&m_floppy_image);
    PublishInterface(&m_named_image);
    m_marked_read_only = GetInt("readonly", 0) != 0;
    const char* filename = GetString("filename", nullptr);
    if (filename != nullptr && filename[0] != '\0')
        ChangeImage(filename);
    return 1;
}

int ImageFloppyDrive::Connect()
{
    if (FindPeers({Required(m_scheduler, "Scheduler")}) == 0)
        return 0;
    // One revolution in 200 ms.
    m_ticks_per_revolution = m_scheduler->GetFrequency(m_scheduler) / 5;
    return FloppyDriveBase::Connect();
}

int ImageFloppyDrive::Disconnect()
{
    StopRotation();
    m_scheduler = nullptr;
    return FloppyDriveBase::Disconnect();
}

int ImageFloppyDrive::Reset()
{
    m_disc_changed = true;
    m_cylinder = 0;
    StopRotation();
    // The write-protect tab is a property of the disc, not of the drive's state: a
    // read-only image stays protected across a reset.
    m_status = m_write_protected ? DriveStatus::WRITE_PROTECTED : 0;
    return 1;
}

void ImageFloppyDrive::CloseImage()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

uint32_t ImageFloppyDrive::ChangeImage(const char* path)
{
    m_disc_changed = true;
    m_pending = nullptr;  // the disc that was to deliver the ID has gone
    CloseImage();
    if (path == nullptr) {
        m_has_image = false;
        return 0;
    }
    // Read-only (no write bit, a read-only file system, or marked in the model) means
    // write-protected for every user, root included: such a file is never opened to write.
    bool write_protected = true;
    m_fd = periplex::OpenImage(path, m_marked_read_only, &write_protected);
    m_write_protected = m_fd >= 0 && write_protected;
    if (m_write_protected)
        m_status |= DriveStatus::WRITE_PROTECTED;
    else
        m_status &= ~DriveStatus::WRITE_PROTECTED;
    // Only a regular file is a disc: a folder opens for reading but holds no sectors.
    int64_t size = -1;
    struct stat info;
    if (m_fd >= 0 && fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode))
        size = info.st_size;
    if (size < 0) {
        ConsolePrintf("ImageFloppyDrive: cannot open the floppy image %s\n", path);
        CloseImage();
        m_write_protected = false;
        m_status &= ~DriveStatus::WRITE_PROTECTED;
        m_has_image = false;
        return 0;
    }
    m_path = path;
    m_has_image = true;
    SetGeometry(static_cast<uint64_t>(size));
    return 1;
}

void ImageFloppyDrive::SetGeometry(uint64_t size)
{
    const Geometry* geometry = &OTHER_SIZE;
    for (const Geometry& g : GEOMETRIES)
        if (g.size == size)
            geometry = &g;
    if (geometry == &OTHER_SIZE)
        ConsolePrintf("ImageFloppyDrive: %s holds %" PRIu64
                      " bytes, no floppy size; taken as 80 x 2 tracks of 5 sectors of 1024 bytes\n",
                      m_path.c_str(), size);
    m_cylinders = IMAGE_CYLINDERS;
    m_heads = IMAGE_HEADS;
    m_sectors = geometry->sectors;
    m_size_code = geometry->size_code;
    m_sector_size = 128u << geometry->size_code;
    m_rate = geometry->rate;
    m_first_sector = geometry->first_sector;
    m_image_size = size;
}

uint64_t ImageFloppyDrive::Offset(uint32_t cylinder, uint32_t head, uint32_t r) const
{
    return ((uint64_t{cylinder} * m_heads + head) * m_sectors + (r - m_first_sector)) * m_sector_size;
}

bool ImageFloppyDrive::SectorOnTrack(uint8_t r) const
{
    return r >= m_first_sector && r - m_first_sector < m_sectors;
}

uint32_t ImageFloppyDrive::Motor(uint32_t on)
{
    if (on != 0) {
        if (!m_rotating && m_has_image && m_scheduler != nullptr &&
            m_scheduler->AddEvent(m_scheduler, &m_event, m_ticks_per_revolution) != 0)
            m_rotating = true;
    } else {
        StopRotation();
    }
    return 0;
}

void ImageFloppyDrive::StopRotation()
{
    if (m_rotating && m_scheduler != nullptr)
        m_scheduler->CancelEvent(m_scheduler, &m_event);
    m_rotating = false;
    m_pending = nullptr;
}

uint32_t ImageFloppyDrive::RotationCallback(EventRecord* record, uint32_t)
{
    return static_cast<ImageFloppyDrive*>(record->head.owner)->OnRotation();
}

uint32_t ImageFloppyDrive::OnRotation()
{
    const uint32_t period = m_ticks_per_revolution / (uint32_t{m_sectors} + 1);
    if (!m_has_image)
        return period;  // the motor turns on with no disc in: no hole, no IDs
    ++m_position;
    if (m_position == m_sectors) {
        NotifyIndex();
    } else {
        if (m_position > m_sectors)
            m_position = 0;
        if (m_pending != nullptr) {
            m_pending->sector = static_cast<uint8_t>(m_first_sector + m_position);
            m_pending = nullptr;
            NotifyComplete(DriveResult::DONE);
        }
    }
    return period;
}

uint32_t ImageFloppyDrive::Status()
{
    return m_status;
}

uint32_t ImageFloppyDrive::SelectRate(uint8_t rate)
{
    m_selected_rate = rate;
    return 0;
}

uint32_t ImageFloppyDrive::Specify(uint32_t, uint32_t, uint32_t)
{
    return 0;
}

uint32_t ImageFloppyDrive::DiscChanged()
{
    return m_disc_changed ? 1 : 0;
}

uint32_t ImageFloppyDrive::Abort()
{
    m_pending = nullptr;
    return 0;
}

uint32_t ImageFloppyDrive::Recalibrate()
{
    m_cylinder = 0;
    m_status |= DriveStatus::TRACK0;
    m_status &= ~DriveStatus::HEAD1;
    return DriveResult::DONE;
}

uint32_t ImageFloppyDrive::Seek(uint8_t cylinder, uint8_t head)
{
    m_disc_changed = false;
    m_cylinder = cylinder;
    if (head != 0)
        m_status |= DriveStatus::HEAD1;
    else
        m_status &= ~DriveStatus::HEAD1;
    if (cylinder != 0)
        m_status &= ~DriveStatus::TRACK0;
    return DriveResult::DONE;
}

uint32_t ImageFloppyDrive::ReadSector(SectorId id, uint8_t* buffer, uint32_t count)
{
    if (!m_has_image || m_selected_rate != m_rate)
        return DriveResult::NO_DATA;
    if (id.cylinder != m_cylinder)
        return DriveResult::WRONG_CYLINDER;
    if (id.cylinder >= m_cylinders)
        return DriveResult::NO_DATA;
    if (!SectorOnTrack(id.sector))
        return DriveResult::END_OF_CYLINDER;
    const uint64_t offset = Offset(id.cylinder, id.head, id.sector);
    if (offset + count > m_image_size)
        return DriveResult::NO_DATA;
    // A file shorter than its recorded size (cut by a format, or on the host) cannot
    // satisfy the read.
    if (!periplex::ReadImage(m_fd, offset, buffer, count))
        return DriveResult::NO_DATA;
    return DriveResult::DONE;
}

uint32_t ImageFloppyDrive::WriteSector(SectorId id, const uint8_t* buffer, uint32_t count)
{
    if (!m_has_image)
        return DriveResult::NO_DATA;
    if (m_write_protected)
        return DriveResult::WRITE_PROTECTED;
    if (id.cylinder != m_cylinder || !SectorOnTrack(id.sector))
        return DriveResult::NO_DATA_WRITE;
    const uint64_t offset = Offset(id.cylinder, id.head, id.sector);
    // Nor does a file shorter than that hold the sector to write: writing it would
    // extend the file with sectors nobody wrote.
    const int64_t length = periplex::ImageLength(m_fd);
    if (offset + count > m_image_size || length < 0 || offset + count > static_cast<uint64_t>(length))
        return DriveResult::NO_DATA;
    if (!periplex::WriteImage(m_fd, offset, buffer, count))
        return DriveResult::DATA_ERROR;
    return DriveResult::DONE;
}

uint32_t ImageFloppyDrive::ReadId(SectorId* out)
{
    if (!m_has_image || m_selected_rate != m_rate)
        return DriveResult::NO_DATA;
    m_pending = out;
    out->size_code = m_size_code;
    return DriveResult::PENDING;
}

uint32_t ImageFloppyDrive::FormatTrack(SectorId parameters, const uint8_t* buffer, uint32_t count)
{
    if (!m_has_image)
        return DriveResult::NO_DATA;
    if (m_write_protected)
        return DriveResult::WRITE_PROTECTED;
    const uint8_t head = FormatParameters::Head(parameters);
    const uint8_t sectors = FormatParameters::SectorsPerTrack(parameters);
    const uint8_t size_code = FormatParameters::SizeCode(parameters);
    // Sectors above 8 KB have no defined layout; refuse them before anything changes.
    if (size_code > MAX_FORMAT_SIZE_CODE)
        return DriveResult::NO_DATA;
    if (m_cylinder == 0 && head == 0) {
        // Formatting the first track defines the disc anew.
        uint8_t first = 255;
        for (uint32_t i = 0; i + 4 <= count; i += 4)
            first = std::min(first, buffer[i + 2]);
        m_size_code = size_code;
        m_sector_size = 128u << size_code;
        m_sectors = sectors;
        m_rate = m_selected_rate;
        m_cylinders = 1;
        m_heads = 1;
        m_first_sector = first;
    } else if (sectors != m_sectors || size_code != m_size_code) {
        return DriveResult::NO_DATA;
    }
    m_cylinders = std::max(m_cylinders, uint32_t{m_cylinder} + 1);
    m_heads = std::max(m_heads, uint32_t{head} + 1);

    const uint64_t track_bytes = uint64_t{m_sectors} * m_sector_size;
    const uint64_t file_size = uint64_t{m_heads} * m_cylinders * track_bytes;
    if (ftruncate(m_fd, static_cast<off_t>(file_size)) != 0)
        return DriveResult::DATA_ERROR;

    uint8_t fill[MAX_FORMAT_SECTOR];
    std::memset(fill, FormatParameters::Fill(parameters), m_sector_size);
    const uint64_t track = (uint64_t{m_cylinder} * m_heads + head) * track_bytes;
    for (uint32_t s = 0; s < m_sectors; ++s)
        if (!periplex::WriteImage(m_fd, track + uint64_t{s} * m_sector_size, fill, m_sector_size))
            return DriveResult::DATA_ERROR;
    return DriveResult::DONE;
}
