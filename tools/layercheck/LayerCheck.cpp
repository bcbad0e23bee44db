// The layer check: reads the #include lines of every source file and compares the
// folder (or host library) each one reaches with the layers the including folder may
// use. Includes are found as the compiler finds them here: a quoted name first beside
// the including file, then from the top of the tree (the one include folder every
// target has); a bracketed one from the top of the tree when it names a file there, else
// it is a system or host-library header. Only the text is read: nothing is compiled.
#include "tools/layercheck/LayerCheck.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

namespace layercheck {

namespace fs = std::filesystem;

namespace {

// The host libraries that only some layers may use, known by how their headers are named.
const char QT[] = "Qt";
const char SDL[] = "SDL";
const char CUPS[] = "CUPS";

// One row a layer: the folder and what it may include besides itself.
struct LayerRow {
    const char* folder;
    std::vector<const char*> uses;
};

// The harness parts the tests, the tools and the benchmarks share (tools/support/) are a
// layer inside tools/ just above framework/: bench/ may not include tests/, nor the tests
// of framework/ and arm/ the rest of tools/, so this one place serves them all.
const char SUPPORT[] = "tools/support";

#define CORE "platform", "framework", "arm", "chips", "translator"
const std::vector<LayerRow> LAYERS = {
    {"platform", {}},
    {"framework", {"platform"}},
    {SUPPORT, {"platform", "framework"}},
    {"arm", {"platform", "framework"}},
    {"chips", {"platform", "framework"}},
    {"translator", {"platform", "framework", "arm"}},
    {"periplex", {"platform", "framework", "chips"}},
    {"wharfile2", {"platform", "framework", "chips", QT, CUPS}},  // its Options pages; printing
    {"tidewatch", {"platform", "framework", "chips"}},
    {"winUI", {CORE, QT, SDL}},
    {"tools", {CORE, SUPPORT}},
    {"bench", {CORE, "winUI", "tools", SUPPORT, QT}},  // the front end driven as the program runs it
    {"scrivlet", {}},
    {"unwindle", {}},
};
#undef CORE

// The layers that are a folder inside another layer's folder.
const std::vector<const char*> INNER_LAYERS = {SUPPORT};

// What the tests of a folder may use besides what the folder itself may: the parts of a
// whole machine for the devices, the translator, the front end and the plug-ins, and
// for a plug-in the front end that holds its pages.
const std::map<std::string, std::vector<const char*>> TEST_EXTRAS = {
    {"chips", {"arm", "translator", "tools"}},
    {"translator", {"chips", "tools"}},
    {"winUI", {"tools"}},
    {"periplex", {"arm", "translator", "tools", "winUI"}},
    {"wharfile2", {"arm", "translator", "tools", "winUI"}},
    {"tidewatch", {"arm", "translator", "tools", "winUI"}},
    // The stand-alone programs' tests share the harness parts that need nothing of the
    // machine (running a program without root's power over file modes); the rest, on
    // framework/, does not link into them.
    {"scrivlet", {SUPPORT}},
    {"unwindle", {SUPPORT}},
};

const LayerRow* FindLayer(const std::string& folder)
{
    for (const LayerRow& row : LAYERS)
        if (folder == row.folder)
            return &row;
    return nullptr;
}

// What a file's includes may reach: folders ("tests/x" for test support) and host libraries.
struct Allowed {
    std::string who;  // "winUI", "tests of chips"
    std::set<std::string> targets;
};

Allowed AllowedFor(const LayerRow& layer, bool test)
{
    Allowed allowed;
    allowed.who = test ? std::string("tests of ") + layer.folder : layer.folder;
    allowed.targets.insert(layer.folder);
    for (const char* use : layer.uses)
        allowed.targets.insert(use);
    if (test) {
        if (const auto extras = TEST_EXTRAS.find(layer.folder); extras != TEST_EXTRAS.end())
            for (const char* extra : extras->second)
                allowed.targets.insert(extra);
        // The shared harness parts sit on framework/: every test that may use framework/
        // may use them.
        if (allowed.targets.count("framework") != 0)
            allowed.targets.insert(SUPPORT);
        std::set<std::string> support;
        for (const std::string& target : allowed.targets)
            if (FindLayer(target) != nullptr)
                support.insert("tests/" + target);
        allowed.targets.insert(support.begin(), support.end());
    }
    return allowed;
}

bool IsSource(const fs::path& path)
{
    static const std::set<std::string> endings = {".h", ".hpp", ".c", ".cc", ".cpp", ".inl"};
    return endings.count(path.extension().string()) != 0;
}

// A folder the check does not read: hidden ones, the build helpers and build trees.
bool Skipped(const fs::path& folder)
{
    const std::string name = folder.filename().string();
    return name.empty() || name[0] == '.' || name == "cmake" || fs::exists(folder / "CMakeCache.txt");
}

// The include of a line ("x" or <x>), or false when the line is no include.
bool ParseInclude(const std::string& line, std::string& name, bool& quoted)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return false;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return false;
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || (line[at] != '"' && line[at] != '<'))
        return false;
    quoted = line[at] == '"';
    const size_t end = line.find(quoted ? '"' : '>', at + 1);
    if (end == std::string::npos)
        return false;
    name = line.substr(at + 1, end - at - 1);
    return true;
}

