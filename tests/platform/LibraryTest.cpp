/*
 * Loads the C maths library through the platform loader and calls one export, then checks that an
 * unknown name, a null library and a missing file each give null.
 */
#include "platform/Library.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Library, LoadsAndFindsExports)
{
    std::string error;
    Library* math = LoadLibrary("libm.so.6", &error);
    ASSERT_NE(math, nullptr) << error;
    auto cosine = reinterpret_cast<double (*)(double)>(FindSymbol(math, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(FindSymbol(math, "NoSuchExportAnywhere"), nullptr);
    EXPECT_EQ(FindSymbol(nullptr, "cos"), nullptr);
}

TEST(Library, MissingLibraryFailsWithAReason)
{
    std::string error;
    EXPECT_EQ(LoadLibrary("/nonexistent/Plugin/Plugin.so", &error), nullptr);
    // The reason names the file, so a failed load can be traced.
    EXPECT_NE(error.find("Plugin.so"), std::string::npos) << error;
    EXPECT_EQ(LoadLibrary("/nonexistent/x.so"), nullptr);  // no error text asked for
}
