#pragma once

#include <exception>

namespace tovrin {

// The failures of sign-in, disconnect, forget and the trust check that the device page shows as
// their text; they carry nothing else.

// Sign-in could not store the new session in the Keychain.
class SessionStorageError : public std::exception {
public:
    const char* what() const noexcept override { return "Couldn\u2019t securely save your login. Please try again."; }
};

// Some of a device's shares stayed mounted.
class ShareUnmountError : public std::exception {
public:
    const char* what() const noexcept override
    {
        return "Some shared folders couldn\u2019t be disconnected. Close any files open from this Tovrin, then try again.";
    }
};

// The device's identity could not be confirmed while its trust was being ensured.
class DeviceIdentityUnavailableError : public std::exception {
public:
    const char* what() const noexcept override { return "Couldn\u2019t verify this Tovrin. Scan the network and try again."; }
};

}
