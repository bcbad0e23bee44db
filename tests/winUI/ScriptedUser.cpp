// A user at the program's windows, for the tests that run the program itself. Linked
// with the program's own main (winUI/main.cpp), it follows the script in CORVANE_SCRIPT
// from the event loop, once the application object exists: the program starts, runs and
// ends as it always does, and the script does what a user does with the mouse. Steps,
// separated by spaces, each taken when the one before it is done:
//   running     wait until the machine runs in the shown main window
//   <number>    choose the command with that id (a menu entry, a toolbar button or a
//               command without an entry): its action in the main window is triggered
//   +<number>   choose the command once the script has gone on, from the main loop: for
//               a command that opens a modal dialog, so that the next steps are taken
//               while the dialog is up
//   modal       wait until a modal dialog is up
//   watch       in the System Status window, Add every name its list offers
//   values      wait until the System Status window shows a value in every row and the
//               console window shows text
//   fullscreen  wait until the full-screen window is on screen
//   shot        a picture of every window on screen, saved as
//               $CORVANE_SHOTS<window's object name>.png when CORVANE_SHOTS is set
//   close       the main window's close button (the window system's close request)
// "Script: done" on standard error tells that the last step was taken; an unknown step
// ends the process with status 3.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <QWindow>

#include "winUI/CArchimedesApp.h"
#include "winUI/CArchimedesDoc.h"
#include "winUI/CMainFrame.h"

namespace {

QWidget* Window(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == name)
            return widget;
    return nullptr;
}

CMainFrame* Frame()
{
    auto* app = qobject_cast<CArchimedesApp*>(QCoreApplication::instance());
    return app != nullptr ? app->Frame() : nullptr;
}

// Whether the step is done; false asks for it again on the next tick.
bool Take(const std::string& step)
{
    CMainFrame* frame = Frame();
    if (step == "running") {
        CArchimedesDoc* doc = CArchimedesDoc::Instance();
        return frame != nullptr && frame->isVisible() && doc != nullptr && doc->IsMachineRunning();
    }
    const bool later = step.size() > 1 && step[0] == '+';
    const std::string id = later ? step.substr(1) : step;
    if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) {
        QAction* action = frame != nullptr ? frame->ActionFor(static_cast<uint32_t>(std::stoul(id))) : nullptr;
        if (action == nullptr) {
            std::fprintf(stderr, "Script: no command %s\n", id.c_str());
            std::fflush(stderr);
            std::_Exit(3);
        }
        if (later)
            QTimer::singleShot(0, action, &QAction::trigger);
        else
            action->trigger();
        return true;
    }
    if (step == "modal")
        return QApplication::activeModalWidget() != nullptr;
    if (step == "watch") {
        QWidget* status = Window("SystemStatus");
        auto* names = status != nullptr ? status->findChild<QComboBox*>("Names") : nullptr;
        auto* add = status != nullptr ? status->findChild<QPushButton*>("Add") : nullptr;
        if (names == nullptr || add == nullptr || names->count() == 0)
            return false;
        for (int i = 0; i < names->count(); ++i) {
            names->setCurrentIndex(i);
            add->click();
        }
        return true;
    }
    if (step == "values") {
        QWidget* status = Window("SystemStatus");
        QWidget* console = Window("Console");
        auto* rows = status != nullptr ? status->findChild<QTreeWidget*>("Rows") : nullptr;
        auto* text = console != nullptr ? console->findChild<QPlainTextEdit*>() : nullptr;
        if (rows == nullptr || text == nullptr || !status->isVisible() || !console->isVisible() ||
            rows->topLevelItemCount() == 0 || text->toPlainText().isEmpty())
            return false;
        for (int i = 0; i < rows->topLevelItemCount(); ++i)
            if (rows->topLevelItem(i)->text(1).isEmpty())
                return false;
        return true;
    }
    if (step == "fullscreen") {
        QWidget* full = Window("Fullscreen Window");
        return full != nullptr && full->isVisible();
    }
    if (step == "shot") {
        if (const char* prefix = std::getenv("CORVANE_SHOTS"))
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->isVisible() && !widget->objectName().isEmpty())
                    widget->grab().save(QString::fromUtf8(prefix) + widget->objectName() + ".png");
        return true;
    }
    if (step == "close") {
        if (frame == nullptr || frame->windowHandle() == nullptr)
            return false;
        frame->windowHandle()->close();
        return true;
    }
    std::fprintf(stderr, "Script: unknown step %s\n", step.c_str());
    std::fflush(stderr);
    std::_Exit(3);
}

void StartScript()
{
    const char* script = std::getenv("CORVANE_SCRIPT");
    if (script == nullptr)
        return;
    auto steps = std::make_shared<std::vector<std::string>>();
    std::istringstream words(script);
    for (std::string word; words >> word;)
        steps->push_back(word);
    auto* timer = new QTimer(QCoreApplication::instance());
    auto next = std::make_shared<size_t>(0);
    auto busy = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, [timer, steps, next, busy] {
        // A step that runs an event loop of its own (a dialog) is not entered again.
        if (*busy)
            return;
        *busy = true;
        while (*next < steps->size() && Take((*steps)[*next])) {
            std::fprintf(stderr, "Script: %s\n", (*steps)[*next].c_str());
            std::fflush(stderr);
            ++*next;
        }
        *busy = false;
        if (*next == steps->size()) {
            timer->stop();
            std::fprintf(stderr, "Script: done\n");
            std::fflush(stderr);
        }
    });
    timer->start(20);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartScript)
