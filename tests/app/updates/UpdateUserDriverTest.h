#pragma once

#include "app/updates/TovrinUpdateUserDriver.h"
#include "platform/bundle/Bundle.h"
#include "tests/support/ScriptedUpdater.h"
#include "tests/support/TemporaryHome.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tovrin::updates::testing {

// A driver without a view on the scripted engine, in a home of its own with bundle 118
// ("1.18"); the links it opens are recorded.
class UpdateUserDriverTest : public ::testing::Test {
protected:
    UpdateUserDriverTest()
    {
        platform::bundle::Bundle bundle = platform::bundle::Bundle::built();
        bundle.version = "118";
        bundle.shortVersion = "1.18";
        platform::bundle::Bundle::replaceMain(bundle);
    }

    ~UpdateUserDriverTest() override
    {
        // The windows the driver let go of.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::bundle::Bundle::replaceMain(std::nullopt);
    }

    static platform::updates::UpdateItem item(const std::string& version)
    {
        platform::updates::UpdateItem item;
        item.version = version;
        item.shortVersion = "v" + version;
        item.url = "https://updates.tovrin.test/" + version + ".tar";
        return item;
    }

    // The window of the step shown now; fails the test when there is none.
    UpdateWindowController& window() const
    {
        auto* controller = driver->windowController();
        EXPECT_TRUE(controller);
        return *controller;
    }

    // The index of the shown button with `title`, -1 when there is none.
    int button(const std::string& title) const
    {
        const auto& buttons = window().step().buttons;
        for (std::size_t index = 0; index < buttons.size(); ++index)
            if (buttons[index].title == title)
                return int(index);
        return -1;
    }

    tovrin::testing::TemporaryHome home;
    std::vector<std::string> opened;
    std::shared_ptr<TovrinUpdateUserDriver> driver = std::make_shared<TovrinUpdateUserDriver>(
        [](UpdateWindowController&) { return std::unique_ptr<QObject>(); },
        [this](const std::string& url) { opened.push_back(url); });
    tovrin::testing::ScriptedUpdater engine{driver};
};

}
