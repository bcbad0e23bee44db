// The x86-64 encoder of generated code. Every instruction is written at EmitPointer,
// which it advances, and only when the whole instruction fits in the current block:
// an instruction that would run past the block's end writes nothing and marks the
// block failed, so an overrun is caught before it happens, never found afterwards.
//
// Generated code keeps the design of 32-bit code: 32-bit operands, guest state and
// tables at absolute addresses in the low arena (platform/LowArena.h). In 64-bit mode
// some 32-bit encodings mean something else, so this encoder never writes them:
//  - an absolute operand is ModRM r/m = 100 with SIB 0x25 and a disp32 (the 32-bit
//    [disp32] form is RIP-relative in 64-bit mode);
//  - 0x40-0x4F are never opcodes (they are REX prefixes; inc/dec use FF /0, FF /1);
//  - the A0-A3 moffs forms are never used (their address is 8 bytes);
//  - push and pop move 8 bytes; a base or index register is the 64-bit register,
//    which holds the zero-extended value of the last 32-bit write to it.
// REX.W appears only in the pointer-sized forms (MovPointer), for host pointers and
// the thunks that call into C++.
//
// Runs on the emulation thread; one block is current at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace x86 {

enum Reg : uint8_t { EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI };
// Byte registers: only the low bytes of eax, ecx, edx and ebx (without a REX prefix,
// codes 4 to 7 name ah, ch, dh and bh).
enum Reg8 : uint8_t { AL, CL, DL, BL };

// Condition codes, in encoding order (the low nibble of 0F 8x, 7x and 0F 9x).
enum Cond : uint8_t { O, NO, B, AE, E, NE, BE, A, S, NS, P, NP, L, GE, LE, G };
// The eight arithmetic operations of the 00-3F, 80, 81 and 83 groups, by /digit.
enum AluOp : uint8_t { ADD, OR, ADC, SBB, AND, SUB, XOR, CMP };
// The shift and rotate group (C1, D1, D3), by /digit.
enum ShiftOp : uint8_t { ROL, ROR, RCL, RCR, SHL, SHR, SAR = 7 };

constexpr uint8_t NO_REGISTER = 0xFF;

// A memory operand [base + index * scale + disp]. With no base it is absolute: disp is
// then a low-arena address (below 2 GB, so its sign extension is the address itself).
struct Mem {
    uint8_t base = NO_REGISTER;
    uint8_t index = NO_REGISTER;
    uint8_t scale = 1;  // 1, 2, 4 or 8
    int32_t disp = 0;
};

// The absolute-operand helper: [address] for a pointer into the low arena. A pointer
// that cannot be narrowed stops the process (platform::LowAddress).
Mem Abs(const void* address);
Mem Abs(uint32_t low_address);
inline Mem At(Reg base, int32_t disp = 0)
{
    return Mem{base, NO_REGISTER, 1, disp};
}
inline Mem At(Reg base, Reg index, uint8_t scale, int32_t disp = 0)
{
    return Mem{base, index, scale, disp};
}
// [index * scale + table]: a table in the low arena indexed by a register.
Mem Indexed(Reg index, uint8_t scale, const void* table);

// The emit position. Writers advance it; BeginBlock sets it with the block's end.
extern uint8_t* EmitPointer;

// Makes [at, end) the current block and clears its failure mark.
void BeginBlock(uint8_t* at, uint8_t* end);
// Continues in another block [at, end) keeping the failure mark (code that runs on
// from one block into the next).
void MoveBlock(uint8_t* at, uint8_t* end);
// Bytes left in the current block.
size_t Room();
// The block's end.
uint8_t* BlockEnd();
// True once an instruction did not fit (or a jump target was out of reach) since
// BeginBlock; nothing has been written past the block's end.
bool Failed();

// Raw bytes (a whole sequence fits or nothing is written).
void Bytes(const uint8_t* bytes, size_t count);
void Byte(uint8_t value);
void Word32(uint32_t value);

