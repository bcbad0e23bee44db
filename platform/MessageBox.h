// Messages that need the user's attention (fatal start-up errors, the quit question).
#pragma once

namespace platform {

enum class MessageBoxButtons { Ok, OkCancel };
enum class MessageBoxResult { Ok, Cancel };

// Shows the text and returns the user's choice. Without a front end the text goes to
// standard error and the default button (OK) is the answer.
MessageBoxResult MessageBox(const char* text, MessageBoxButtons buttons = MessageBoxButtons::Ok);

// Where message boxes go: the front end installs its dialog here, tests install a
// capture. A null handler restores the standard-error one. Returns the previous
// handler (null when the standard-error one was in place).
using MessageBoxHandler = MessageBoxResult (*)(const char* text, MessageBoxButtons buttons);
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

} // namespace platform
