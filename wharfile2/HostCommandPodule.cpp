// The host command card. The driver selects a channel, writes its arguments and starts
// it; a command either finishes inside the start write (the driver reads the status at
// once) or goes to its worker thread, which posts Message(0, channel) when done; the card
// then queues the command and raises its interrupt, and each read of the completion
// register pops one command and returns its tag.
//
// Checks and limits: ROM bytes past the image read 0xFF and the ROM page
// check cannot wrap; a data-window word lies at offset & 0x3FFC, so it never runs past
// the buffer; a completion message for a channel without a command, or for a command
// already queued, is ignored; the data window's pages are invalidated before the
// commands behind them are freed; the channel table outlives Disconnect, so Connect and
// Reset may follow again.
#include "wharfile2/HostCommandPodule.h"

#include <cstdio>
#include <cstring>

#include "framework/Module.h"

// Register and data-window accesses act on the one command in m_current, while completions are
// looked up by channel number and may belong to another channel. A background command passes
// through Execute in the start write, Completing in Message and Complete in PopCompletion. The
// queue is linked through the commands' own queue_next, so a command can be on it only once, which
// its queued flag enforces. Until a channel is selected, reads that need a command give all ones
// and writes to it are dropped.
HostCommand::HostCommand() : m_buffer(new uint8_t[BUFFER_SIZE]())
{
}

HostCommand::~HostCommand() = default;

void HostCommand::Execute() {}
void HostCommand::Completing() {}
void HostCommand::Complete() {}

bool HostCommand::AppendString(uint32_t argument, const char* text)
{
    if (text == nullptr)
        text = "";
    const size_t length = strlen(text);
    // The cursor is checked before the subtraction, which would otherwise wrap. With the cursor at
    // 16380, "abc" and its zero fill the last 4 bytes exactly; "abcd" needs 5 and is refused. An
    // argument index past 15 is refused with the same error.
    if (argument >= ARGUMENTS || string_cursor > BUFFER_SIZE || length + 1 > BUFFER_SIZE - string_cursor) {
        error = ERROR_BUFFER_FULL;
        return false;
    }
    arguments[argument] = string_cursor;
    memcpy(m_buffer.get() + string_cursor, text, length + 1);
    string_cursor += static_cast<uint32_t>(length + 1);
    return true;
}

const char* HostCommand::BufferAt(uint32_t offset)
{
    // The search is bounded by the bytes left in the buffer, so a missing zero cannot lead it past
    // the end.
    if (offset >= BUFFER_SIZE || memchr(m_buffer.get() + offset, 0, BUFFER_SIZE - offset) == nullptr) {
        error = ERROR_BAD_STRING;
        return nullptr;
    }
    return reinterpret_cast<const char*>(m_buffer.get() + offset);
}

bool HostCommand::CopyString(uint32_t offset, std::string* out) const
{
    if (offset >= BUFFER_SIZE)
        return false;
    // Each byte is read once, into the copy; only the copy is searched.
    std::string copy(reinterpret_cast<const char*>(m_buffer.get() + offset), BUFFER_SIZE - offset);
    // The copy was made with an explicit length and may hold several zeros; the first one ends the
    // string. Without one, *out keeps its old value.
    const size_t end = copy.find('\0');
    if (end == std::string::npos)
        return false;
    copy.resize(end);
    *out = std::move(copy);
    return true;
}

HostCommandPodule::HostCommandPodule()
    : Podule(HAS_MEMC | 1), m_channels{}, m_current(nullptr), m_rom_page(0), m_irq_status(0), m_irq_mask(0),
      m_queue_head(nullptr), m_queue_tail(nullptr), m_trace(0), m_scheduler(nullptr)
{
}

HostCommandPodule::~HostCommandPodule()
{
    // After Disconnect the entries are already null and nothing is left to delete here.
    for (HostCommand*& command : m_channels) {
        delete command;
        command = nullptr;
    }
}

// The channel table owns the object returned and deletes it. A null result leaves the selection as
// it was.
HostCommand* HostCommandPodule::CreateCommand()
{
    return new HostCommand;
}

