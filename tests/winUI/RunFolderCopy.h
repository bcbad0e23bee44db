// The run folder as the build ships it (tools/support/ShippedRunFolder.h), as the working
// folder while it lives. Its plug-ins are links to the build's: a process loads a library
// file once and keeps it, so every document of the test process then binds the same
// modules to its own console, where copies would leave the first copy's classes bound to
// the console of a document that has gone.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "tools/support/ShippedRunFolder.h"

class RunFolderCopy : public TempFolder {
public:
    RunFolderCopy() : m_saved(std::filesystem::current_path())
    {
        const std::string failed = LayOutShippedRunFolder(Path());
        EXPECT_EQ(failed, "");
        std::filesystem::current_path(Path());
    }
    ~RunFolderCopy() { std::filesystem::current_path(m_saved); }

private:
    std::filesystem::path m_saved;
};