// The host library a bracketed header belongs to, or "".
std::string HostLibrary(const std::string& name)
{
    if (name.size() > 1 && name[0] == 'Q' && ((name[1] >= 'A' && name[1] <= 'Z') || name[1] == 't'))
        return QT;
    if (name.rfind("SDL", 0) == 0)
        return SDL;
    if (name.rfind("cups/", 0) == 0)
        return CUPS;
    return "";
}

// The inner layer a tree-relative folder is, or null.
const char* InnerLayer(const fs::path& folder)
{
    for (const char* inner : INNER_LAYERS)
        if (folder == fs::path(inner))
            return inner;
    return nullptr;
}

// The folder a tree-relative path lies in: its top folder, an inner layer's folder
// ("tools/support"), or "tests/x" below tests/.
std::string FolderOf(const fs::path& relative)
{
    auto part = relative.begin();
    if (part == relative.end())
        return "";
    const std::string top = part->string();
    if (++part == relative.end())
        return "";  // a file at the top of the tree belongs to no folder
    if (std::next(part) != relative.end()) {
        if (top == "tests")
            return "tests/" + part->string();
        if (const char* inner = InnerLayer(fs::path(top) / *part))
            return inner;
    }
    return top;
}

// The folder (or host library) an include reaches, or "" for a header of the system or
// of another library.
std::string TargetOf(const fs::path& root, const fs::path& file, const std::string& name, bool quoted)
{
    if (quoted) {
        const fs::path beside = (file.parent_path() / name).lexically_normal();
        if (fs::exists(root / beside) && !beside.empty() && *beside.begin() != "..")
            return FolderOf(beside);
    }
    const fs::path from_top = fs::path(name).lexically_normal();
    if (!from_top.empty() && *from_top.begin() != ".." && fs::exists(root / from_top))
        return FolderOf(from_top);
    return quoted ? "" : HostLibrary(name);
}

void CheckFile(const fs::path& root, const fs::path& file, const Allowed* allowed, Report& report)
{
    ++report.files;
    std::ifstream in(root / file);
    std::string line;
    int number = 0;
    const std::string own = FolderOf(file);
    while (std::getline(in, line)) {
        ++number;
        std::string name;
        bool quoted = false;
        if (!ParseInclude(line, name, quoted))
            continue;
        if (allowed == nullptr) {
            report.bad.push_back({file.generic_string(), number, name, "?", own + " has no layer"});
            continue;
        }
        const std::string target = TargetOf(root, file, name, quoted);
        if (target.empty() || target == own || allowed->targets.count(target) != 0)
            continue;
        report.bad.push_back({file.generic_string(), number, name, target, allowed->who + " may not include " + target});
    }
}

// Checks every source file below `folder` (tree-relative) against `allowed` (null: the
// folder has no layer, and every include is reported). An inner layer's folder is left
// to its own check.
void CheckFolder(const fs::path& root, const fs::path& folder, const Allowed* allowed, Report& report)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root / folder, error); !error && it != fs::end(it);
         it.increment(error)) {
        if (it->is_directory() && (Skipped(it->path()) || InnerLayer(fs::relative(it->path(), root)) != nullptr)) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && IsSource(it->path()))
            files.push_back(fs::relative(it->path(), root));
    }
    std::sort(files.begin(), files.end());
    if (allowed == nullptr && files.empty())
        return;  // a folder of no sources needs no layer
    for (const fs::path& file : files)
        CheckFile(root, file, allowed, report);
}

std::vector<fs::path> Folders(const fs::path& root)
{
    std::vector<fs::path> folders;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root, error))
        if (entry.is_directory() && !Skipped(entry.path()))
            folders.push_back(entry.path().filename());
    std::sort(folders.begin(), folders.end());
    return folders;
}

} // namespace

Report CheckTree(const fs::path& root)
{
    Report report;
    for (const fs::path& folder : Folders(root)) {
        if (folder == "tests") {
            for (const fs::path& tested : Folders(root / folder)) {
                const LayerRow* layer = FindLayer(tested.string());
                const Allowed allowed = layer != nullptr ? AllowedFor(*layer, true) : Allowed{};
                CheckFolder(root, folder / tested, layer != nullptr ? &allowed : nullptr, report);
            }
            continue;
        }
        const LayerRow* layer = FindLayer(folder.string());
        const Allowed allowed = layer != nullptr ? AllowedFor(*layer, false) : Allowed{};
        CheckFolder(root, folder, layer != nullptr ? &allowed : nullptr, report);
        for (const char* inner : INNER_LAYERS) {
            if (*fs::path(inner).begin() != folder || !fs::is_directory(root / inner))
                continue;
            const Allowed inner_allowed = AllowedFor(*FindLayer(inner), false);
            CheckFolder(root, inner, &inner_allowed, report);
        }
    }
    return report;
}

std::string Describe(const BadInclude& bad)
{
    return bad.file + ":" + std::to_string(bad.line) + ": #include \"" + bad.include + "\": " + bad.reason;
}

} // namespace layercheck
