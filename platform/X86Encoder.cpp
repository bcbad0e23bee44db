// Each instruction is assembled in a small buffer first and copied to the block in one
// checked step, so a block never holds half an instruction.
#include "platform/X86Encoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/LowArena.h"

namespace x86 {

uint8_t* EmitPointer = nullptr;

namespace {

// One past the last writable byte of the current block. While it is null, Room answers 0 and no
// instruction is accepted.
uint8_t* s_end = nullptr;
// Sticky: once set, Put and Bytes write nothing until BeginBlock clears it, so a caller can emit a
// long sequence and ask Failed once at the end.
bool s_failed = false;

// One instruction under construction (x86 instructions are at most 15 bytes).
struct Insn {
    // The appenders do not check the size, so a new form has to fit. The longest built here, a
    // dword immediate stored through SIB and disp32, takes 11 bytes.
    uint8_t bytes[16];
    uint8_t size = 0;

    Insn& B(uint8_t b)
    {
        bytes[size++] = b;
        return *this;
    }
    Insn& D(uint32_t d)
    {
        std::memcpy(bytes + size, &d, 4);
        size += 4;
        return *this;
    }
    Insn& Q(uint64_t q)
    {
        std::memcpy(bytes + size, &q, 8);
        size += 8;
        return *this;
    }
    // ModRM with a register operand (mod 11).
    Insn& Direct(uint8_t reg, uint8_t rm) { return B(static_cast<uint8_t>(0xC0 | (reg << 3) | (rm & 7))); }
    // ModRM, SIB and displacement of a memory operand.
    Insn& Memory(uint8_t reg, const Mem& m);
};

// Gives the base-2 logarithm of the scale for the top two bits of the SIB byte. Memory calls it
// only when there is an index, so the scale of an unindexed operand is ignored.
uint8_t ScaleBits(uint8_t scale)
{
    switch (scale) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default:
        std::fprintf(stderr, "x86 encoder: scale %u\n", scale);
        std::abort();
    }
}

// Takes 64 bits so that branch distances can be tested before they are narrowed. The range is
// signed because the processor sign-extends these bytes: 127 fits, 128 needs the long form.
bool FitsByte(int64_t value)
{
    return value >= -128 && value <= 127;
}

// reg is a register number or an opcode's /digit. An immediate must be appended after this call,
// since it follows the displacement. Example: reg edx with [ebx + ecx * 4 + 8] gives 54 8B 08.
Insn& Insn::Memory(uint8_t reg, const Mem& m)
{
    reg = static_cast<uint8_t>((reg & 7) << 3);
    // Index code 4 means "no index" in a SIB byte, so encoding esp here would silently drop the
    // index.
    if (m.index == ESP) {
        std::fprintf(stderr, "x86 encoder: esp cannot be an index\n");
        std::abort();
    }
    if (m.base == NO_REGISTER) {
        // Absolute, optionally indexed: mod 00, r/m 100, SIB base 101 = disp32 alone.
        const uint8_t index = m.index == NO_REGISTER ? 4 : m.index;
        const uint8_t scale = m.index == NO_REGISTER ? 0 : ScaleBits(m.scale);
        B(static_cast<uint8_t>(0x04 | reg));
        // Without an index this is 4 << 3 | 5 = 0x25; with ecx * 4 it is 0x8D.
        B(static_cast<uint8_t>((scale << 6) | (index << 3) | 5));
        return D(static_cast<uint32_t>(m.disp));
    }
    // mod 00 with base 101 would mean "no base", so ebp always takes a displacement.
    const uint8_t mod = (m.disp == 0 && m.base != EBP) ? 0x00 : FitsByte(m.disp) ? 0x40 : 0x80;
    // r/m 100 announces a SIB byte, so esp as a base needs one even without an index: [esp]
    // becomes r/m 100 with SIB 0x24.
    if (m.index == NO_REGISTER && m.base != ESP) {
        B(static_cast<uint8_t>(mod | reg | m.base));
    } else {
        const uint8_t index = m.index == NO_REGISTER ? 4 : m.index;
        const uint8_t scale = m.index == NO_REGISTER ? 0 : ScaleBits(m.scale);
        B(static_cast<uint8_t>(mod | reg | 4));
        B(static_cast<uint8_t>((scale << 6) | (index << 3) | m.base));
    }
    // A plain [ebp] comes here with mod 0x40 and writes one zero byte; a displacement of 128 takes
    // four bytes.
    if (mod == 0x40)
        B(static_cast<uint8_t>(m.disp));
    else if (mod == 0x80)
        D(static_cast<uint32_t>(m.disp));
    return *this;
}

// Copies the instruction to the block when it fits; answers where it went, or null.
uint8_t* Put(const Insn& insn)
{
    // The mark is tested first: after a refused instruction a shorter one might still fit, and
    // writing it would leave a gap in the sequence.
    if (s_failed || Room() < insn.size) {
        s_failed = true;
        return nullptr;
    }
    uint8_t* at = EmitPointer;
    std::memcpy(at, insn.bytes, insn.size);
    EmitPointer = at + insn.size;
    return at;
}

// A relative field from the end of the instruction at EmitPointer to target.
bool Relative(const void* target, size_t insn_size, uint32_t* out)
{
    // The processor counts from the next instruction, hence insn_size: a 5-byte jump at 0x1000 to
    // 0x1100 gets 0x1100 - 0x1005 = 0xFB.
    const int64_t distance = reinterpret_cast<intptr_t>(target) -
                             reinterpret_cast<intptr_t>(EmitPointer + insn_size);
    if (distance < INT32_MIN || distance > INT32_MAX)
        return false;
    *out = static_cast<uint32_t>(static_cast<int32_t>(distance));
    return true;
}

// insn holds only the opcode, and the 4 added to its size is the rel32 field. The distance holds
// for the current EmitPointer, so nothing may be emitted between computing it and Put.
void Branch(Insn insn, const void* target)
{
    uint32_t rel = 0;
    if (!Relative(target, insn.size + 4u, &rel)) {
        s_failed = true;
        return;
    }
    Put(insn.D(rel));
}

// The field is the last part of the instruction, so once Put has advanced EmitPointer it is also
// the field's end. A refused instruction gives null, which PatchRel32 and PatchRel8 answer with
// false.
uint8_t* Forward(Insn insn, int field_bytes)
{
    for (int i = 0; i < field_bytes; ++i)
        insn.B(0);
    uint8_t* at = Put(insn);
    return at == nullptr ? nullptr : EmitPointer;
}

// These opcodes are shared by several operations; the digit in ModRM's reg field selects one, and
// the operand goes in r/m.
void Group(uint8_t opcode, uint8_t digit, Reg r)
{
    Put(Insn{}.B(opcode).Direct(digit, r));
}

void Group(uint8_t opcode, uint8_t digit, const Mem& m)
{
    Put(Insn{}.B(opcode).Memory(digit, m));
}

} // namespace

