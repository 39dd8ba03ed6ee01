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
    // The socket in XDG_RUNTIME_DIR, else in the private folder of instanceFolder(). Nothing when
    // there is no such folder.
    static std::optional<QString> defaultSocketPath();

    // Why a launch does not run: the instance that runs already said it shows its panel (heard)
    // or did not; or there is no private folder to look for one in, so that this launch could be a
    // second instance over the same devices and mounts.
    enum class Refusal { heard, notHeard, noPrivateFolder };
    // How often a launch asks, and how long it waits each time for the running instance's answer.
    static constexpr int reopenAttempts = 3;
    static constexpr std::chrono::milliseconds answerWait{2000};

    // The instance, unless another one runs: that one was asked to reopen, and the answer tells
    // whether it said it did. The check and the start of listening happen under a lock on
    // `socketPath` + ".lock", so two launches at once cannot both come first; a lock held longer
    // than `lockWait` is given up on. A socket left by a crashed instance is replaced. Without a
    // socket path the launch is refused.
    static std::expected<std::unique_ptr<SingleInstance>, Refusal> claim(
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
