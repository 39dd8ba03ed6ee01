#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace tovrin::interface {

// One running instance per user. The first launch listens on a local socket; a later one asks it
// to show its panel and ends.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    // The socket and its lock file in XDG_RUNTIME_DIR (else the temporary folder, named per user).
    static QString defaultSocketPath();

    // Nothing when another instance runs: it was asked to reopen. The check and the start of
    // listening happen under a lock on `socketPath` + ".lock", so two launches at once cannot
    // both come first. A socket left by a crashed instance is replaced.
    static std::unique_ptr<SingleInstance> claim(const QString& socketPath = defaultSocketPath());
    ~SingleInstance() override;

signals:
    // A later launch asked for the panel.
    void reopenRequested();

private:
    explicit SingleInstance(std::unique_ptr<QLocalServer> server);
    void readRequests();

    std::unique_ptr<QLocalServer> server_;
};

}
