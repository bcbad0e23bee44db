/*
 * Sends each message to the handler held in one atomic pointer, or to standard error while that
 * pointer is null.
 */
#include "platform/MessageBox.h"

#include <atomic>
#include <cstdio>

namespace platform {
namespace {

std::atomic<MessageBoxHandler> s_handler{nullptr};

MessageBoxResult ToStandardError(const char* text, MessageBoxButtons)
{
    std::fputs(text != nullptr ? text : "", stderr);
    std::fflush(stderr);
    return MessageBoxResult::Ok;
}

} // namespace

MessageBoxResult MessageBox(const char* text, MessageBoxButtons buttons)
{
    // Loaded once, so a concurrent SetMessageBoxHandler cannot make it null between test and call.
    MessageBoxHandler handler = s_handler.load();
    return handler != nullptr ? handler(text, buttons) : ToStandardError(text, buttons);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    return s_handler.exchange(handler);
}

} // namespace platform