bool HostCommandPodule::LoadRom(const char* name)
{
    const char* const* folders = GetSearchPath();
    for (size_t i = 0; folders != nullptr && folders[i] != nullptr; ++i) {
        // Folder and name are joined as they stand, so a folder entry has to bring its own
        // trailing separator.
        const std::string path = std::string(folders[i]) + name;
        FILE* file = fopen(path.c_str(), "rb");
        if (file == nullptr)
            continue;
        std::vector<uint8_t> bytes;
        uint8_t chunk[65536];
        size_t got;
        bool too_big = false;
        while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
            // Tested before the chunk is appended, so the vector never grows past the limit; a
            // file of exactly MAX_ROM_BYTES is accepted.
            if (bytes.size() + got > MAX_ROM_BYTES) {
                too_big = true;
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        fclose(file);
        // The first file that opens decides the result: one that is too large ends the search
        // instead of moving on to the next folder.
        if (too_big) {
            ConsolePrintf("Wharfile rom image %s is larger than %u bytes\n", path.c_str(),
                          static_cast<unsigned>(MAX_ROM_BYTES));
            return false;
        }
        m_rom = std::move(bytes);
        return true;
    }
    return false;
}

int HostCommandPodule::Initialise()
{
    m_trace = static_cast<uint32_t>(GetInt("Trace", 0));
    if (m_trace != 0)
        ConsolePrintf("   tracing enabled\n");
    const char* name = GetString("rom", "wharfilerom.dat");
    if (name == nullptr || !LoadRom(name)) {
        ConsolePrintf("Wharfile failed to load rom image\n");
        return 0;
    }
    m_current = nullptr;
    m_queue_head = m_queue_tail = nullptr;
    return Podule::Initialise();
}

int HostCommandPodule::Connect()
{
    if (FindPeers({Required(m_scheduler, "Scheduler")}) == 0)
        return 0;
    return Podule::Connect();
}

void HostCommandPodule::DeleteCommands()
{
    // The bus may still hold direct pointers into the current buffer.
    if (m_current != nullptr)
        for (uint32_t page = 0; page < MEMC_PAGES; ++page)
            InvalidateMemcPages(page, 3);
    m_current = nullptr;
    m_queue_head = m_queue_tail = nullptr;
    for (HostCommand*& command : m_channels) {
        delete command;
        command = nullptr;
    }
}

int HostCommandPodule::Disconnect()
{
    // The commands go first, while the scheduler and the base connection are still there, because
    // deleting one waits for its worker. A completion message that arrives afterwards finds a null
    // channel and is dropped.
    DeleteCommands();
    m_irq_status = 0;
    m_scheduler = nullptr;
    return Podule::Disconnect();
}

int HostCommandPodule::Finalise()
{
    m_rom.clear();
    m_rom.shrink_to_fit();
    return Podule::Finalise();
}

int HostCommandPodule::Reset()
{
    // Creates channel 0's command if it does not exist yet; other channels keep their objects and
    // their arguments.
    SelectChannel(0);
    m_irq_mask = 0;
    m_irq_status = 0;
    // The next link is saved before it is cleared. The queued flag must be cleared too, or Message
    // would ignore later completions of that channel. Complete is not called for the commands
    // dropped here.
    for (HostCommand* command = m_queue_head; command != nullptr;) {
        HostCommand* next = command->queue_next;
        command->queue_next = nullptr;
        command->queued = false;
        command = next;
    }
    m_queue_head = m_queue_tail = nullptr;
    m_rom_page = 0;
    return 1;
}

void HostCommandPodule::SelectChannel(uint32_t value)
{
    if (value >= CHANNELS)
        return;
    // Selecting the current channel again returns early and keeps the pages the bus has mapped.
    if (m_current != nullptr && m_current->channel == value)
        return;
    if (m_channels[value] == nullptr) {
        HostCommand* command = CreateCommand();
        if (command == nullptr)
            return;
        command->channel = value;
        command->trace_flags = m_trace;
        m_channels[value] = command;
    }
    // Direct pointers handed out by MemcHook lead into the old channel's buffer, so they are
    // withdrawn before m_current changes; otherwise guest accesses would still reach the old
    // buffer. With no current command, MemcHook gave out none.
    if (m_current != nullptr)
        for (uint32_t page = 0; page < MEMC_PAGES; ++page)
            InvalidateMemcPages(page, 3);
    m_current = m_channels[value];
}

// Called when the mask changes: a completion that arrived under mask 0 has left status 1, so
// writing mask 1 raises the interrupt at once.
void HostCommandPodule::UpdateIrq()
{
    if ((m_irq_status & m_irq_mask) != 0)
        RaiseIrq();
    else
        LowerIrq();
}

uint32_t HostCommandPodule::ReadRom(uint32_t offset, uint32_t width) const
{
    if (m_rom.empty())
        return 0xFFFFFFFF;
    // Each ROM byte takes a word of address space. Page 3 at offset 0x10 gives 3 * 2048 + 4 =
    // 6148; a 4-byte read there packs bytes 6148 to 6151, lowest first.
    const uint64_t index = uint64_t{m_rom_page} * ROM_PAGE_BYTES + ((offset >> 2) & 0x7FF);
    const auto at = [&](uint64_t i) -> uint32_t { return i < m_rom.size() ? m_rom[i] : 0xFF; };
    if (width != 4)
        return at(index);
    return at(index) | at(index + 1) << 8 | at(index + 2) << 16 | at(index + 3) << 24;
}

// Unlinks the oldest command before calling Complete, and reads the tag after it. An empty queue
// gives 0, the same answer as a command whose tag is 0. Status and interrupt are cleared only once
// the queue is empty, so one interrupt can cover several completions.
uint32_t HostCommandPodule::PopCompletion()
{
    uint32_t tag = 0;
    if (HostCommand* command = m_queue_head; command != nullptr) {
        m_queue_head = command->queue_next;
        if (m_queue_head == nullptr)
            m_queue_tail = nullptr;
        command->queue_next = nullptr;
        command->queued = false;
        command->Complete();
        tag = command->tag;
    }
    if (m_queue_head == nullptr) {
        m_irq_status = 0;
        LowerIrq();
    }
    return tag;
}

uint32_t HostCommandPodule::IocRead(uint32_t offset, uint32_t width)
{
    if (offset < CHANNEL_SELECT)
        return ReadRom(offset, width);
    // Offset 0x2030 gives word (0x2030 - 0x2028) / 4 = 2; the last word, 15, starts at 0x2064. The
    // division also sends the bytes inside a word to that word, while the registers below need
    // their exact offset.
    if (offset >= ARGUMENT0 && offset < ARGUMENT_END)
        return m_current != nullptr ? m_current->arguments[(offset - ARGUMENT0) / 4] : 0xFFFFFFFF;
    switch (offset) {
    case CHANNEL_SELECT: return m_current != nullptr ? m_current->channel : 0xFFFFFFFF;
    case INTERRUPT_STATUS: return m_irq_status;
    case INTERRUPT_MASK: return m_irq_mask;
    // This read has a side effect: it takes a command off the queue.
    case COMPLETION: return PopCompletion();
    case STATUS: return m_current != nullptr ? m_current->status : 0xFFFFFFFF;
    case ERROR: return m_current != nullptr ? m_current->error : 0xFFFFFFFF;
    case TAG: return m_current != nullptr ? m_current->tag : 0xFFFFFFFF;
    default: return 0xFFFFFFFF;
    }
}

void HostCommandPodule::IocWrite(uint32_t offset, uint32_t value, uint32_t)
{
    if (offset >= ARGUMENT0 && offset < ARGUMENT_END) {
        if (m_current != nullptr)
            m_current->arguments[(offset - ARGUMENT0) / 4] = value;
        return;
    }
    switch (offset) {
    case CHANNEL_SELECT: SelectChannel(value); break;
    case INTERRUPT_MASK:
        m_irq_mask = value;
        UpdateIrq();
        break;
    case TRAP:
        if ((m_trace & TRACE_TRAP) != 0)
            ConsolePrintf("host TRAP (0x%x) %d %d\n", value, (value >> 8) & 0xFF, value & 0xFF);
        break;
    // The product is taken in 64 bits: page 0x200000 times 2048 is 2^32, which would wrap to 0 in
    // 32 bits and pass the check. A page starting at or past the end of the image selects page 0.
    case ROM_PAGE: m_rom_page = uint64_t{value} * ROM_PAGE_BYTES < m_rom.size() ? value : 0; break;
    case START:
        if (m_current == nullptr)
            break;
        // Strings appended by the command start again at the beginning of the buffer. Any start
        // value resets the cursor, but only 1 runs the command.
        m_current->string_cursor = 0;
        if (value == 1)
            m_current->Execute();
        break;
    case TAG:
        if (m_current != nullptr)
            m_current->tag = value;
        break;
    default: break;
    }
}

void HostCommandPodule::MemcWrite(uint32_t offset, uint32_t value, uint32_t width)
{
    if (m_current == nullptr)
        return;
    uint8_t* buffer = m_current->Buffer();
    if (width == 4) {
        // The mask wraps the offset into the window and aligns it: 0x4006 becomes 0x0004, with the
        // low byte of the value stored first.
        const uint32_t at = offset & (DATA_WINDOW_MASK & ~3u);
        buffer[at] = static_cast<uint8_t>(value);
        buffer[at + 1] = static_cast<uint8_t>(value >> 8);
        buffer[at + 2] = static_cast<uint8_t>(value >> 16);
        buffer[at + 3] = static_cast<uint8_t>(value >> 24);
    } else {
        buffer[offset & DATA_WINDOW_MASK] = static_cast<uint8_t>(value);
    }
}

uint32_t HostCommandPodule::MemcRead(uint32_t offset, uint32_t width)
{
    if (m_current == nullptr)
        return 0xFFFFFFFF;
    const uint8_t* buffer = m_current->Buffer();
    if (width == 4) {
        const uint32_t at = offset & (DATA_WINDOW_MASK & ~3u);
        // The top byte is widened to unsigned before the shift, since a byte of 0x80 or more
        // shifted by 24 would not fit a signed int.
        return buffer[at] | buffer[at + 1] << 8 | buffer[at + 2] << 16 | uint32_t{buffer[at + 3]} << 24;
    }
    return buffer[offset & DATA_WINDOW_MASK];
}

// Gives direct access to 4096 bytes of the current buffer, page 3 starting at 12288. The pointer
// holds only while that channel stays current and its command exists.
uint8_t* HostCommandPodule::MemcHook(uint32_t page, uint32_t)
{
    if (m_current == nullptr || page >= MEMC_PAGES)
        return nullptr;
    return m_current->Buffer() + page * 4096;
}

void HostCommandPodule::Message(uint32_t a, uint32_t b)
{
    if (a == 0) {
        HostCommand* command = Channel(b);
        if (command == nullptr || command->queued)
            return;
        if ((m_trace & TRACE_SYNC) != 0)
            ConsolePrintf("cmd %d sync\n", b);
        // Results are put in place before the command is queued, so they are ready when the driver
        // pops it.
        command->Completing();
        command->queue_next = nullptr;
        command->queued = true;
        if (m_queue_tail != nullptr)
            m_queue_tail->queue_next = command;
        else
            m_queue_head = command;
        m_queue_tail = command;
        // The status is set even while the mask blocks the interrupt, so that a later mask write
        // can still raise it.
        m_irq_status |= 1;
        if ((m_irq_status & m_irq_mask) != 0)
            RaiseIrq();
    } else if (a == 1) {
        if ((m_irq_status & m_irq_mask) != 0)
            RaiseIrq();
        // Each such message posts the next one, so the repetition goes on until Disconnect clears
        // m_scheduler.
        if (m_scheduler != nullptr)
            m_scheduler->PostMessageDelayed(m_scheduler, MESSAGE_REPEAT_TICKS, Record(), 1, 0);
    }
}
