// Test programs run with a QApplication on the offscreen platform, in a mount namespace of their
// own when they run as root.
#include "QtDialogs.h"
#include "TestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Before any thread starts: a test's small disk is mounted in this program's namespace only.
    OwnMountNamespace();
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QApplication::setApplicationName("USB Kestrum Test Program");
    SetDefaultDialogs(&QtDialogsForm());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