// mov
void Mov(Reg dst, Reg src);            // 89 /r
void Mov(Reg dst, uint32_t imm);       // B8+r id
void Mov(Reg dst, const Mem& src);     // 8B /r
void Mov(const Mem& dst, Reg src);     // 89 /r
void Mov(const Mem& dst, uint32_t imm);  // C7 /0 id
void MovByte(Reg8 dst, const Mem& src);  // 8A /r
void MovByte(const Mem& dst, Reg8 src);  // 88 /r
void MovByte(const Mem& dst, uint8_t imm);  // C6 /0 ib
void MovHalf(const Mem& dst, Reg src);      // 66 89 /r
void MovzxByte(Reg dst, const Mem& src);    // 0F B6 /r
void MovzxByte(Reg dst, Reg8 src);          // 0F B6 /r
void MovzxHalf(Reg dst, const Mem& src);    // 0F B7 /r
void MovsxByte(Reg dst, const Mem& src);    // 0F BE /r
void MovsxHalf(Reg dst, const Mem& src);    // 0F BF /r
void Lea(Reg dst, const Mem& src);          // 8D /r

// The pointer-sized forms, REX.W.
void MovPointer(Reg dst, const Mem& src);  // 48 8B /r
void MovPointer(const Mem& dst, Reg src);  // 48 89 /r
void MovPointer(Reg dst, uint64_t imm);    // 48 B8+r io
void MovPointer(Reg dst, Reg src);         // 48 89 /r
void AluPointer(AluOp op, Reg dst, int32_t imm);  // 48 83 or 48 81 /op
void LeaPointer(Reg dst, const Mem& src);         // 48 8D /r

// Arithmetic: short 83 /op ib forms when the immediate fits a signed byte, else 81.
void Alu(AluOp op, Reg dst, Reg src);         // op*8+1 /r
void Alu(AluOp op, Reg dst, int32_t imm);     // 83 or 81 /op
void Alu(AluOp op, Reg dst, const Mem& src);  // op*8+3 /r
void Alu(AluOp op, const Mem& dst, Reg src);  // op*8+1 /r
void Alu(AluOp op, const Mem& dst, int32_t imm);  // 83 or 81 /op
void AluByte(AluOp op, Reg8 dst, const Mem& src);  // op*8+2 /r
void AluByte(AluOp op, Reg8 dst, uint8_t imm);     // 80 /op ib
void AluByte(AluOp op, const Mem& dst, uint8_t imm);  // 80 /op ib
void Test(Reg a, Reg b);                  // 85 /r
void Test(Reg a, uint32_t imm);           // F7 /0 id
void TestByte(const Mem& a, uint8_t imm);  // F6 /0 ib
void Not(Reg r);   // F7 /2
void Neg(Reg r);   // F7 /3
void Mul(Reg r);   // F7 /4: edx:eax = eax * r, unsigned
void Imul(Reg r);  // F7 /5: signed
void Imul(Reg dst, Reg src);  // 0F AF /r
void Inc(Reg r);   // FF /0
void Dec(Reg r);   // FF /1
void Inc(const Mem& m);  // FF /0
void Dec(const Mem& m);  // FF /1

// Shifts and rotates: D1 for a count of 1, else C1 ib; ShiftCl by cl (D3).
void Shift(ShiftOp op, Reg r, uint8_t count);
void ShiftCl(ShiftOp op, Reg r);

// Bits and flags.
void Bt(Reg r, uint8_t bit);          // 0F BA /4 ib
void Bt(const Mem& m, uint8_t bit);   // 0F BA /4 ib, a dword operand
void Setcc(Cond c, const Mem& m);     // 0F 90+c /0
void Setcc(Cond c, Reg8 r);           // 0F 90+c /0

// Control transfer. Targets are host addresses within rel32 reach of the code (the
// low arena and its code); a target out of reach marks the block failed. The Forward
// forms leave the field 0 and answer the address just past it, for PatchRel32.
void Jmp(const void* target);             // E9 cd
void Call(const void* target);            // E8 cd
void Jcc(Cond c, const void* target);     // 0F 80+c cd
uint8_t* JmpForward();
uint8_t* JccForward(Cond c);
uint8_t* JmpShortForward();               // EB cb
uint8_t* JccShortForward(Cond c);         // 70+c cb
// Writes target - field_end into the 32-bit (or 8-bit) field that ends at field_end;
// false when the distance does not fit.
bool PatchRel32(uint8_t* field_end, const void* target);
bool PatchRel8(uint8_t* field_end, const void* target);
void JmpReg(Reg r);   // FF /4, the 64-bit register
void CallReg(Reg r);  // FF /2
void Push(Reg r);     // 50+r, 8 bytes
void Pop(Reg r);      // 58+r
void Ret();           // C3
void Pushfq();        // 9C
void Popfq();         // 9D
void Cld();           // FC
void Movsd();         // A5
void RepMovsd();      // F3 A5

} // namespace x86
