#pragma once

#include "tests/support/ScriptedKeychain.h"
#include "tests/support/SimulatedDevice.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tovrin::testing {

// What a simulated device says of itself over system.discoveryInfo.
struct DeviceIdentity {
    std::string id;
    std::string device = "Tovrin Home";
    bool onboarded = true;
};

// A reply that closes the connection instead, and one that never comes.
DeviceReply droppedConnection();
DeviceReply neverAnswered();

// Makes `device` answer system.discoveryInfo as `identity` and system.localHttpsIdentity with
// that id and `authorityPEM` (the device's own authority when empty).
void answerIdentity(SimulatedDevice& device, const DeviceIdentity& identity, const std::string& authorityPEM = "");

// One device reachable under several host names, each served by listeners of its own (so one
// host can fail while another answers), with leaves from the device's one authority and the
// device's identity. Impostors serve further hosts with another authority or another id. The
// test's ScriptedKeychain and loop must outlive it; pin() pins the authority there. Its end
// forgets the device's pooled sessions, the shared probe sessions and every loopback route.
class MultiHostDevice {
public:
    explicit MultiHostDevice(const std::vector<std::string>& hosts);
    ~MultiHostDevice();
    MultiHostDevice(const MultiHostDevice&) = delete;
    MultiHostDevice& operator=(const MultiHostDevice&) = delete;

    const std::string deviceId = ScriptedKeychain::uniqueDeviceId();
    DeviceIdentity identity{deviceId};

    void pin() const;
    const TestCertificateAuthority& authority() const { return *authority_; }

    // The listeners of one host of the device or of an impostor.
    SimulatedDevice& host(const std::string& name) const;
    // Another host of this device.
    SimulatedDevice& addHost(const std::string& name);
    // A device at `name` that claims this device's id but has an authority of its own.
    SimulatedDevice& addImpostorWithOtherAuthority(const std::string& name);
    // A device at `name` with this device's authority that answers as `otherId`.
    SimulatedDevice& addImpostorWithOtherId(const std::string& name, const std::string& otherId);

    // Requests of every host, device and impostors.
    std::size_t requestCount() const;

private:
    SimulatedDevice& serve(const std::string& name, std::shared_ptr<const TestCertificateAuthority> authority,
                           const DeviceIdentity& answered);

    std::shared_ptr<const TestCertificateAuthority> authority_ = std::make_shared<const TestCertificateAuthority>();
    std::map<std::string, std::unique_ptr<SimulatedDevice>> hosts_;
};

}
