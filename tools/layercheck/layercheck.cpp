// layercheck: checks that every #include in the source tree keeps to the layers
// (tools/layercheck/LayerCheck.h lists them).
//
//   layercheck TREE
//
// Prints one line for each include a layer may not use, then a count.
// Exit status: 0 every include keeps to the layers, 1 one or more do not, 2 a usage
// error or a TREE that is no folder.
#include <cstdio>
#include <filesystem>

#include "tools/layercheck/LayerCheck.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: layercheck TREE\n");
        return 2;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(argv[1], error)) {
        std::fprintf(stderr, "layercheck: %s is no folder\n", argv[1]);
        return 2;
    }
    const layercheck::Report report = layercheck::CheckTree(argv[1]);
    for (const layercheck::BadInclude& bad : report.bad)
        std::printf("%s\n", layercheck::Describe(bad).c_str());
    std::printf("layercheck: %d files read; includes outside their layer: %zu\n", report.files, report.bad.size());
    return report.bad.empty() ? 0 : 1;
}
