// An IDE disc in a host file. The geometry comes from the settings, from the disc
// record in an ADFS boot block (at byte 3072, where ADFS keeps it on a hard disc) or,
// failing both, from the file size at 16 heads of 63 sectors. Commands run as small
// state machines that stop whenever the guest has a sector to move.
//
// Checks and limits: offsets are 64-bit; sector number 0 is not on the
// disc (sector not found); a disc record whose sector size is outside 128-1024 bytes
// fails the probe (the sector buffer holds 1,024); sectors are read and written at their
// offsets in the file as it is at that transfer, so an image cut short or rewritten on
// the host while mounted reads as it now is; a sector beyond the end of a file shorter
// than its geometry is not found, on reading and on writing (Connect says once that the
// file is short, and a write never extends it); a
// failed or short host write ends the command as a failed write, with a console line; a
// new image is created exclusively, so an existing file is never truncated, and an
// existing file that will not open fails Connect with a message; a folder is no image;
// an absolute "Filename" is taken as it is; paths of 1,024 bytes or more are refused.
// An image without any write bit, on a read-only file system or marked "ReadOnly" is
// never opened to write, whoever runs the emulator (a marked one is never created).
#include "periplex/IdeDisc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/Module.h"
#include "periplex/ImageFile.h"

namespace {

// One IDENTIFY buffer for the plug-in: one transfer uses it at a time.
uint8_t s_identify[IdeDisc::IDENTIFY_SIZE];

constexpr uint32_t PATH_LIMIT = 1024;
constexpr uint32_t DEFAULT_HEADS = 16;
constexpr uint32_t DEFAULT_SECTORS = 63;
constexpr uint32_t SIZE_CYLINDER = DEFAULT_HEADS * DEFAULT_SECTORS * 512;  // 516,096
constexpr uint32_t MIN_SECTOR = 128;
constexpr uint32_t MAX_SECTOR = 1024;

IdeDisc* Owner(IdeDiscRecord* record)
{
    return static_cast<IdeDisc*>(record->head.owner);
}

bool ValidSectorSize(uint32_t size)
{
    return size == 128 || size == 256 || size == 512 || size == 1024;
}

// Skips to the next digit and reads a decimal number, saturating at 2^32 - 1; false
// when the text has no more digits.
bool NextNumber(const char*& text, uint32_t& value)
{
    while (*text != '\0' && (*text < '0' || *text > '9'))
        ++text;
    if (*text == '\0')
        return false;
    uint64_t n = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(*text - '0'), UINT32_MAX);
    value = static_cast<uint32_t>(n);
    return true;
}