Mem Abs(const void* address)
{
    return Abs(platform::LowAddress(address));
}

Mem Abs(uint32_t low_address)
{
    if (low_address >= platform::LOW_LIMIT) {
        std::fprintf(stderr, "x86 encoder: absolute address 0x%08X is not below 2 GB\n", low_address);
        std::abort();
    }
    return Mem{NO_REGISTER, NO_REGISTER, 1, static_cast<int32_t>(low_address)};
}

// A wrong scale or esp as the index is not noticed here but when Insn::Memory encodes the operand,
// which then aborts.
Mem Indexed(Reg index, uint8_t scale, const void* table)
{
    Mem m = Abs(table);
    m.index = index;
    m.scale = scale;
    return m;
}

void BeginBlock(uint8_t* at, uint8_t* end)
{
    EmitPointer = at;
    s_end = end;
    s_failed = false;
}

void MoveBlock(uint8_t* at, uint8_t* end)
{
    EmitPointer = at;
    s_end = end;
}

size_t Room()
{
    // EmitPointer is writable from outside, so a position past the end answers 0; the negative
    // difference would otherwise turn into a huge size_t.
    return (EmitPointer == nullptr || s_end == nullptr || EmitPointer > s_end) ? 0 : static_cast<size_t>(s_end - EmitPointer);
}

