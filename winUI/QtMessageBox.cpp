#include "winUI/QtMessageBox.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "platform/MessageBox.h"
#include "winUI/UiCalls.h"

namespace {

std::atomic<bool> s_ended{false};

// Test runs only (CORVANE_OFFSCREEN_BOXES=1): boxes are shown on the offscreen platform
// too, where nobody answers them, and each says on standard error when it is up.
bool ShowOffscreen()
{
    const char* value = std::getenv("CORVANE_OFFSCREEN_BOXES");
    return value != nullptr && value[0] == '1';
}

platform::MessageBoxResult Show(const char* text, platform::MessageBoxButtons buttons)
{
    const bool offscreen = QGuiApplication::platformName() == "offscreen";
    const bool announce = offscreen && ShowOffscreen();
    if ((offscreen && !announce) || qApp == nullptr || s_ended.load()) {
        std::fputs(text != nullptr ? text : "", stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
        return platform::MessageBoxResult::Ok;
    }
    const QString message = QString::fromUtf8(text != nullptr ? text : "").trimmed();
    const intptr_t answer = UiCalls::Instance().Send([&]() -> intptr_t {
        const bool question = buttons == platform::MessageBoxButtons::OkCancel;
        QMessageBox box(question ? QMessageBox::Question : QMessageBox::Information, "Corvane", message,
                        question ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        if (announce) {
            // Runs inside the box's own event loop, so the box is shown and waiting.
            QTimer::singleShot(0, &box, [&message] {
                std::fprintf(stderr, "Message box up: %s\n", message.toUtf8().constData());
                std::fflush(stderr);
            });
        }
        const int result = box.exec();
        return question ? result == QMessageBox::Ok : 1;
    });
    return answer != 0 ? platform::MessageBoxResult::Ok : platform::MessageBoxResult::Cancel;
}

} // namespace

void InstallQtMessageBox()
{
    platform::SetMessageBoxHandler(&Show);
}

void EndQtMessageBoxes()
{
    s_ended.store(true);
}
