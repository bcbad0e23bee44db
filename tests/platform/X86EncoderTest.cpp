// The x86-64 encoder: the bytes of each helper, whole sequences decoded by capstone, the
// block's end and jumps.
#include "platform/X86Encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "X86Decode.h"
#include "platform/LowArena.h"

namespace {

using namespace x86;

// Stored little-endian, so the low byte 0x78 comes first in the instruction.
constexpr uint32_t ADDRESS = 0x12345678;  // an absolute operand below 2 GB
// Expands to four list items, so it can stand inside a row's byte list wherever the address field
// falls.
#define A32 0x78, 0x56, 0x34, 0x12

// One instruction: its name for failure messages, the call that emits it at the current
// EmitPointer, and the bytes expected. The call is deferred so that the same row can be emitted
// alone or within a sequence.
struct Row {
    const char* name;
    std::function<void()> emit;
    std::vector<uint8_t> bytes;
};

const std::vector<Row>& Rows()
{
    // The rows cover the encoding's special cases. A bare absolute address needs the extra byte
    // 0x25, since the shorter form means RIP-relative in 64-bit mode. A base of rsp needs an extra
    // byte too (0x24), and rbp needs a displacement even when it is zero. Immediates from -128 to
    // 127 take one sign-extended byte, so add edi,-1 is 83 C7 FF, while 0x1000 takes the four-byte
    // form under opcode 81.
    static const std::vector<Row> rows = {
        {"mov eax,[abs]", [] { Mov(EAX, Abs(ADDRESS)); }, {0x8B, 0x04, 0x25, A32}},
        {"mov [abs],ebx", [] { Mov(Abs(ADDRESS), EBX); }, {0x89, 0x1C, 0x25, A32}},
        {"mov ecx,edx", [] { Mov(ECX, EDX); }, {0x89, 0xD1}},
        {"mov esi,imm", [] { Mov(ESI, uint32_t{0x11223344}); }, {0xBE, 0x44, 0x33, 0x22, 0x11}},
        {"mov dword [abs],imm", [] { Mov(Abs(ADDRESS), uint32_t{5}); }, {0xC7, 0x04, 0x25, A32, 5, 0, 0, 0}},
        {"mov al,[abs]", [] { MovByte(AL, Abs(ADDRESS)); }, {0x8A, 0x04, 0x25, A32}},
        {"mov [abs],dl", [] { MovByte(Abs(ADDRESS), DL); }, {0x88, 0x14, 0x25, A32}},
        {"mov byte [abs],1", [] { MovByte(Abs(ADDRESS), uint8_t{1}); }, {0xC6, 0x04, 0x25, A32, 1}},
        {"mov [rbx],ax", [] { MovHalf(At(EBX), EAX); }, {0x66, 0x89, 0x03}},
        {"movzx eax,byte [rbx+16]", [] { MovzxByte(EAX, At(EBX, 16)); }, {0x0F, 0xB6, 0x43, 0x10}},
        {"movzx eax,cl", [] { MovzxByte(EAX, CL); }, {0x0F, 0xB6, 0xC1}},
        {"movzx eax,word [rbx+rax]", [] { MovzxHalf(EAX, At(EBX, EAX, 1)); }, {0x0F, 0xB7, 0x04, 0x03}},
        {"movsx ecx,byte [rsi]", [] { MovsxByte(ECX, At(ESI)); }, {0x0F, 0xBE, 0x0E}},
        {"movsx ecx,word [rsi]", [] { MovsxHalf(ECX, At(ESI)); }, {0x0F, 0xBF, 0x0E}},
        {"mov eax,[rsp+8]", [] { Mov(EAX, At(ESP, 8)); }, {0x8B, 0x44, 0x24, 0x08}},
        {"mov eax,[rbp]", [] { Mov(EAX, At(EBP)); }, {0x8B, 0x45, 0x00}},
        {"mov eax,[rbx+0x1000]", [] { Mov(EAX, At(EBX, 0x1000)); }, {0x8B, 0x83, 0x00, 0x10, 0x00, 0x00}},
        {"mov eax,[rbx*4+abs]", [] { Mov(EAX, Indexed(EBX, 4, platform::FromLowAddress(ADDRESS))); },
         {0x8B, 0x04, 0x9D, A32}},
        {"lea ecx,[rax+rbx*8-4]", [] { Lea(ECX, At(EAX, EBX, 8, -4)); }, {0x8D, 0x4C, 0xD8, 0xFC}},
        {"add edi,-1", [] { Alu(ADD, EDI, -1); }, {0x83, 0xC7, 0xFF}},
        {"add eax,0x1000", [] { Alu(ADD, EAX, 0x1000); }, {0x81, 0xC0, 0x00, 0x10, 0x00, 0x00}},
        {"xor eax,eax", [] { Alu(XOR, EAX, EAX); }, {0x31, 0xC0}},
        {"adc eax,eax", [] { Alu(ADC, EAX, EAX); }, {0x11, 0xC0}},
        {"add eax,[abs]", [] { Alu(ADD, EAX, Abs(ADDRESS)); }, {0x03, 0x04, 0x25, A32}},
        {"sub [abs],ecx", [] { Alu(SUB, Abs(ADDRESS), ECX); }, {0x29, 0x0C, 0x25, A32}},
        {"and dword [abs],0x7F", [] { Alu(AND, Abs(ADDRESS), 0x7F); }, {0x83, 0x24, 0x25, A32, 0x7F}},
        {"cmp dword [abs],0x400", [] { Alu(CMP, Abs(ADDRESS), 0x400); }, {0x81, 0x3C, 0x25, A32, 0x00, 0x04, 0, 0}},
        {"xor al,1", [] { AluByte(XOR, AL, uint8_t{1}); }, {0x80, 0xF0, 0x01}},
        {"and al,[abs]", [] { AluByte(AND, AL, Abs(ADDRESS)); }, {0x22, 0x04, 0x25, A32}},
        {"or al,[abs]", [] { AluByte(OR, AL, Abs(ADDRESS)); }, {0x0A, 0x04, 0x25, A32}},
        {"or byte [abs],2", [] { AluByte(OR, Abs(ADDRESS), uint8_t{2}); }, {0x80, 0x0C, 0x25, A32, 2}},
        {"test edi,edi", [] { x86::Test(EDI, EDI); }, {0x85, 0xFF}},
        {"test eax,imm", [] { x86::Test(EAX, 0x80000000u); }, {0xF7, 0xC0, 0x00, 0x00, 0x00, 0x80}},
        {"test byte [abs],1", [] { TestByte(Abs(ADDRESS), 1); }, {0xF6, 0x04, 0x25, A32, 1}},
        {"not eax", [] { Not(EAX); }, {0xF7, 0xD0}},
        {"neg ebx", [] { Neg(EBX); }, {0xF7, 0xDB}},
        {"mul ecx", [] { Mul(ECX); }, {0xF7, 0xE1}},
        {"imul ecx", [] { Imul(ECX); }, {0xF7, 0xE9}},
        {"imul eax,ecx", [] { Imul(EAX, ECX); }, {0x0F, 0xAF, 0xC1}},
        {"inc eax", [] { Inc(EAX); }, {0xFF, 0xC0}},
        {"dec ecx", [] { Dec(ECX); }, {0xFF, 0xC9}},
        {"inc dword [abs]", [] { Inc(Abs(ADDRESS)); }, {0xFF, 0x04, 0x25, A32}},
        {"dec dword [abs]", [] { Dec(Abs(ADDRESS)); }, {0xFF, 0x0C, 0x25, A32}},
        {"ror eax,6", [] { Shift(ROR, EAX, 6); }, {0xC1, 0xC8, 0x06}},
        {"rcl eax,21", [] { Shift(RCL, EAX, 21); }, {0xC1, 0xD0, 0x15}},
        {"rcr ebx,1", [] { Shift(RCR, EBX, 1); }, {0xD1, 0xDB}},
        {"sar edx,31", [] { Shift(SAR, EDX, 31); }, {0xC1, 0xFA, 0x1F}},
        {"shl eax,cl", [] { ShiftCl(SHL, EAX); }, {0xD3, 0xE0}},
        {"bt eax,31", [] { Bt(EAX, 31); }, {0x0F, 0xBA, 0xE0, 0x1F}},
        {"bt dword [abs],0", [] { Bt(Abs(ADDRESS), 0); }, {0x0F, 0xBA, 0x24, 0x25, A32, 0}},
        {"setb [abs]", [] { Setcc(B, Abs(ADDRESS)); }, {0x0F, 0x92, 0x04, 0x25, A32}},
        {"seto [abs]", [] { Setcc(O, Abs(ADDRESS)); }, {0x0F, 0x90, 0x04, 0x25, A32}},
        {"sete al", [] { Setcc(E, AL); }, {0x0F, 0x94, 0xC0}},
        {"mov rax,[abs]", [] { MovPointer(EAX, Abs(ADDRESS)); }, {0x48, 0x8B, 0x04, 0x25, A32}},
        {"mov [abs],rdx", [] { MovPointer(Abs(ADDRESS), EDX); }, {0x48, 0x89, 0x14, 0x25, A32}},
        {"mov rax,imm64", [] { MovPointer(EAX, uint64_t{0x1122334455667788}); },
         {0x48, 0xB8, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        {"mov rdi,rcx", [] { MovPointer(EDI, ECX); }, {0x48, 0x89, 0xCF}},
        {"and rsp,-16", [] { AluPointer(AND, ESP, -16); }, {0x48, 0x83, 0xE4, 0xF0}},
        {"lea rsp,[rbp-16]", [] { LeaPointer(ESP, At(EBP, -16)); }, {0x48, 0x8D, 0x65, 0xF0}},
        {"pushfq", [] { Pushfq(); }, {0x9C}},
        {"popfq", [] { Popfq(); }, {0x9D}},
        {"call rax", [] { CallReg(EAX); }, {0xFF, 0xD0}},
        {"jmp rcx", [] { JmpReg(ECX); }, {0xFF, 0xE1}},
        {"push rbx", [] { Push(EBX); }, {0x53}},
        {"pop rbx", [] { Pop(EBX); }, {0x5B}},
        {"ret", [] { Ret(); }, {0xC3}},
        {"cld", [] { Cld(); }, {0xFC}},
        {"movsd", [] { Movsd(); }, {0xA5}},
        {"rep movsd", [] { RepMovsd(); }, {0xF3, 0xA5}},
    };
    return rows;
}

TEST(X86Encoder, EachHelperWritesItsBytes)
{
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        uint8_t buffer[32];
        // The filler marks untouched bytes; the longest row is 11 bytes, so some filler remains
        // after any of them.
        std::memset(buffer, 0xCC, sizeof buffer);
        BeginBlock(buffer, buffer + sizeof buffer);
        row.emit();
        ASSERT_FALSE(Failed());
        // EmitPointer stands just past the last byte written, so it serves as the end of the range
        // and the length is compared as well.
        EXPECT_EQ(std::vector<uint8_t>(buffer, EmitPointer), row.bytes);
        EXPECT_EQ(buffer[row.bytes.size()], 0xCC) << "nothing written past the instruction";
    }
}

// Every row, one after the other, decoded as a whole: capstone finds the same
// instruction boundaries, no operand is RIP-relative, every absolute operand lies below
// 2 GB, no instruction starts with an inc/dec byte 40-4F (other than the REX.W of the
// pointer forms) and none uses the moffs forms A0-A3.
TEST(X86Encoder, WholeSequenceDecodesAtTheRowBoundaries)
{
    // These bytes are decoded but not run, so ordinary heap memory will do.
    std::vector<uint8_t> buffer(4096);
    BeginBlock(buffer.data(), buffer.data() + buffer.size());
    std::vector<size_t> starts;
    for (const Row& row : Rows()) {
        // Taken before the row is emitted, so starts[i] is where row i begins.
        starts.push_back(static_cast<size_t>(EmitPointer - buffer.data()));
        row.emit();
    }
    ASSERT_FALSE(Failed());
    const size_t size = static_cast<size_t>(EmitPointer - buffer.data());
    size_t decoded_bytes = 0;
    const std::vector<Decoded> code = Decode(buffer.data(), size, &decoded_bytes);
    // The decoder stops at the first bytes it cannot decode, so a shorter count means an invalid
    // encoding.
    EXPECT_EQ(decoded_bytes, size);
    // Stops the test on a mismatch, because the loop uses one index for the decoded code, the rows
    // and their starts.
    ASSERT_EQ(code.size(), Rows().size());
    for (size_t i = 0; i < code.size(); ++i) {
        SCOPED_TRACE(Rows()[i].name);
        SCOPED_TRACE(code[i].text);
        EXPECT_EQ(code[i].offset, starts[i]);
        EXPECT_FALSE(code[i].rip);
        if (code[i].memory && code[i].absolute) {
            EXPECT_GE(code[i].disp, 0);
            // The processor sign-extends a 32-bit displacement, so 0x80000000 or more would
            // address the top of the 64-bit space instead.
            EXPECT_LT(code[i].disp, int64_t{0x80000000});
        }
        const uint8_t first = buffer[starts[i]];
        // In 64-bit mode 40-4F are REX prefixes, so a one-byte inc or dec from 32-bit code would
        // silently alter the next instruction.
        if (first >= 0x40 && first <= 0x4F) {
            EXPECT_EQ(first, 0x48) << "only REX.W, only on the pointer forms";
        }
        // Steps over one leading REX.W or operand-size prefix to reach the opcode; A0-A3 would
        // take an eight-byte address in 64-bit mode.
        const uint8_t opcode = buffer[starts[i] + (first == 0x48 || first == 0x66 ? 1 : 0)];
        EXPECT_FALSE(opcode >= 0xA0 && opcode <= 0xA3);
    }
}

// Jumps, calls and conditional jumps reach their targets; forward jumps patch later.
TEST(X86Encoder, BranchesLandOnTheirTargets)
{
    // This code is run, so it needs the executable pool.
    auto* code = static_cast<uint8_t*>(platform::LowAllocate(4096, platform::LowPool::ReadWriteExecute));
    ASSERT_NE(code, nullptr);
    // eax = 1; if (ecx == 0) eax = 2 (forward jcc, patched); jmp over a trap to ret.
    BeginBlock(code, code + 4096);
    Mov(EAX, uint32_t{1});
    x86::Test(ECX, ECX);
    // Taken when ecx is not zero; the distance is still unknown, so the returned field is filled
    // in later.
    uint8_t* skip = JccForward(NE);
    Mov(EAX, uint32_t{2});
    // Must come right after the skipped mov, while EmitPointer is the target. The distance counts
    // from the end of the field, here 5, the length of the mov.
    ASSERT_TRUE(PatchRel32(skip, EmitPointer));
    uint8_t* over = JmpShortForward();
    Byte(0xCC);  // int3: never reached
    // Only the one-byte trap is skipped, so the distance is 1.
    ASSERT_TRUE(PatchRel8(over, EmitPointer));
    Ret();
    // A second entry: call the first, then add 10 and return.
    uint8_t* caller = EmitPointer;
    // A backward call to the start of the block; its target is known, so nothing needs patching.
    Call(code);
    Alu(ADD, EAX, 10);
    Ret();
    ASSERT_FALSE(Failed());

    // System V: the first argument arrives in rdi; copy it to ecx before the call.
    uint8_t* entry = EmitPointer;
    Mov(ECX, EDI);
    // A jump pushes no return address, so the Ret after the add goes straight back to the C++
    // caller.
    Jmp(caller);
    ASSERT_FALSE(Failed());
    auto run = reinterpret_cast<uint32_t (*)(uint32_t)>(entry);
    // With 0 the jump is not taken: eax becomes 2, and 10 more makes 12.
    EXPECT_EQ(run(0), 12u);
    // With 5 the second mov is skipped: 1 + 10 = 11.
    EXPECT_EQ(run(5), 11u);
    platform::LowFree(code);
}

// An instruction that does not fit writes nothing and fails the block; so does every
// later one, however small, until a new block begins.
TEST(X86Encoder, OverrunIsRefusedBeforeAnyByteIsWritten)
{
    uint8_t buffer[16];
    std::memset(buffer, 0xCC, sizeof buffer);
    // The limit is set below the array's real end, so a write past it would hit filler and be seen
    // rather than damage the stack.
    BeginBlock(buffer, buffer + 10);
    Mov(EAX, Abs(ADDRESS));  // 7 bytes
    ASSERT_FALSE(Failed());
    // 10 - 7 = 3 bytes are left.
    EXPECT_EQ(Room(), 3u);
    Mov(EBX, Abs(ADDRESS));  // 7 more: refused
    EXPECT_TRUE(Failed());
    // Still just after the first instruction, as the refused one did not move it.
    EXPECT_EQ(EmitPointer, buffer + 7);
    Ret();  // would fit, but the block has failed
    EXPECT_EQ(EmitPointer, buffer + 7);
    for (size_t i = 7; i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], 0xCC) << i;

    // Exactly filling a block is allowed.
    BeginBlock(buffer, buffer + 7);
    // The limit is one past the last usable byte, so 7 bytes fit in 7; the new block has also
    // cleared the failure.
    Mov(EAX, Abs(ADDRESS));
    EXPECT_FALSE(Failed());
    EXPECT_EQ(Room(), 0u);
}

TEST(X86Encoder, JumpOutOfReachFailsTheBlock)
{
    auto* code = static_cast<uint8_t*>(platform::LowAllocate(4096, platform::LowPool::ReadWriteExecute));
    ASSERT_NE(code, nullptr);
    BeginBlock(code, code + 4096);
    // A 32-bit relative jump reaches about 2 GB either way, and this address is far beyond that
    // from a block in the low arena.
    const auto far = reinterpret_cast<const void*>(uintptr_t{0x7F0000000000});
    Jmp(far);
    EXPECT_TRUE(Failed());
    EXPECT_EQ(EmitPointer, code);
    // Stands in for a displacement field inside the block; nothing was emitted here.
    uint8_t* field = code + 5;
    EXPECT_FALSE(PatchRel32(field, far));
    // A one-byte field at offset 5 counts from offset 6, so the distance is 200 - 6 = 194, above
    // the limit of 127.
    EXPECT_FALSE(PatchRel8(field, code + 200));
    platform::LowFree(code);
}

} // namespace
