#pragma once

#include "platform/files/FileDescriptor.h"

#include <QObject>

#include <chrono>
#include <memory>

class QSocketNotifier;

namespace tovrin::interface {

// SIGTERM, SIGINT and SIGHUP, as the session's end, `systemctl --user stop` or a terminal send
// them, turned into a signal on the GUI thread's loop, so that the application ends through its
// own quit path rather than dying where it stands. A signal that the loop does not take up within
// `untakenGrace` (at least a second) finds the GUI thread stuck, and ends the process as the
// signal's default action does. One at a time; the previous handlers (SIGALRM's among them, which
// it uses to time that) come back when it is destroyed.
class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    // Null when the pipe the handler writes to cannot be made; the signals then keep their
    // default action.
    static std::unique_ptr<TerminationSignals> install(std::chrono::seconds untakenGrace = std::chrono::seconds(5));
    ~TerminationSignals() override;

signals:
    // The number of the signal that arrived; each arrival is told once.
    void received(int signal);

private:
    TerminationSignals(int readEnd, int writeEnd);
    void drain();

    platform::files::FileDescriptor readEnd_;
    platform::files::FileDescriptor writeEnd_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}
