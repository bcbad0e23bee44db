// CmosRam (class "CmosRam"): the battery-backed RAM of the clock chip, "size" bytes
// (default 256) kept in the host file "filename" (found along the search path). The
// file is written 1,000,000 ticks (half a second) after the first change since the
// last save, and at Finalise. "CmosRam" gives Write, Read and Size; an address at or
// above the size is ignored on write and reads 0.
//
// Lifecycle: Initialise checks "size", allocates, publishes "CmosRam" and loads the
// file; Connect binds "Scheduler" (optional: without it the RAM is saved only at
// Finalise); Finalise saves and frees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/Component.h"
#include "framework/Scheduler.h"

// "CmosRam".
struct CmosRamRecord {
    InterfaceRecord head;
    void (*Write)(CmosRamRecord* record, uint32_t address, uint8_t value);
    uint8_t (*Read)(CmosRamRecord* record, uint32_t address);
    uint32_t (*Size)(CmosRamRecord* record);
};

// The byte memory and its record; never created on its own.
class CmosRamBase : public Component {
public:
    static constexpr uint32_t MAX_SIZE = 0x10000;

    CmosRamBase();
    ~CmosRamBase() override;

    // Reads and checks "size" (1 to 65536; 0 with a console line otherwise), allocates
    // the zeroed buffer and publishes "CmosRam".
    int Initialise() override;

    virtual void Write(uint32_t address, uint8_t value);
    virtual uint8_t Read(uint32_t address);

    uint32_t Size() const { return m_size; }

protected:
    CmosRamRecord m_record_cmos;
    uint32_t m_size;
    std::vector<uint8_t> m_data;
};

class CmosRam : public CmosRamBase {
public:
    // Ticks from the first change to the save.
    static constexpr uint32_t SAVE_DELAY = 1000000;

    CmosRam();
    ~CmosRam() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    int Initialise() override;
    int Connect() override;
    int Disconnect() override;
    int Finalise() override;
    void Message(uint32_t a, uint32_t b) override;
    void Write(uint32_t address, uint8_t value) override;

    // The file the RAM lives in ("" when "filename" is empty: never saved).
    const std::string& Path() const { return m_filename; }
    bool Dirty() const { return m_dirty != 0; }
    // Writes the whole buffer to a temporary file beside the path and renames it over
    // the path; false (with one console line) when that fails.
    bool Save();

private:
    std::string m_filename;
    SchedulerRecord* m_scheduler;
    int32_t m_dirty;
};
