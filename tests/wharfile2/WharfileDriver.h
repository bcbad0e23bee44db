// The RISC OS driver's side of the host filing system, played through
// "PhysicalBusMaster": a model with the IOC and "Wharfile" from the plug-in, mounts from
// "mount%d" keys over a temporary tree, and a helper that selects a channel, writes
// strings into the data window, writes the arguments and the tag, starts the command
// and, when it went to the background, delivers messages until the card's interrupt
// and pops the tag.
#pragma once

#include <chrono>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "../chips/CardMachine.h"
#include "tools/support/Liveness.h"
#include "wharfile2/Podule.h"

struct DriverResult {
    uint32_t status = 0;
    uint32_t error = 0;
    uint32_t args[16] = {};
    bool popped = true;  // a background command's tag came back
};

class WharfileDriverTest : public CardMachineTest {
protected:
    static constexpr uint32_t SELECT = 0x2000, MASK = 0x2008, COMPLETION = 0x200C, START = 0x2018,
                              STATUS = 0x201C, ERROR = 0x2020, TAG = 0x2024, ARG = 0x2028;
    static constexpr uint32_t STRINGS = 0x1000;  // inputs go here; results append from 0

    void SetUp() override
    {
        CardMachineTest::SetUp();
        // No print scheduler of the host's: no printers unless a test starts its own.
        setenv("CUPS_SERVER", folder.File("no-scheduler.sock").c_str(), 1);
#ifdef WHARFILE2_PLUGIN
        Load(WHARFILE2_PLUGIN);  // otherwise the test program has the class built in
#endif
        std::ofstream(folder.File("wharfilerom.dat"), std::ios::binary) << "ROM!";
        top = folder.Path() + "/tree";
        std::filesystem::create_directories(top + "/mnt/Dir");
        std::filesystem::create_directories(top + "/mnt/Empty");
        std::filesystem::create_directories(top + "/mnt/Locked");
        std::filesystem::create_directories(top + "/mnt2");
        std::filesystem::create_directories(top + "/outside");
        Put("mnt/Data,ffd", "data bytes");
        Put("mnt/Notes.txt", "notes");
        Put("mnt/Dir/a,fff", "a");
        Put("mnt/Dir/B,fff", "bb");
        Put("mnt/Dir/c,fff", "ccc");
        Put("mnt2/x", "sibling");
        Put("mnt,fff", "typed sibling");
        Put("outside/secret", "secret bytes");
        std::filesystem::create_directory_symlink("../outside", top + "/mnt/out");
        std::filesystem::create_symlink("../outside/secret", top + "/mnt/outfile");
        chmod((top + "/mnt/Locked").c_str(), 0555);
        std::ofstream(folder.File("extensions.txt")) << "fff : txt\nffd : dat, bin\n";
    }
    void TearDown() override
    {
        CardMachineTest::TearDown();
        chmod((top + "/mnt/Locked").c_str(), 0755);
    }
    void Put(const std::string& name, const std::string& bytes) { std::ofstream(top + "/" + name) << bytes; }

    // The model: HD is the mount without background, BG the same folder with it.
    void BuildFs(const std::string& extra = "")
    {
        WriteModel("[Wharfile]\nmount0 = \"HD '" + top + "/mnt' nobackground\"\nmount1 = \"BG '" + top +
                   "/mnt' background\"\n" + extra);
        Build();
        Write(base + MASK, 1);
    }

    DriverResult Op(uint32_t channel, uint32_t op, std::vector<uint32_t> args = {},
                    std::vector<std::pair<uint32_t, std::string>> strings = {})
    {
        Write(base + SELECT, channel);
        uint32_t at = STRINGS;
        for (const auto& [argument, text] : strings) {
            for (size_t i = 0; i <= text.size(); ++i)
                Write(data + at + static_cast<uint32_t>(i), i < text.size() ? static_cast<uint8_t>(text[i]) : 0, 1);
            if (argument >= args.size())
                args.resize(argument + 1);
            args[argument] = at;
            at += static_cast<uint32_t>(text.size()) + 1;
        }
        Write(base + ARG, op);
        for (uint32_t i = 1; i < args.size(); ++i)
            Write(base + ARG + 4 * i, args[i]);
        const uint32_t tag = 0x7A00 + channel;
        Write(base + TAG, tag);
        Write(base + START, 1);
        DriverResult result;
        result.status = Read(base + STATUS);
        if (result.status == 2) {
            result.popped = false;
            WaitUntil(
                [&] {
                    Dispatch();
                    return PoduleIrq() != 0;
                },
                std::chrono::milliseconds(1));
            result.popped = Read(base + COMPLETION) == tag;
            Write(base + SELECT, channel);
            result.status = Read(base + STATUS);
        }
        result.error = Read(base + ERROR);
        for (uint32_t i = 0; i < 16; ++i)
            result.args[i] = Read(base + ARG + 4 * i);
        return result;
    }
    // Puts bytes at buffer offset 0 of the channel (word writes, the tail padded).
    void PutBuffer(uint32_t channel, const std::string& bytes)
    {
        Write(base + SELECT, channel);
        for (size_t i = 0; i < bytes.size(); i += 4) {
            uint32_t word = 0;
            for (size_t b = 0; b < 4 && i + b < bytes.size(); ++b)
                word |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + b])) << (8 * b);
            Write(data + static_cast<uint32_t>(i), word);
        }
    }
    // The zero-terminated string at a buffer offset of the current channel.
    std::string Text(uint32_t offset)
    {
        std::string text;
        for (uint32_t i = offset; i < 0x4000; ++i) {
            const uint32_t c = Read(data + i, 1);
            if (c == 0)
                break;
            text.push_back(static_cast<char>(c));
        }
        return text;
    }
    // Every name under the top folder but the mount, with bytes and modification time.
    std::map<std::string, std::string> Outside()
    {
        std::map<std::string, std::string> all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
            const std::string path = entry.path().string();
            if (path == top + "/mnt" || path.rfind(top + "/mnt/", 0) == 0)
                continue;
            struct stat st {};
            lstat(path.c_str(), &st);
            std::string value = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
            if (entry.is_regular_file()) {
                std::ifstream in(path);
                value += ":" + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            all[path] = value;
        }
        return all;
    }

    std::string top;
    const uint32_t base = Podule::IocSpaceBase(0);
    const uint32_t data = Podule::MemcSpaceBase(0);
};
