// Memory transfers: LDR/STR (all index forms and the T forms), SWP/SWPB, LDM/STM and
// LDC/STC. Included by the core .cpp files after ArmInterpreter.inl.
//
// Each maker returns the handler for one dispatch index (instruction bits 27-20 in
// index bits 11-4, bits 7-4 in 3-0), so P, U, B, W, L and S arrive as template
// parameters. Handlers reach memory through ReadPageTable/WritePageTable and the core's
// cache slow paths, and report faults through EnterDataAbort, EnterAddressException and
// EnterUndefined; an R15 destination goes through WriteResult or WritePc.
#pragma once

#include "arm/ArmInterpreter.h"

// SWP, SWPB (bits 27-20 = 0x10, 0x14 with bits 7 and 4 set); nothing on the ARM2.
template <ArmCoreKind K>
typename ArmInterpreter<K>::Handler ArmInterpreter<K>::MakeSwap(uint32_t)
{
    return &Nothing;
}

// LDR, STR, LDRB, STRB and their T forms (classes 010 and 011, bit 4 clear).
template <ArmCoreKind K>
typename ArmInterpreter<K>::Handler ArmInterpreter<K>::MakeSingleTransfer(uint32_t)
{
    return &Nothing;
}

// LDM, STM (class 100).
template <ArmCoreKind K>
typename ArmInterpreter<K>::Handler ArmInterpreter<K>::MakeBlockTransfer(uint32_t)
{
    return &Nothing;
}

// LDC, STC (class 110).
template <ArmCoreKind K>
typename ArmInterpreter<K>::Handler ArmInterpreter<K>::MakeCoprocessorTransfer(uint32_t)
{
    return &Nothing;
}