uint8_t* BlockEnd()
{
    return s_end;
}

bool Failed()
{
    return s_failed;
}

// Copies directly rather than through Put, because count may exceed what an Insn holds; the rules
// for room and failure are the same.
void Bytes(const uint8_t* bytes, size_t count)
{
    if (s_failed || Room() < count) {
        s_failed = true;
        return;
    }
    std::memcpy(EmitPointer, bytes, count);
    EmitPointer += count;
}

void Byte(uint8_t value)
{
    Put(Insn{}.B(value));
}

void Word32(uint32_t value)
{
    Put(Insn{}.D(value));
}

// Opcode 89 stores the reg field into r/m, so the source is passed first to Direct: mov eax, ecx
// is 89 C8.
void Mov(Reg dst, Reg src) { Put(Insn{}.B(0x89).Direct(src, dst)); }
void Mov(Reg dst, uint32_t imm) { Put(Insn{}.B(static_cast<uint8_t>(0xB8 + dst)).D(imm)); }
void Mov(Reg dst, const Mem& src) { Put(Insn{}.B(0x8B).Memory(dst, src)); }
void Mov(const Mem& dst, Reg src) { Put(Insn{}.B(0x89).Memory(src, dst)); }
void Mov(const Mem& dst, uint32_t imm) { Put(Insn{}.B(0xC7).Memory(0, dst).D(imm)); }
void MovByte(Reg8 dst, const Mem& src) { Put(Insn{}.B(0x8A).Memory(dst, src)); }
void MovByte(const Mem& dst, Reg8 src) { Put(Insn{}.B(0x88).Memory(src, dst)); }
void MovByte(const Mem& dst, uint8_t imm) { Put(Insn{}.B(0xC6).Memory(0, dst).B(imm)); }
void MovHalf(const Mem& dst, Reg src) { Put(Insn{}.B(0x66).B(0x89).Memory(src, dst)); }
void MovzxByte(Reg dst, const Mem& src) { Put(Insn{}.B(0x0F).B(0xB6).Memory(dst, src)); }
void MovzxByte(Reg dst, Reg8 src) { Put(Insn{}.B(0x0F).B(0xB6).Direct(dst, src)); }
void MovzxHalf(Reg dst, const Mem& src) { Put(Insn{}.B(0x0F).B(0xB7).Memory(dst, src)); }
void MovsxByte(Reg dst, const Mem& src) { Put(Insn{}.B(0x0F).B(0xBE).Memory(dst, src)); }
void MovsxHalf(Reg dst, const Mem& src) { Put(Insn{}.B(0x0F).B(0xBF).Memory(dst, src)); }
void Lea(Reg dst, const Mem& src) { Put(Insn{}.B(0x8D).Memory(dst, src)); }

void MovPointer(Reg dst, const Mem& src) { Put(Insn{}.B(0x48).B(0x8B).Memory(dst, src)); }
void MovPointer(const Mem& dst, Reg src) { Put(Insn{}.B(0x48).B(0x89).Memory(src, dst)); }
// The one form with a full 8-byte immediate, 10 bytes long, so it can load a host address beyond
// the low arena.
void MovPointer(Reg dst, uint64_t imm) { Put(Insn{}.B(0x48).B(static_cast<uint8_t>(0xB8 + dst)).Q(imm)); }
void MovPointer(Reg dst, Reg src) { Put(Insn{}.B(0x48).B(0x89).Direct(src, dst)); }
void LeaPointer(Reg dst, const Mem& src) { Put(Insn{}.B(0x48).B(0x8D).Memory(dst, src)); }

