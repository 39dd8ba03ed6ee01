#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace tovrin::interface::testing {

// Runs the GUI thread's event loop until `done` holds, for at most 10 s: for answers of the window
// system, the state thread or another socket, which no manual clock drives.
inline bool eventually(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}
