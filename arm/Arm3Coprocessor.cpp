// The ARM3's cache controller as the processor sees it: a register file. Writes to
// registers without a meaning are accepted and ignored, and reads of them leave the
// destination as the core supplied it, so no MCR or MRC to coprocessor 15 is undefined.
#include "arm/Arm3Coprocessor.h"

namespace {

uint32_t RegisterNumber(uint32_t instruction)
{
    return (instruction >> 16) & 15;
}

} // namespace

Arm3Coprocessor::Arm3Coprocessor() : ArmCoproc(0)
{
    m_number = 15;
}

Arm3Coprocessor::~Arm3Coprocessor() = default;

ComponentClass& Arm3Coprocessor::Class()
{
    static ComponentClass c(&CreateArm3Coprocessor, "Arm3Coprocessor");
    return c;
}

ComponentClassRecord* Arm3Coprocessor::GetClass()
{
    return Class().Record();
}

Component* CreateArm3Coprocessor()
{
    return MakeComponent<Arm3Coprocessor>();
}

int Arm3Coprocessor::Reset()
{
    cache_enable = 0;
    return 1;
}

uint32_t Arm3Coprocessor::Mcr(uint32_t instruction, uint32_t value)
{
    switch (RegisterNumber(instruction)) {
    case 2:
        cache_enable = value & 1;
        control_bit1 = value & 2;
        control_bit2 = value & 4;
        break;
    case 3:
        cacheable = value;
        break;
    case 4:
        updateable = value;
        break;
    case 5:
        disruptive = value;
        break;
    default:
        break;
    }
    return 1;
}

uint32_t Arm3Coprocessor::Mrc(uint32_t instruction, uint32_t* out)
{
    switch (RegisterNumber(instruction)) {
    case 0:
        *out = IDENTITY;
        break;
    case 2:
        *out = cache_enable | control_bit1 | control_bit2;
        break;
    case 3:
        *out = cacheable;
        break;
    case 4:
        *out = updateable;
        break;
    case 5:
        *out = disruptive;
        break;
    default:
        break;
    }
    return 1;
}
