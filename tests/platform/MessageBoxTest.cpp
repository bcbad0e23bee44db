/*
 * Checks where a message goes: to standard error with the answer Ok when no handler is installed,
 * otherwise to the handler, whose answer is passed back. The handler is process-wide, so the test
 * that installs one also removes it.
 */
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

namespace {
std::string s_seen;
MessageBoxButtons s_buttons;
MessageBoxResult Capture(const char* text, MessageBoxButtons buttons)
{
    s_seen = text;
    s_buttons = buttons;
    // Differs from the default Ok, which shows that the answer came from the handler.
    return MessageBoxResult::Cancel;
}
} // namespace

TEST(MessageBox, WithoutAFrontEndGoesToStandardErrorAndAnswersOk)
{
    testing::internal::CaptureStderr();
    const MessageBoxResult result = MessageBox("No valid processor in model\n", MessageBoxButtons::OkCancel);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No valid processor in model\n");
    EXPECT_EQ(result, MessageBoxResult::Ok);
}

TEST(MessageBox, AnInstalledHandlerTakesOverUntilRemoved)
{
    EXPECT_EQ(SetMessageBoxHandler(&Capture), nullptr);
    EXPECT_EQ(MessageBox("Do you really want to quit?", MessageBoxButtons::OkCancel), MessageBoxResult::Cancel);
    EXPECT_EQ(s_seen, "Do you really want to quit?");
    EXPECT_EQ(s_buttons, MessageBoxButtons::OkCancel);
    // The setter returns the handler it replaces, and null brings standard error back.
    EXPECT_EQ(SetMessageBoxHandler(nullptr), &Capture);

    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox("back to stderr\n"), MessageBoxResult::Ok);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "back to stderr\n");
}
