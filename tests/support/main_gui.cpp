#include "support/TestChild.h"

#include <QApplication>
#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        // As the test runner does: a screen of a common desktop's size.
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen:configfile=" SCRIVLET_SOURCE_DIR
                                                     "/tests/support/screen-1920x1080.json"));
    }
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
    QApplication app(argc, argv);
    if (const std::optional<int> status = testchild::runIfAsked(argc, argv)) {
        return *status;
    }
    return RUN_ALL_TESTS();
}
