// HostCommandPodule: the expansion card through which a RISC OS driver in the card's ROM
// talks to the host. IOC space: a paged, byte-wide ROM window (0x0000-0x1FFF, one ROM
// byte per word) and the registers at 0x2000-0x2067; every width reaches the same
// register. MEMC space: a 16 KB data window onto the current channel's buffer. 64
// independent command channels, each a HostCommand made by CreateCommand the first time
// it is selected; a command that finishes in the background is queued for the driver,
// with the card's IRQ raised while the queue is not empty and the mask allows it.
//
// Keys: "Trace" (bit 1 completion lines, bit 2 trap lines), "rom" (file name looked up
// along the search path, default "wharfilerom.dat").
//
// Lifecycle (after Podule's): Initialise loads the ROM (fails without one); Connect
// needs "Scheduler"; Reset selects channel 0 and clears mask, status, queue and page;
// Disconnect deletes every command object (each waits for its worker); Finalise frees
// the ROM. Everything runs on the emulation thread; a worker hands its channel back
// only by posting Message(0, channel).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/Scheduler.h"
#include "wharfile2/Podule.h"

// One channel's command: arguments, status, error, tag and a 16 KB buffer that the data
// window shows while the channel is current.
class HostCommand {
public:
    static constexpr uint32_t BUFFER_SIZE = 16384;
    static constexpr uint32_t ARGUMENTS = 16;
    // Status values.
    static constexpr uint32_t DONE = 0;
    static constexpr uint32_t FAILED = 1;
    static constexpr uint32_t BUSY = 2;
    // Filing-system errors raised by the buffer utilities.
    static constexpr uint32_t ERROR_BAD_STRING = 6;
    static constexpr uint32_t ERROR_BUFFER_FULL = 15;

    HostCommand();
    virtual ~HostCommand();
    HostCommand(const HostCommand&) = delete;
    HostCommand& operator=(const HostCommand&) = delete;

    // Runs the command in the argument words (on the emulation thread, inside the start
    // write). A command that finishes here leaves status DONE or FAILED; one that goes
    // to the background leaves BUSY and posts Message(0, channel) when done.
    virtual void Execute();
    // On the emulation thread once a background command finished: results into the
    // arguments and the buffer.
    virtual void Completing();
    // When the driver pops the command from the completion queue: the final status.
    virtual void Complete();

    // Stores the string cursor in the argument word, copies the text and its zero to the
    // buffer there and moves the cursor past it (null text: an empty string). A string
    // that does not fit leaves word and cursor alone, sets error 15 and answers false.
    bool AppendString(uint32_t argument, const char* text);
    // The zero-terminated string at the buffer offset; null, with error 6, when the
    // offset lies outside the buffer or no zero follows it inside. It points into the
    // live buffer: use it only inside the start write, while the guest cannot run.
    const char* BufferAt(uint32_t offset);
    // A copy of the zero-terminated string at the buffer offset, taken first and then
    // checked, so that a guest writing the buffer meanwhile cannot make it run past the
    // end; false (error left alone) when the offset lies outside the buffer or no zero
    // follows it inside.
    bool CopyString(uint32_t offset, std::string* out) const;

    uint8_t* Buffer() { return m_buffer.get(); }

    uint32_t trace_flags = 0;
    uint32_t channel = 0;
    uint32_t arguments[ARGUMENTS] = {};
    uint32_t status = DONE;
    uint32_t error = 0;
    uint32_t tag = 0;
    uint32_t buffer_size = BUFFER_SIZE;
    uint32_t string_cursor = 0;
    HostCommand* queue_next = nullptr;
    bool queued = false;  // on the completion queue

private:
    std::unique_ptr<uint8_t[]> m_buffer;
};

class HostCommandPodule : public Podule {
public:
    static constexpr uint32_t CHANNELS = 64;
    static constexpr uint32_t ROM_PAGE_BYTES = 2048;
    static constexpr uint32_t DATA_WINDOW_MASK = 0x3FFF;
    static constexpr uint32_t MESSAGE_REPEAT_TICKS = 1000000;
    // Larger ROM files are refused.
    static constexpr uint64_t MAX_ROM_BYTES = 64u << 20;

    // Register offsets in the IOC space.
    enum Register : uint32_t {
        CHANNEL_SELECT = 0x2000,
        INTERRUPT_STATUS = 0x2004,
        INTERRUPT_MASK = 0x2008,
        COMPLETION = 0x200C,
        TRAP = 0x2010,
        ROM_PAGE = 0x2014,
        START = 0x2018,
        STATUS = 0x201C,
        ERROR = 0x2020,
        TAG = 0x2024,
        ARGUMENT0 = 0x2028,
        ARGUMENT_END = 0x2068,
    };
    // "Trace" bits.
    static constexpr uint32_t TRACE_SYNC = 2;
    static constexpr uint32_t TRACE_TRAP = 4;

    HostCommandPodule();
    ~HostCommandPodule() override;

    int Initialise() override;
    int Connect() override;
    int Disconnect() override;
    int Finalise() override;
    int Reset() override;
    // (0, channel): the channel's background command finished; (1, 0): re-assert the
    // IRQ every half second. Others are ignored.
    void Message(uint32_t a, uint32_t b) override;

    void IocWrite(uint32_t offset, uint32_t value, uint32_t width) override;
    uint32_t IocRead(uint32_t offset, uint32_t width) override;
    void MemcWrite(uint32_t offset, uint32_t value, uint32_t width) override;
    uint32_t MemcRead(uint32_t offset, uint32_t width) override;
    uint8_t* MemcHook(uint32_t page, uint32_t flag) override;

    // A new command object for a channel; the base's does nothing.
    virtual HostCommand* CreateCommand();

    HostCommand* Current() const { return m_current; }
    HostCommand* Channel(uint32_t n) const { return n < CHANNELS ? m_channels[n] : nullptr; }
    uint32_t TraceFlags() const { return m_trace; }
    SchedulerRecord* Scheduler() const { return m_scheduler; }

protected:
    // Deletes every command object (the data window's pages are invalidated first).
    void DeleteCommands();

private:
    bool LoadRom(const char* name);
    void SelectChannel(uint32_t value);
    uint32_t ReadRom(uint32_t offset, uint32_t width) const;
    uint32_t PopCompletion();
    void UpdateIrq();

    std::array<HostCommand*, CHANNELS> m_channels;
    HostCommand* m_current;
    uint32_t m_rom_page;
    std::vector<uint8_t> m_rom;
    uint32_t m_irq_status;
    uint32_t m_irq_mask;
    HostCommand* m_queue_head;
    HostCommand* m_queue_tail;
    uint32_t m_trace;
    SchedulerRecord* m_scheduler;
};
