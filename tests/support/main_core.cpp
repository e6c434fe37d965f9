#include "support/TestChild.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    if (const std::optional<int> status = testchild::runIfAsked(argc, argv)) {
        return *status;
    }
    return RUN_ALL_TESTS();
}
