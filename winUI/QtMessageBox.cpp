#include "winUI/QtMessageBox.h"

#include <atomic>
#include <cstdio>

#include <QApplication>
#include <QMessageBox>

#include "platform/MessageBox.h"
#include "winUI/UiCalls.h"

namespace {

std::atomic<bool> s_ended{false};

platform::MessageBoxResult Show(const char* text, platform::MessageBoxButtons buttons)
{
    if (QGuiApplication::platformName() == "offscreen" || qApp == nullptr || s_ended.load()) {
        std::fputs(text != nullptr ? text : "", stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
        return platform::MessageBoxResult::Ok;
    }
    const QString message = QString::fromUtf8(text != nullptr ? text : "").trimmed();
    const intptr_t answer = UiCalls::Instance().Send([&]() -> intptr_t {
        if (buttons == platform::MessageBoxButtons::OkCancel)
            return QMessageBox::question(nullptr, "Corvane", message, QMessageBox::Ok | QMessageBox::Cancel,
                                         QMessageBox::Ok) == QMessageBox::Ok;
        QMessageBox::information(nullptr, "Corvane", message);
        return 1;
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
