// Entry point of the window tests: one QApplication for the whole run
// (offscreen platform unless the environment names another), then
// GoogleTest.
#include <QApplication>
#include <clocale>
#include <gtest/gtest.h>

#include "tests/support/ui/Offscreen.h"

int main(int argc, char** argv)
{
    qwtest::UseOffscreenPlatform();
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
