// The Options page tests' main: Qt's offscreen platform and one application object, and
// the host filing system's user interface set up as the plug-in's InitMFCDll does.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>

#include "wharfile2/WharfileUi.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    WharfileUi::AllowPages();
    return RUN_ALL_TESTS();
}