// The processor sign-extends either immediate to 64 bits, so a negative value works on the whole
// pointer.
void AluPointer(AluOp op, Reg dst, int32_t imm)
{
    if (FitsByte(imm))
        Put(Insn{}.B(0x48).B(0x83).Direct(op, dst).B(static_cast<uint8_t>(imm)));
    else
        Put(Insn{}.B(0x48).B(0x81).Direct(op, dst).D(static_cast<uint32_t>(imm)));
}

// The opcodes of the eight operations lie 8 apart: SUB is 5 * 8 + 1 = 0x29. Adding 3 instead of 1
// makes the register the destination.
void Alu(AluOp op, Reg dst, Reg src) { Put(Insn{}.B(static_cast<uint8_t>(op * 8 + 1)).Direct(src, dst)); }

void Alu(AluOp op, Reg dst, int32_t imm)
{
    // The short form is sign-extended to 32 bits, so masks with high bits set can use it too: and
    // eax, -16 is 83 E0 F0.
    if (FitsByte(imm))
        Put(Insn{}.B(0x83).Direct(op, dst).B(static_cast<uint8_t>(imm)));
    else
        Put(Insn{}.B(0x81).Direct(op, dst).D(static_cast<uint32_t>(imm)));
}

void Alu(AluOp op, Reg dst, const Mem& src) { Put(Insn{}.B(static_cast<uint8_t>(op * 8 + 3)).Memory(dst, src)); }
void Alu(AluOp op, const Mem& dst, Reg src) { Put(Insn{}.B(static_cast<uint8_t>(op * 8 + 1)).Memory(src, dst)); }

void Alu(AluOp op, const Mem& dst, int32_t imm)
{
    if (FitsByte(imm))
        Put(Insn{}.B(0x83).Memory(op, dst).B(static_cast<uint8_t>(imm)));
    else
        Put(Insn{}.B(0x81).Memory(op, dst).D(static_cast<uint32_t>(imm)));
}

void AluByte(AluOp op, Reg8 dst, const Mem& src) { Put(Insn{}.B(static_cast<uint8_t>(op * 8 + 2)).Memory(dst, src)); }
void AluByte(AluOp op, Reg8 dst, uint8_t imm) { Put(Insn{}.B(0x80).Direct(op, dst).B(imm)); }
void AluByte(AluOp op, const Mem& dst, uint8_t imm) { Put(Insn{}.B(0x80).Memory(op, dst).B(imm)); }
void Test(Reg a, Reg b) { Put(Insn{}.B(0x85).Direct(b, a)); }
void Test(Reg a, uint32_t imm) { Put(Insn{}.B(0xF7).Direct(0, a).D(imm)); }
void TestByte(const Mem& a, uint8_t imm) { Put(Insn{}.B(0xF6).Memory(0, a).B(imm)); }
void Not(Reg r) { Group(0xF7, 2, r); }
void Neg(Reg r) { Group(0xF7, 3, r); }
void Mul(Reg r) { Group(0xF7, 4, r); }
void Imul(Reg r) { Group(0xF7, 5, r); }
void Imul(Reg dst, Reg src) { Put(Insn{}.B(0x0F).B(0xAF).Direct(dst, src)); }
// Unlike an add of 1, inc and dec leave the carry flag as it was.
void Inc(Reg r) { Group(0xFF, 0, r); }
void Dec(Reg r) { Group(0xFF, 1, r); }
void Inc(const Mem& m) { Group(0xFF, 0, m); }
void Dec(const Mem& m) { Group(0xFF, 1, m); }

