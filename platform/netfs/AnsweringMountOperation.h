#pragma once

// Internal to the GIO backend: GLib stays out of the public headers.

#include "platform/netfs/GLibPointers.h"

#include <optional>
#include <string>

namespace tovrin::platform::netfs {

struct Credentials {
    std::string user;
    std::string password;
};

// The mount operation of one mount or unmount, answering for a user who is never asked: the
// first password question gets the credentials (never saved), a second one and every other
// question abort. A refused password thus fails the mount instead of being asked for again.
class AnsweringMountOperation {
public:
    explicit AnsweringMountOperation(std::optional<Credentials> credentials);
    ~AnsweringMountOperation();
    AnsweringMountOperation(const AnsweringMountOperation&) = delete;
    AnsweringMountOperation& operator=(const AnsweringMountOperation&) = delete;

    GMountOperation* get() const { return operation_.get(); }

private:
    static void askPassword(GMountOperation* operation, const gchar* message, const gchar* defaultUser,
                            const gchar* defaultDomain, GAskPasswordFlags flags, gpointer self);
    static void abort(GMountOperation* operation);

    ObjectPointer<GMountOperation> operation_;
    std::optional<Credentials> credentials_;
    bool asked_ = false;
};

}
