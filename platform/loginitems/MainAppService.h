#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace tovrin::platform::loginitems {

// A failed registration change, numbered as the login-item service numbers its failures: 1 not
// permitted, 2 an internal (I/O) failure, 7 the service is unavailable.
class ServiceError : public std::runtime_error {
public:
    static constexpr const char* domain = "SMAppServiceErrorDomain";

    ServiceError(std::int64_t code, const std::string& description) : std::runtime_error(description), code_(code) {}

    std::int64_t code() const { return code_; }

private:
    std::int64_t code_;
};

// The application as a login item.
class MainAppService {
public:
    // Another value than these may come; callers leave it alone.
    enum class Status : int { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

    virtual ~MainAppService() = default;

    virtual Status status() const = 0;
    // Each throws ServiceError when the change cannot be made.
    virtual void registerService() = 0;
    virtual void unregisterService() = 0;
    // Shows the user where login items are managed.
    virtual void openSystemSettingsLoginItems() = 0;
};

// The running application's service: its autostart entry, unless a test put another in its place.
std::shared_ptr<MainAppService> mainApp();
// Makes mainApp() answer `service`; nullptr brings the autostart entry back.
void replaceMainApp(std::shared_ptr<MainAppService> service);

}
