// The clock chip's RAM as a host file. Writes are gathered: the first change since the
// last save posts a message half a second ahead, and that message writes the file.
//
// Checks and limits: "size" is checked (1 to 65536) before anything is
// allocated; addresses at or above the size are ignored (writes) or read 0; a save goes
// to a temporary file renamed over the old one, so a crash never leaves a half-written
// file, and a failed save says so on the console; an empty "filename" means no file.
#include "chips/CmosRam.h"

#include <cstdio>

#include "framework/Module.h"

namespace {

CmosRamBase* OwnerOf(CmosRamRecord* record)
{
    return static_cast<CmosRamBase*>(record->head.owner);
}

void OpWrite(CmosRamRecord* record, uint32_t address, uint8_t value)
{
    OwnerOf(record)->Write(address, value);
}

uint8_t OpRead(CmosRamRecord* record, uint32_t address)
{
    return OwnerOf(record)->Read(address);
}

uint32_t OpSize(CmosRamRecord* record)
{
    return OwnerOf(record)->Size();
}

} // namespace

CmosRamBase::CmosRamBase() : m_size(0)
{
    m_record_cmos = {{sizeof m_record_cmos, "CmosRam", this}, &OpWrite, &OpRead, &OpSize};
}

CmosRamBase::~CmosRamBase() = default;

int CmosRamBase::Initialise()
{
    const int32_t size = GetInt("size", 256);
    if (size < 1 || static_cast<uint32_t>(size) > MAX_SIZE) {
        ConsolePrintf("CmosRam: size %d is not between 1 and %u\n", size, MAX_SIZE);
        return 0;
    }
    m_size = static_cast<uint32_t>(size);
    m_data.assign(m_size, 0);
    PublishInterface(&m_record_cmos);
    return 1;
}

void CmosRamBase::Write(uint32_t address, uint8_t value)
{
    if (address < m_size)
        m_data[address] = value;
}

uint8_t CmosRamBase::Read(uint32_t address)
{
    return address < m_size ? m_data[address] : 0;
}

ComponentClass& CmosRam::Class()
{
    static ComponentClass c(&MakeComponent<CmosRam>, "CmosRam");
    return c;
}

ComponentClassRecord* CmosRam::GetClass()
{
    return Class().Record();
}

CmosRam::CmosRam() : m_scheduler(nullptr), m_dirty(0) {}

CmosRam::~CmosRam() = default;

int CmosRam::Initialise()
{
    if (CmosRamBase::Initialise() == 0)
        return 0;
    const std::string name = GetString("filename", "");
    m_filename.clear();
    m_dirty = 0;
    if (name.empty())
        return 1;
    // The first folder of the search path in which the file opens, else the first one.
    const char* const* path = GetSearchPath();
    for (int i = 0; path != nullptr && path[i] != nullptr; ++i) {
        const std::string candidate = std::string(path[i]) + name;
        if (FILE* f = std::fopen(candidate.c_str(), "rb")) {
            std::fclose(f);
            m_filename = candidate;
            break;
        }
    }
    if (m_filename.empty())
        m_filename = std::string(path != nullptr && path[0] != nullptr ? path[0] : "") + name;
    if (FILE* f = std::fopen(m_filename.c_str(), "rb")) {
        // A shorter file leaves the rest zero; a folder reads nothing.
        const size_t n = std::fread(m_data.data(), 1, m_size, f);
        (void)n;
        std::fclose(f);
    }
    return 1;
}

int CmosRam::Connect()
{
    return FindPeers({Optional(m_scheduler, "Scheduler")});
}

int CmosRam::Disconnect()
{
    m_scheduler = nullptr;
    return 1;
}

int CmosRam::Finalise()
{
    m_dirty = 0;
    Save();
    m_data.clear();
    m_data.shrink_to_fit();
    return 1;
}

void CmosRam::Message(uint32_t a, uint32_t)
{
    if (a != 0)
        return;
    m_dirty = 0;
    Save();
}

void CmosRam::Write(uint32_t address, uint8_t value)
{
    if (address >= m_size)
        return;
    m_data[address] = value;
    if (m_dirty != 0)
        return;
    m_dirty = 1;
    if (m_scheduler != nullptr)
        m_scheduler->PostMessageDelayed(m_scheduler, SAVE_DELAY, Record(), 0, 0);
}

bool CmosRam::Save()
{
    if (m_filename.empty() || m_data.size() != m_size)
        return true;
    const std::string temporary = m_filename + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    bool ok = f != nullptr;
    if (ok) {
        ok = std::fwrite(m_data.data(), 1, m_size, f) == m_size;
        ok = std::fclose(f) == 0 && ok;
        ok = ok && std::rename(temporary.c_str(), m_filename.c_str()) == 0;
        if (!ok)
            std::remove(temporary.c_str());
    }
    if (!ok)
        ConsolePrintf("CmosRam: could not save %s\n", m_filename.c_str());
    return ok;
}
