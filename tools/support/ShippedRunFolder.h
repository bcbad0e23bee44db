// The run folder as the build ships it, laid out afresh in a folder of the caller's: the
// settings file and the models' files from the sources, the demo ROM and the plug-ins
// that the build made. Tests and benchmarks run the program in such a folder, never in a
// copy of the user's `build/run`, whose settings, model files, converted ROM and hard disc
// image are the user's own and would change what they run.
//
// The target that includes this header gets the three places through
// `corvane_shipped_run_folder(target)` (tools/run/CMakeLists.txt).
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#if !defined(CORVANE_RUN_SOURCE) || !defined(CORVANE_DEMO_ROM) || !defined(CORVANE_PLUGIN_FOLDER)
#error "corvane_shipped_run_folder(target) gives the shipped run folder's sources"
#endif

// Lays out the shipped run folder in `into` (made when absent): "CV.cfg",
// "Models/<Name>/model.cfg" for each shipped model, "Models/Demo/demo.rom", and
// "Plugins/<Name>/<Name>.so" as a link to each of the build's plug-ins. A process loads a
// library file once and keeps it, so links let every machine of one test process bind
// the same modules. Returns an empty string, or what failed.
inline std::string LayOutShippedRunFolder(const std::filesystem::path& into)
{
    namespace fs = std::filesystem;
    struct Placed {
        const char* shipped;  // in the sources
        const char* placed;   // in the run folder
    };
    static constexpr Placed FILES[] = {
        {"CV.cfg", "CV.cfg"},
        {"RiscPC.cfg", "Models/RiscPC/model.cfg"},
        {"Demo.cfg", "Models/Demo/model.cfg"},
    };
    std::error_code error;
    auto copy = [&](const fs::path& from, const fs::path& to) {
        fs::create_directories(to.parent_path(), error);
        if (!error)
            fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
        return error ? "copying " + from.string() + " to " + to.string() + ": " + error.message() : std::string();
    };
    for (const Placed& file : FILES)
        if (std::string failed = copy(fs::path(CORVANE_RUN_SOURCE) / file.shipped, into / file.placed); !failed.empty())
            return failed;
    if (std::string failed = copy(CORVANE_DEMO_ROM, into / "Models/Demo/demo.rom"); !failed.empty())
        return failed;
    for (const fs::directory_entry& plugin : fs::directory_iterator(CORVANE_PLUGIN_FOLDER, error)) {
        const std::string name = plugin.path().filename().string();
        const fs::path link = into / "Plugins" / name / (name + ".so");
        fs::create_directories(link.parent_path(), error);
        fs::remove(link, error);
        if (!error)
            fs::create_symlink(plugin.path() / (name + ".so"), link, error);
        if (error)
            return "linking " + link.string() + ": " + error.message();
    }
    return error ? std::string(CORVANE_PLUGIN_FOLDER) + ": " + error.message() : std::string();
}