// The processor uses only the low five bits of the count for 32-bit operands, so 32 shifts nothing
// and leaves the flags alone.
void Shift(ShiftOp op, Reg r, uint8_t count)
{
    if (count == 1)
        Group(0xD1, op, r);
    else
        Put(Insn{}.B(0xC1).Direct(op, r).B(count));
}

void ShiftCl(ShiftOp op, Reg r) { Group(0xD3, op, r); }

void Bt(Reg r, uint8_t bit) { Put(Insn{}.B(0x0F).B(0xBA).Direct(4, r).B(bit)); }
// An immediate bit number is taken modulo 32, so the access stays within the addressed dword.
void Bt(const Mem& m, uint8_t bit) { Put(Insn{}.B(0x0F).B(0xBA).Memory(4, m).B(bit)); }
void Setcc(Cond c, const Mem& m) { Put(Insn{}.B(0x0F).B(static_cast<uint8_t>(0x90 + c)).Memory(0, m)); }
// Writes 0 or 1 to the low byte only; the rest of the register keeps its value until something
// like MovzxByte clears it.
void Setcc(Cond c, Reg8 r) { Put(Insn{}.B(0x0F).B(static_cast<uint8_t>(0x90 + c)).Direct(0, r)); }

void Jmp(const void* target) { Branch(Insn{}.B(0xE9), target); }
void Call(const void* target) { Branch(Insn{}.B(0xE8), target); }
void Jcc(Cond c, const void* target) { Branch(Insn{}.B(0x0F).B(static_cast<uint8_t>(0x80 + c)), target); }
uint8_t* JmpForward() { return Forward(Insn{}.B(0xE9), 4); }
uint8_t* JccForward(Cond c) { return Forward(Insn{}.B(0x0F).B(static_cast<uint8_t>(0x80 + c)), 4); }
uint8_t* JmpShortForward() { return Forward(Insn{}.B(0xEB), 1); }
uint8_t* JccShortForward(Cond c) { return Forward(Insn{}.B(static_cast<uint8_t>(0x70 + c)), 1); }

// Failure shows only in the result; s_failed is left unchanged, so the caller has to look at the
// answer.
bool PatchRel32(uint8_t* field_end, const void* target)
{
    if (field_end == nullptr)
        return false;
    const int64_t distance = reinterpret_cast<intptr_t>(target) - reinterpret_cast<intptr_t>(field_end);
    if (distance < INT32_MIN || distance > INT32_MAX)
        return false;
    const auto rel = static_cast<uint32_t>(static_cast<int32_t>(distance));
    std::memcpy(field_end - 4, &rel, 4);
    return true;
}

// Forward reach is 127 bytes: with field_end at 0x1002, target 0x1081 is accepted and 0x1082 is
// refused, leaving the field as it was.
bool PatchRel8(uint8_t* field_end, const void* target)
{
    if (field_end == nullptr)
        return false;
    const int64_t distance = reinterpret_cast<intptr_t>(target) - reinterpret_cast<intptr_t>(field_end);
    if (!FitsByte(distance))
        return false;
    field_end[-1] = static_cast<uint8_t>(static_cast<int8_t>(distance));
    return true;
}

void JmpReg(Reg r) { Group(0xFF, 4, r); }
void CallReg(Reg r) { Group(0xFF, 2, r); }
void Push(Reg r) { Put(Insn{}.B(static_cast<uint8_t>(0x50 + r))); }
void Pop(Reg r) { Put(Insn{}.B(static_cast<uint8_t>(0x58 + r))); }
void Ret() { Byte(0xC3); }
void Pushfq() { Byte(0x9C); }
void Popfq() { Byte(0x9D); }
void Cld() { Byte(0xFC); }
void Movsd() { Byte(0xA5); }
// In 64-bit mode the count is all of rcx and the addresses are rsi and rdi, which move up by 4 per
// dword only while the direction flag is clear, as Cld leaves it.
void RepMovsd() { Put(Insn{}.B(0xF3).B(0xA5)); }

} // namespace x86