void PutWord(uint32_t word, uint32_t value)
{
    s_identify[word * 2] = static_cast<uint8_t>(value);
    s_identify[word * 2 + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

ComponentClass& IdeDisc::Class()
{
    static ComponentClass c(&MakeComponent<IdeDisc>, "IdeDisc");
    return c;
}

ComponentClassRecord* IdeDisc::GetClass()
{
    return Class().Record();
}

IdeDisc::IdeDisc()
{
    m_disc.head = {sizeof m_disc, "IdeDisc", this};
    m_disc.SoftReset = [](IdeDiscRecord* r) { Owner(r)->SoftReset(); };
    m_disc.Select = [](IdeDiscRecord* r, uint32_t on) { Owner(r)->Select(on); };
    m_disc.Command = [](IdeDiscRecord* r, uint8_t command) { Owner(r)->Command(command); };
    m_disc.Continue = [](IdeDiscRecord* r) { Owner(r)->Continue(); };
}

IdeDisc::~IdeDisc()
{
    CloseImage();
}

int IdeDisc::Initialise()
{
    m_position = GetInt("IdeDrive", -1);
    m_controller = nullptr;
    m_attached = false;
    CloseImage();
    m_cylinders = 0;
    m_heads = m_sectors = 0;
    m_sector_size = 512;
    return 1;
}

int IdeDisc::Connect()
{
    if (FindPeers({Required(m_controller, "IdeController")}) == 0)
        return 0;
    if (!OpenImage())
        return FailConnect();
    m_attached = m_controller->AttachDrive(m_controller, &m_disc, m_position) != 0;
    return m_attached ? 1 : FailConnect();
}

int IdeDisc::Disconnect()
{
    if (m_controller != nullptr && m_attached)
        m_controller->DetachDrive(m_controller, &m_disc);
    m_attached = false;
    m_controller = nullptr;
    m_state = 0;
    CloseImage();
    return 1;
}

void IdeDisc::CloseImage()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_image_size = 0;
}

// Opening ------------------------------------------------------------------------------

void IdeDisc::ParseShape(const char* shape)
{
    uint32_t value = 0;
    if (!NextNumber(shape, value))
        return;
    m_cylinders = value;
    if (!NextNumber(shape, value))
        return;
    m_heads = static_cast<uint8_t>(value);
    if (!NextNumber(shape, value))
        return;
    m_sectors = static_cast<uint8_t>(value);
    if (NextNumber(shape, value))
        m_sector_size = value;
}

bool IdeDisc::OpenImage()
{
    CloseImage();
    m_cylinders = 0;
    m_heads = m_sectors = 0;
    m_sector_size = 512;
    m_read_only = false;

    m_filename = GetString("Filename", nullptr);
    if (m_filename == nullptr || m_filename[0] == '\0') {
        ConsolePrintf("IDE disk: no 'Filename' given\n");
        return false;
    }
    const char* shape = GetString("Shape", nullptr);
    if (shape != nullptr) {
        ParseShape(shape);
    } else {
        const int32_t size = GetInt("Size", 0);
        if (size > 0) {
            m_sector_size = 512;
            m_sectors = DEFAULT_SECTORS;
            m_heads = DEFAULT_HEADS;
            m_cylinders = (static_cast<uint32_t>(size) + SIZE_CYLINDER) / SIZE_CYLINDER;
        }
    }
    if (!ValidSectorSize(m_sector_size)) {
        ConsolePrintf("IDE disk: sector size must be 128,256,512 or 1024\n");
        return false;
    }

    // The first folder of the search path that holds the file, else the first folder.
    std::string path;
    if (m_filename[0] == '/') {
        path = m_filename;
    } else {
        const char* const* folders = GetSearchPath();
        for (int i = 0; folders != nullptr && folders[i] != nullptr; ++i) {
            const std::string candidate = std::string(folders[i]) + m_filename;
            if (candidate.size() >= PATH_LIMIT)
                continue;
            if (FILE* probe = std::fopen(candidate.c_str(), "rb")) {
                std::fclose(probe);
                path = candidate;
                break;
            }
        }
        if (path.empty() && folders != nullptr && folders[0] != nullptr)
            path = std::string(folders[0]) + m_filename;
        if (path.empty())
            path = m_filename;
    }
    if (path.size() >= PATH_LIMIT) {
        ConsolePrintf("IDE disk: the image path is too long\n");
        return false;
    }

    // Read-only (no write bit, a read-only file system, or "ReadOnly") means the write
    // command is refused for every user, root included: such a file is never opened to write.
    const bool marked_read_only = GetInt("ReadOnly", 0) != 0;
    bool write_protected = true;
    m_fd = periplex::OpenImage(path.c_str(), marked_read_only, &write_protected);
    m_read_only = m_fd >= 0 && write_protected;
    struct stat info;
    if (m_fd < 0 && stat(path.c_str(), &info) == 0) {
        ConsolePrintf("IDE disk: cannot open the image %s\n", path.c_str());
        return false;
    }
    if (m_fd >= 0 && (fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ConsolePrintf("IDE disk: %s is not a disc image\n", path.c_str());
        return false;
    }

    if (m_fd < 0 && marked_read_only) {
        ConsolePrintf("IDE disk: %s is marked read-only and cannot be created\n", path.c_str());
        return false;
    }
    if (m_fd < 0 && m_cylinders != 0 && m_heads != 0 && m_sectors != 0) {
        // Exclusive: a file that appeared meanwhile is never truncated.
        m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
        if (m_fd < 0) {
            ConsolePrintf("Failed to create new IDE disk\n");
            return false;
        }
        const uint64_t total = uint64_t{m_cylinders} * m_heads * m_sectors * m_sector_size;
        const uint8_t zero = 0;
        if (total > INT64_MAX || !periplex::WriteImage(m_fd, total - 1, &zero, 1)) {
            CloseImage();
            unlink(path.c_str());
            ConsolePrintf("Failed to create new IDE disk\n");
            return false;
        }
        ConsolePrintf("Created new IDE drive with shape %d %d %d %d\n", static_cast<int>(m_cylinders),
                      static_cast<int>(m_heads), static_cast<int>(m_sectors), static_cast<int>(m_sector_size));
    }

    if (m_fd >= 0) {
        const int64_t end = periplex::ImageLength(m_fd);
        m_image_size = end > 0 ? static_cast<uint64_t>(end) : 0;
    }

    if (m_cylinders == 0 || m_heads == 0 || m_sectors == 0) {
        if (ProbeAdfs()) {
            ConsolePrintf("IDE disk: Looks like an ADFS formatted disk\n");
        } else {
            ConsolePrintf("IDE disk: Unknown format, assuming 16 heads and 63 sectors\n");
            m_heads = DEFAULT_HEADS;
            m_sectors = DEFAULT_SECTORS;
            m_cylinders = static_cast<uint32_t>(std::min<uint64_t>(
                m_image_size / (uint64_t{DEFAULT_HEADS} * DEFAULT_SECTORS * m_sector_size), UINT32_MAX));
        }
    }
    if (m_cylinders == 0) {
        ConsolePrintf("IDE disk: disk image is too small\n");
        CloseImage();
        return true;
    }
    const uint64_t needed = uint64_t{m_cylinders} * m_heads * m_sectors * m_sector_size;
    if (m_fd >= 0 && m_image_size < needed)
        ConsolePrintf("IDE disk: the image holds %" PRIu64 " bytes, less than the %" PRIu64 " of its shape\n",
                      m_image_size, needed);
    return true;
}

bool IdeDisc::ProbeAdfs()
{
    uint8_t block[512];
    if (m_fd < 0 || !periplex::ReadImage(m_fd, PROBE_OFFSET, block, sizeof block))
        return false;
    uint32_t sum = 0, carry = 0;
    for (uint32_t i = 0; i < 511; ++i) {
        const uint32_t t = sum + block[i] + carry;
        sum = t & 0xFF;
        carry = t >> 8;
    }
    if (sum != block[511])
        return false;
    const uint32_t log2_size = block[0x1C0] & 31;
    const uint32_t sector_size = 1u << log2_size;
    const uint8_t sectors = block[0x1C1];
    const uint8_t heads = static_cast<uint8_t>(block[0x1C2] + ((block[0x1C8] & 0x40) != 0 ? 1 : 0));
    const uint32_t disc_size = static_cast<uint32_t>(block[0x1D0]) | (static_cast<uint32_t>(block[0x1D1]) << 8) |
                               (static_cast<uint32_t>(block[0x1D2]) << 16) |
                               (static_cast<uint32_t>(block[0x1D3]) << 24);
    // The sector buffer holds 1,024 bytes.
    if (sectors == 0 || heads == 0 || sector_size < MIN_SECTOR || sector_size > MAX_SECTOR)
        return false;
    m_sector_size = sector_size;
    m_sectors = sectors;
    m_heads = heads;
    m_cylinders = disc_size / (uint32_t{heads} * sectors * sector_size);
    return true;
}

// Sectors ------------------------------------------------------------------------------

bool IdeDisc::SectorOffset(uint32_t k, uint32_t h, uint32_t s, uint64_t& offset) const
{
    if (m_fd < 0 || k >= m_cylinders || h >= m_heads || s == 0 || s > m_sectors)
        return false;
    offset = uint64_t{m_sector_size} * ((uint64_t{k} * m_heads + h) * m_sectors + s - 1);
    // The file's length now: it may have been cut short or grown on the host.
    const int64_t length = periplex::ImageLength(m_fd);
    return length >= 0 && offset + m_sector_size <= static_cast<uint64_t>(length);
}

bool IdeDisc::ReadSector(uint32_t k, uint32_t h, uint32_t s)
{
    uint64_t offset = 0;
    return SectorOffset(k, h, s, offset) && periplex::ReadImage(m_fd, offset, m_buffer, m_sector_size);
}

bool IdeDisc::WriteSector(uint32_t k, uint32_t h, uint32_t s)
{
    uint64_t offset = 0;
    if (!SectorOffset(k, h, s, offset))
        return false;
    if (!periplex::WriteImage(m_fd, offset, m_buffer, m_sector_size)) {
        ConsolePrintf("IDE disk: writing sector %" PRIu32 " of head %" PRIu32 " on cylinder %" PRIu32
                      " to the image failed\n",
                      s, h, k);
        return false;
    }
    return true;
}

// Commands -----------------------------------------------------------------------------

void IdeDisc::Select(uint32_t)
{
    m_state = 0;
    if (m_controller == nullptr)
        return;
    m_controller->drive_head = static_cast<uint8_t>((m_controller->drive_head & 0x1F) | 0xA0);
    m_controller->status = m_fd >= 0 ? IdeStatus::READY : 0;
}

void IdeDisc::Command(uint8_t command)
{
    if (m_state != 0 || m_controller == nullptr)
        return;
    m_command = command;
    m_controller->error = 0;
    m_controller->status = IdeStatus::READY;
    m_state = 1;
    Continue();
}

void IdeDisc::Abort()
{
    m_state = 0;
    m_controller->error = IdeError::ABORTED;
    m_controller->status |= IdeStatus::ERROR;
    m_controller->RaiseInterrupt(m_controller);
}

void IdeDisc::Continue()
{
    // Idle: a transfer of another disc's buffer ended after this one was selected.
    if (m_controller == nullptr || (m_state == 0 && m_command != 0xEC))
        return;
    IdeControllerRecord* c = m_controller;
    const uint8_t low = m_command & 0x0F;
    switch (m_command >> 4) {
    case 0x1:
        c->cylinder = 0;
        m_state = 0;
        c->RaiseInterrupt(c);
        break;
    case 0x2:
        if (low < 2)
            RunRead();
        else
            Abort();
        break;
    case 0x3:
        if (low < 2)
            RunWrite();
        else
            Abort();
        break;
    case 0x4:
        if (low < 2) {
            c->RaiseInterrupt(c);
            m_state = 0;
        } else {
            Abort();
        }
        break;
    case 0x7:
        c->status |= IdeStatus::SEEK_COMPLETE;
        c->RaiseInterrupt(c);
        m_state = 0;
        break;
    default:
        if (m_command == 0x91) {
            c->RaiseInterrupt(c);
            m_state = 0;
        } else if (m_command == 0xE3) {
            m_state = 0;
        } else if (m_command == 0xEC) {
            RunIdentify();
        } else {
            Abort();
        }
        break;
    }
}

bool IdeDisc::SizeCodeMatches() const
{
    static constexpr uint32_t SIZES[4] = {256, 512, 1024, 128};
    return SIZES[(m_controller->drive_head >> 5) & 3] == m_sector_size;
}

void IdeDisc::AdvanceSector()
{
    IdeControllerRecord* c = m_controller;
    c->sector_number = static_cast<uint8_t>(c->sector_number + 1);
    if (c->sector_number > m_sectors) {
        c->sector_number = 1;
        m_head = static_cast<uint8_t>(m_head + 1);
        if (m_head >= m_heads) {
            m_head = 0;
            c->cylinder = static_cast<uint16_t>(c->cylinder + 1);
        }
    }
}

void IdeDisc::RunRead()
{
    IdeControllerRecord* c = m_controller;
    for (;;) {
        switch (m_state) {
        case 1:
            m_state = 3;
            m_head = c->drive_head & 0x0F;
            if (!SizeCodeMatches()) {
                m_state = 0;
                c->error |= IdeError::NOT_FOUND;
                c->status |= IdeStatus::ERROR;
                c->drive_head = static_cast<uint8_t>((c->drive_head & 0xF0) | m_head);
                return;
            }
            break;
        case 3:
            m_state = 2;
            if (!ReadSector(c->cylinder, m_head, c->sector_number)) {
                m_state = 0;
                c->error |= IdeError::NOT_FOUND;
                c->status |= IdeStatus::ERROR;
                c->status &= static_cast<uint8_t>(~IdeStatus::SEEK_COMPLETE);
                c->drive_head = static_cast<uint8_t>((c->drive_head & 0xF0) | m_head);
                return;
            }
            c->status |= IdeStatus::DATA_REQUEST | IdeStatus::SEEK_COMPLETE;
            c->RaiseInterrupt(c);
            c->SetReadBuffer(c, m_buffer, m_sector_size);
            return;
        case 2:
            c->status &= static_cast<uint8_t>(~IdeStatus::DATA_REQUEST);
            c->sector_count = static_cast<uint8_t>(c->sector_count - 1);
            if (c->sector_count == 0) {
                m_state = 0;
                c->drive_head = static_cast<uint8_t>((c->drive_head & 0xF0) | m_head);
                return;
            }
            AdvanceSector();
            m_state = 3;
            break;
        default:
            return;
        }
    }
}

void IdeDisc::RunWrite()
{
    IdeControllerRecord* c = m_controller;
    const auto end = [&] {
        m_state = 0;
        c->drive_head = static_cast<uint8_t>((c->drive_head & 0xF0) | m_head);
        c->RaiseInterrupt(c);
    };
    for (;;) {
        switch (m_state) {
        case 1:
            m_state = 2;
            m_head = c->drive_head & 0x0F;
            if (!SizeCodeMatches()) {
                c->error |= IdeError::NOT_FOUND;
                c->status |= IdeStatus::ERROR;
                end();
                return;
            }
            if (m_read_only) {
                c->error |= IdeError::ABORTED;
                c->status |= IdeStatus::ERROR | IdeStatus::WRITE_FAULT;
                end();
                return;
            }
            m_transfer_length = m_sector_size;
            break;
        case 2:
            m_state = 4;
            c->status |= IdeStatus::DATA_REQUEST | IdeStatus::SEEK_COMPLETE;
            c->SetWriteBuffer(c, m_buffer, m_transfer_length);
            return;
        case 4:
            c->status &= static_cast<uint8_t>(~IdeStatus::DATA_REQUEST);
            if (!WriteSector(c->cylinder, m_head, c->sector_number)) {
                c->status &= static_cast<uint8_t>(~IdeStatus::SEEK_COMPLETE);
                c->error |= IdeError::NOT_FOUND;
                c->status |= IdeStatus::ERROR;
                end();
                return;
            }
            c->RaiseInterrupt(c);
            c->sector_count = static_cast<uint8_t>(c->sector_count - 1);
            if (c->sector_count == 0) {
                end();
                return;
            }
            AdvanceSector();
            m_state = 2;
            break;
        default:
            return;
        }
    }
}

void IdeDisc::RunIdentify()
{
    IdeControllerRecord* c = m_controller;
    std::memset(s_identify, 0, sizeof s_identify);
    switch (m_state) {
    case 1: {
        PutWord(0, 0x0442);
        PutWord(1, m_cylinders);
        PutWord(3, m_heads);
        PutWord(4, uint32_t{m_sectors} * m_sector_size);
        PutWord(5, m_sector_size);
        PutWord(6, m_sectors);
        // The model text, two characters a word, the first in the high byte.
        const size_t length = std::min<size_t>(std::strlen(m_filename != nullptr ? m_filename : ""), 40);
        for (size_t i = 0; i < length; ++i)
            s_identify[54 + (i & ~size_t{1}) + ((i & 1) != 0 ? 0 : 1)] = static_cast<uint8_t>(m_filename[i]);
        PutWord(47, 1);
        PutWord(49, 0);
        PutWord(51, 0x0200);
        PutWord(54, m_cylinders);
        PutWord(55, m_heads);
        PutWord(56, m_sectors);
        const uint32_t total = m_cylinders * m_heads * m_sectors;
        PutWord(57, total & 0xFFFF);
        PutWord(58, total >> 16);
        c->sector_count = 1;
        c->status |= IdeStatus::DATA_REQUEST;
        c->SetReadBuffer(c, s_identify, IDENTIFY_SIZE);
        c->RaiseInterrupt(c);
        m_state = 2;
        break;
    }
    case 2:
        c->status &= static_cast<uint8_t>(~IdeStatus::DATA_REQUEST);
        c->sector_count = 0;
        m_state = 0;
        c->RaiseInterrupt(c);
        break;
    default:
        c->RaiseInterrupt(c);
        break;
    }
}
