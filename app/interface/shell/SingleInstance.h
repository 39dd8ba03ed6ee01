#pragma once

#include "app/interface/bridge/Timers.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>

namespace tovrin::interface {

class InstanceServer;

// One running instance per user. The first launch listens on a local socket; a later one asks it
// to show its panel and ends.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    // The socket in XDG_RUNTIME_DIR, else in a folder of this user's own in the temporary folder:
    // made private (0700) when missing, and refused unless it is a real folder of this user's
    // that nobody else may enter, since another user who could place a socket or a lock there
    // could answer or stall our launches. Nothing when there is no such folder.
    static std::optional<QString> defaultSocketPath();

    // What became of the request to the instance that runs already.
    enum class Reopen { heard, notHeard };
    // How often a launch asks, and how long it waits each time for the running instance's answer.
    static constexpr int reopenAttempts = 3;
    static constexpr std::chrono::milliseconds answerWait{2000};

    // The instance, unless another one runs: that one was asked to reopen, and the answer tells
    // whether it said it did. The check and the start of listening happen under a lock on
    // `socketPath` + ".lock", so two launches at once cannot both come first; a lock held longer
    // than `lockWait` is given up on. A socket left by a crashed instance is replaced. Without a
    // socket path the launch runs alone, unannounced.
    static std::expected<std::unique_ptr<SingleInstance>, Reopen> claim(
        const std::optional<QString>& socketPath = defaultSocketPath(), Timers& timers = Timers::real(),
        std::chrono::milliseconds lockWait = std::chrono::seconds(3));
    ~SingleInstance() override;

signals:
    // A later launch asked for the panel.
    void reopenRequested();

private:
    explicit SingleInstance(std::unique_ptr<InstanceServer> server);

    std::unique_ptr<InstanceServer> server_;
};

}
