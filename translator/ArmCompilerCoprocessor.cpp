// The translators of the coprocessor instructions: CDP, MCR and MRC through the
// coprocessor of the instruction's number, and LDC, STC.
#include "translator/ArmCompiler.h"

#include "translator/Runtime.h"

using namespace x86;

// ---------------------------------------------------------------------------------
// Coprocessor register operations

void ArmCompiler::EmitCoprocessorRegister(uint32_t word)
{
    ArmState& s = S();
    const uint32_t rd = word >> 12 & 15;
    if ((word & 0x10) == 0) {
        EmitThunk(reinterpret_cast<const void*>(&runtime::CoprocCdp), {ConstantArg(reinterpret_cast<uint64_t>(&s)), ConstantArg(word)});
    } else if ((word & (1u << 20)) == 0) {
        EmitLoadRegister(EAX, rd);  // r15: the PC without status bits
        EmitThunk(reinterpret_cast<const void*>(&runtime::CoprocMcr),
                  {ConstantArg(reinterpret_cast<uint64_t>(&s)), ConstantArg(word), RegisterArg(EAX)});
    } else {
        EmitThunk(reinterpret_cast<const void*>(&runtime::CoprocMrc), {ConstantArg(reinterpret_cast<uint64_t>(&s)), ConstantArg(word)});
    }
    // A coprocessor that does not answer: the undefined-instruction exception.
    Test(EAX, EAX);
    uint8_t* handled = JccShortForward(NE);
    EmitUndefinedInstruction();
    if (!PatchRel8(handled, EmitPointer))
        m_failed = true;
    if ((word & 0x10) == 0)
        return;
    if ((word & (1u << 20)) != 0) {
        Mov(EAX, Abs(CoprocResult));
        if (rd == 15)
            EmitFlagsFromBits();  // only the four flags
        else
            Mov(Abs(&s.regs[rd]), EAX);
        return;
    }
    // An MCR may have changed what translated code was made under (the control
    // register's address and abort models, the MMU, the cache switch): the run loop
    // takes the next instruction.
    EmitOffsetInEax(m_pc_offset - 4);
    Jmp(g_runtime.leave_at_offset);
}

// LDC, STC: the address (Rn, offset first when P is set) goes to the coprocessor, which
// moves the words itself; a refusal, its own or through an aborted word, is the
// undefined-instruction exception and leaves the base alone. Write-back (W set, or P
// clear) follows an accepted transfer; into r15 it is a jump.
void ArmCompiler::EmitCoprocessorTransfer(uint32_t word)
{
    const bool pre = (word >> 24 & 1) != 0;
    const bool up = (word >> 23 & 1) != 0;
    const bool write_back = (word >> 21 & 1) != 0 || !pre;
    const bool load = (word >> 20 & 1) != 0;
    const uint32_t rn = word >> 16 & 15;
    const auto offset = static_cast<int32_t>((word & 0xFF) * 4);
    const int32_t delta = up ? offset : -offset;

    EmitLoadRegister(EBX, rn);  // r15: the PC without status bits
    if (pre && delta != 0)
        Alu(ADD, EBX, delta);
    EmitDataAddressCheck();
    EmitThunk(reinterpret_cast<const void*>(&runtime::CoprocTransfer),
              {ConstantArg(reinterpret_cast<uint64_t>(&S())), ConstantArg(word), RegisterArg(EBX)});
    Test(EAX, EAX);
    uint8_t* accepted = JccShortForward(NE);
    EmitUndefinedInstruction();
    LandShort(accepted);
    if (write_back && (delta != 0 || rn == 15)) {
        if (!pre && delta != 0)
            Alu(ADD, EBX, delta);
        if (rn == 15) {
            EmitSetPc(EBX);
            return;
        }
        Mov(Abs(&S().regs[rn]), EBX);
    }
    if (!load)
        EmitStaleCodeCheck();
}
