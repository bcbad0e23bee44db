// The front-end tests' main: the offscreen platform, one application object and one
// component manager for the whole process, as in the program.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>

#include "TestSupport.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    testing::InitGoogleTest(&argc, argv);
    MakeTestClasses();
    QApplication app(argc, argv);
    static WinComponentManager manager;
    TestManager() = &manager;
    return RUN_ALL_TESTS();
}
