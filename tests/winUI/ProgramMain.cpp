// The main of the tests that run on the program's own classes: the offscreen platform,
// SDL's disk audio driver, the program's registration unit and one component manager.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>

#include "TestSupport.h"
#include "winUI/CorvaneClasses.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    testing::InitGoogleTest(&argc, argv);
    MakeCorvaneClasses();
    QApplication app(argc, argv);
    static WinComponentManager manager;
    TestManager() = &manager;
    return RUN_ALL_TESTS();
}
