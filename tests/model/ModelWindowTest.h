#pragma once

#include "FakeWindow.h"
#include "support/TempEnv.h"

#include <memory>

// A scripted window over a model started in the test's own application-support folder.
class ModelWindowTest : public TempEnvTest
{
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        window = std::make_unique<FakeWindow>();
        window->model().startUp(appSupport());
    }
    void TearDown() override
    {
        window.reset();
        TempEnvTest::TearDown();
    }

    std::unique_ptr<FakeWindow> window;
};
