// A bit-banging I2C master for the tests: it drives SCL and SDA and samples SDA through
// whatever lines it is given (the bus's "I2CBusMaster" record, or bits 1 and 0 of the
// IOC control register), as the guest's driver does.
#pragma once

#include <cstdint>
#include <functional>

class I2CMaster {
public:
    std::function<void(uint32_t scl, uint32_t sda)> set_lines;
    std::function<uint32_t()> read_sda;

    // SDA falls while SCL is high, then SCL goes low.
    void Start()
    {
        set_lines(1, 1);
        set_lines(1, 0);
        set_lines(0, 0);
    }
    // SDA rises while SCL is high.
    void Stop()
    {
        set_lines(0, 0);
        set_lines(1, 0);
        set_lines(1, 1);
    }
    void WriteBit(uint32_t bit)
    {
        set_lines(0, bit);
        set_lines(1, bit);
        set_lines(0, bit);
    }
    // Releases SDA and samples it while SCL is high.
    uint32_t ReadBit()
    {
        set_lines(0, 1);
        set_lines(1, 1);
        const uint32_t bit = read_sda();
        set_lines(0, 1);
        return bit;
    }
    // Eight bits, most significant first; the acknowledge bit (0: acknowledged).
    uint32_t WriteByte(uint8_t value)
    {
        for (int i = 7; i >= 0; --i)
            WriteBit((value >> i) & 1u);
        return ReadBit();
    }
    // Eight bits read, then the master's acknowledge (SDA low) or not.
    uint8_t ReadByte(bool acknowledge)
    {
        uint32_t value = 0;
        for (int i = 0; i < 8; ++i)
            value = (value << 1) | ReadBit();
        WriteBit(acknowledge ? 0 : 1);
        return static_cast<uint8_t>(value);
    }
};
