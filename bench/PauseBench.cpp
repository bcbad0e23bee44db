// How soon the program honours Pause: the machine run as the program runs it (the run
// folder as the build ships it, with its settings, as the working folder; the real
// document, frame and view on the offscreen platform), paused through the frame's Pause
// command (32774, which has no menu entry or toolbar button) 50 times, each time after a
// stretch of running. Reports the time from the command to the document being Paused,
// median and worst, on the Demo model and on a model whose guest loops in translated code
// without a backward branch (the Demo model's ROM replaced by a loop through the
// undefined-instruction vector, which turns the caches on first); each also with the
// machine reset through Action > Hard Reset before every stretch, so that the pause falls
// in the guest's start-up: its mode change and first frames.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "tools/support/ShippedRunFolder.h"
#include "tools/support/TempFolder.h"
#include "winUI/CArchimedesDoc.h"
#include "winUI/CArchimedesView.h"
#include "winUI/CMainFrame.h"
#include "winUI/CorvaneClasses.h"
#include "framework/WinComponentManager.h"

namespace {

namespace fs = std::filesystem;

constexpr int PAUSES = 50;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the event loop until `done` holds or `timeout_ms` pass.
bool ProcessUntil(const std::function<bool()>& done, int timeout_ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The program's surroundings, made once: the platform, the classes and one manager.
WinComponentManager& Manager()
{
    static int argc = 1;
    static char name[] = "pause_bench";
    static char* argv[] = {name, nullptr};
    static WinComponentManager* manager = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        MakeCorvaneClasses();
        new QApplication(argc, argv);
        return new WinComponentManager;
    }();
    return *manager;
}

// The shipped run folder as the working folder, its settings starting the model `model`
// (the Demo model, or the loop model made from it) and otherwise as shipped, so that the
// emulation thread runs at the priority users get.
struct RunFolder {
    explicit RunFolder(const std::string& model) : saved(fs::current_path())
    {
        if (!LayOutShippedRunFolder(folder.Path()).empty())
            return;
        if (model != "Demo") {
            std::string config = ReadFile(folder.Prefix() + "Models/Demo/model.cfg");
            const std::string rom_line = "filename = \"demo.rom\"";
            const size_t at = config.find(rom_line);
            if (at == std::string::npos)
                return;
            config.replace(at, rom_line.size(), "filename = \"loop.rom\"");
            fs::create_directories(folder.Prefix() + "Models/" + model);
            std::ofstream(folder.Prefix() + "Models/" + model + "/model.cfg") << config;
            const std::string command = std::string(ROMCONV) + " '" + UNDEF_LOOP_BIN + "' '" + folder.Prefix() +
                                        "Models/" + model + "/loop.rom' > /dev/null";
            if (std::system(command.c_str()) != 0)
                return;
        }
        std::string settings = ReadFile(folder.Prefix() + "CV.cfg");
        const std::string demo_line = "Name = \"Demo\"";
        const size_t named = settings.find(demo_line);
        if (named == std::string::npos || settings.find("[WinUI]") == std::string::npos)
            return;
        settings.replace(named, demo_line.size(), "Name = \"" + model + "\"");
        std::ofstream(folder.Prefix() + "CV.cfg") << settings;
        fs::current_path(folder.Path());
        made = true;
    }
    ~RunFolder() { fs::current_path(saved); }

    TempFolder folder{"corvane-pause"};
    fs::path saved;
    bool made = false;
};

void PauseToPaused(benchmark::State& state, const std::string& model, bool after_reset)
{
    WinComponentManager& manager = Manager();
    RunFolder run(model);
    if (!run.made) {
        state.SkipWithError(("the " + model + " model could not be made").c_str());
        return;
    }
    auto doc = std::make_unique<CArchimedesDoc>(manager);
    auto* frame = new CMainFrame(doc.get());
    bool started = doc->OnNewDocument();
    frame->show();
    started = started && frame->View()->OnInitialUpdate();
    if (!started || doc->RunState() != CArchimedesDoc::Running) {
        state.SkipWithError(("the " + model + " model did not start").c_str());
    } else {
        std::vector<double> waits;
        for (auto _ : state) {
            waits.clear();
            for (int i = 0; i < PAUSES; ++i) {
                if (after_reset)
                    frame->OnCommand(Command::HardReset);
                // A stretch of running of its own length each time, so that the request
                // falls anywhere in a frame.
                ProcessUntil([] { return false; }, 40 + 7 * (i % 9));
                const auto asked = std::chrono::steady_clock::now();
                frame->OnCommand(Command::Pause);
                const auto paused = std::chrono::steady_clock::now();
                if (doc->RunState() != CArchimedesDoc::Paused) {
                    state.SkipWithError("Pause did not pause");
                    break;
                }
                waits.push_back(std::chrono::duration<double, std::milli>(paused - asked).count());
                doc->ResumeMachine();
            }
        }
        if (!waits.empty()) {
            std::sort(waits.begin(), waits.end());
            state.counters["median_ms"] = waits[waits.size() / 2];
            state.counters["worst_ms"] = waits.back();
        }
    }
    if (doc->CanCloseFrame())
        doc->OnCloseDocument();
    delete frame;
}

} // namespace

BENCHMARK_CAPTURE(PauseToPaused, Demo, std::string("Demo"), false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PauseToPaused, ForwardLoop, std::string("Loop"), false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PauseToPaused, DemoAfterReset, std::string("Demo"), true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PauseToPaused, ForwardLoopAfterReset, std::string("Loop"), true)->Iterations(1)->Unit(benchmark::kMillisecond);
