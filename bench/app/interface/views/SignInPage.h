#pragma once

#include "app/interface/bridge/ViewContext.h"
#include "tests/app/interface/bridge/ManualTimers.h"
#include "tests/app/interface/detail/DetailBridge.h"
#include "tests/support/HangGuard.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tovrin::bench {

// The device page of an online device that is not saved yet, with `accounts` listed at once by
// scripted calls, in a window on screen. The page asks for them when it opens.
class SignInPage {
public:
    explicit SignInPage(std::vector<Tovrind::Account> accounts);
    ~SignInPage();
    void open();
    SignInPage(const SignInPage&) = delete;
    SignInPage& operator=(const SignInPage&) = delete;

    // Runs the page's work and the GUI thread's events until `done` holds or `limit` passed;
    // answers whether it held. `everyRound` sees each round's start.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = testing::hangGuard,
              const std::function<void()>& everyRound = {});
    // Runs the GUI thread's events for `period` of real time.
    void idle(std::chrono::milliseconds period);

    // The page's calls, to script before the page asks; held calls answer once the clock moves.
    interface::testing::ScriptedDetailCalls& calls() { return calls_; }
    void advance(std::chrono::milliseconds by) { bridge_.advance(by); }

    QQuickWindow& window() { return window_; }
    QQuickItem* find(const char* objectName) const;
    // The picker as QML sees it, once the accounts are in.
    QObject* picker() const;
    bool ok() const { return screen_ != nullptr; }
    const std::string& failure() const { return failure_; }

private:
    interface::testing::DetailBridge bridge_;
    interface::testing::ScriptedDetailCalls calls_;
    interface::testing::ManualTimers timers_;
    interface::ViewContext context_{bridge_, timers_};
    QQmlEngine engine_;
    QQuickWindow window_;
    std::unique_ptr<QObject> screen_;
    std::string failure_;
};

}
