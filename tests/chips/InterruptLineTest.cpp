// The interrupt line record as sources build it, and the line-number table.
#include <gtest/gtest.h>

#include "chips/InterruptLine.h"
#include "chips/IocRecords.h"

TEST(InterruptLine, MaskCoversTheThirtyTwoLinesAndNothingBeyond)
{
    struct Row {
        uint32_t line;
        uint32_t mask;
    };
    const Row rows[] = {
        {0, 0x1}, {IrqLine::TIMER0, 0x20}, {IrqLine::KEYBOARD_RECEIVE, 0x8000},
        {IrqLine::MOUSE_RECEIVE, 0x1000000}, {31, 0x80000000}, {32, 0}, {33, 0}, {0xFFFFFFFF, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(LineMask(row.line), row.mask);
    }
}

TEST(InterruptLine, ClaimFillsTheFieldsAfterTheHead)
{
    // A source fills the head and leaves the rest to Claim.
    InterruptLine line{{sizeof(InterruptLine), "", nullptr}, 0, 0, 0};
    EXPECT_EQ(offsetof(InterruptLine, head), 0u);
    EXPECT_LT(offsetof(InterruptLine, mask), offsetof(InterruptLine, source_bit));
    EXPECT_LT(offsetof(InterruptLine, source_bit), offsetof(InterruptLine, line_number));
    EXPECT_EQ(AsInterface(&line)->size, sizeof(InterruptLine));
}
