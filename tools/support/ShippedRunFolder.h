// The run folder as the build ships it, laid out afresh in a folder of the caller's: the
// settings file and the models' files from the sources, the demo ROM and the plug-ins
// that the build makes (its plug-in targets, not whatever lies in its plug-in folder).
// Tests and benchmarks run the program in such a folder, never in a copy of the user's
// `build/run`, whose settings, model files, converted ROM and hard disc image are the
// user's own and would change what they run.
//
// The target that includes this header gets the two places and the list of plug-ins through
// `corvane_shipped_run_folder(target)` (tools/run/CMakeLists.txt).
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#if !defined(CORVANE_RUN_SOURCE) || !defined(CORVANE_DEMO_ROM) || !defined(CORVANE_SHIPPED_PLUGINS)
#error "corvane_shipped_run_folder(target) gives the shipped run folder's sources"
#endif

// The plug-in modules the build makes, from its plug-in targets: the modules that the
// build's own run folder gets (tools/run/Layout.cmake).
inline std::vector<std::filesystem::path> ShippedPlugins()
{
    return {
#include CORVANE_SHIPPED_PLUGINS
    };
}

// Lays out the shipped run folder in `into` (made when absent): "CV.cfg",
// "Models/<Name>/model.cfg" for each shipped model, "Models/Demo/demo.rom", and
// "Plugins/<Name>/<Name>.so" as a link to each of the build's plug-ins (ShippedPlugins).
// A process loads a library file once and keeps it, so links let every machine of one
// test process bind the same modules. Returns an empty string, or what failed.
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
    for (const fs::path& plugin : ShippedPlugins()) {
        // Named as the layout names it: the module's file name up to its first dot.
        const std::string filename = plugin.filename().string();
        const std::string name = filename.substr(0, filename.find('.'));
        const fs::path link = into / "Plugins" / name / (name + ".so");
        if (!fs::is_regular_file(plugin, error))
            return "the plug-in " + plugin.string() + " has not been built";
        fs::create_directories(link.parent_path(), error);
        fs::remove(link, error);
        if (!error)
            fs::create_symlink(plugin, link, error);
        if (error)
            return "linking " + link.string() + ": " + error.message();
    }
    return "";
}
