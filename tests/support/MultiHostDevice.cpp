/*
 * Builds one simulated device per host name and gives each its identity replies. Real hosts and
 * impostors all go through serve(), and differ just in the authority and the identity they pass to
 * it. The sessions and routes involved are shared by the whole process, so the destructor clears
 * them for the next test.
 */
#include "tests/support/MultiHostDevice.h"

#include "core/Json.h"
#include "kit/api/sessions/Keychain.h"
#include "kit/api/transport/LocalHTTPSSessionPool.h"
#include "kit/api/transport/NoRedirectSessions.h"
#include "platform/http/LoopbackRoutes.h"
#include "tests/support/RunLoop.h"

namespace tovrin::testing {

DeviceReply droppedConnection()
{
    DeviceReply reply;
    reply.dropConnection = true;
    return reply;
}

DeviceReply neverAnswered()
{
    DeviceReply reply;
    reply.stall = true;
    return reply;
}

void answerIdentity(SimulatedDevice& device, const DeviceIdentity& identity, const std::string& authorityPEM)
{
    const std::string info =
        json::Json{{"id", identity.id}, {"device", identity.device}, {"onboarded", identity.onboarded}}.dump();
    // A given PEM replaces the one the device reports here, while its listeners keep the authority
    // they were made with.
    const std::string localIdentity =
        json::Json{{"id", identity.id}, {"caCertificate", authorityPEM.empty() ? device.authority().pem() : authorityPEM}}
            .dump();
    device.replyTo("system.discoveryInfo", {DeviceReply::result(info)});
    device.replyTo("system.localHttpsIdentity", {DeviceReply::result(localIdentity)});
}

MultiHostDevice::MultiHostDevice(const std::vector<std::string>& hosts)
{
    for (const auto& name : hosts)
        addHost(name);
}

MultiHostDevice::~MultiHostDevice()
{
    // This body runs before the members are destroyed, so the listeners still exist while the
    // sessions to them are dropped.
    LocalHTTPSSessionPool::shared().removeSessions(deviceId);
    tovrin::testing::endSharedProbeSessions();
    platform::http::testing::removeLoopbackRoutes();
}

void MultiHostDevice::pin() const
{
    // Pins the device's own authority; the one made for an impostor is not added to the keychain.
    runOnOwnLoop(Keychain::addLocalHTTPSCAIfAbsent(authority_->der(), deviceId));
}

SimulatedDevice& MultiHostDevice::host(const std::string& name) const
{
    // A name that was not added throws std::out_of_range.
    return *hosts_.at(name);
}

SimulatedDevice& MultiHostDevice::addHost(const std::string& name)
{
    // The identity is copied into the replies now: a later change to it reaches just the hosts
    // added after the change.
    return serve(name, authority_, identity);
}

SimulatedDevice& MultiHostDevice::addImpostorWithOtherAuthority(const std::string& name)
{
    return serve(name, std::make_shared<const TestCertificateAuthority>("Impostor Authority"), identity);
}

SimulatedDevice& MultiHostDevice::addImpostorWithOtherId(const std::string& name, const std::string& otherId)
{
    // Changes a copy, so the device's own hosts and those added later keep the real id.
    DeviceIdentity other = identity;
    other.id = otherId;
    return serve(name, authority_, other);
}

std::size_t MultiHostDevice::requestCount() const
{
    std::size_t count = 0;
    // A host that was replaced under its name no longer counts, as its requests went with it.
    for (const auto& [name, device] : hosts_)
        count += device->received().size();
    return count;
}

SimulatedDevice& MultiHostDevice::serve(const std::string& name, std::shared_ptr<const TestCertificateAuthority> authority,
                                        const DeviceIdentity& answered)
{
    auto device = std::make_unique<SimulatedDevice>(SimulatedDevice::Options{.names = {name}, .authority = std::move(authority)});
    // The replies are set before the name is served, so that the first request already finds them.
    answerIdentity(*device, answered);
    device->serveAs(name);
    // Taken before the move; it refers to the object on the heap, which stays where it is.
    auto& served = *device;
    // Adding a name a second time replaces its device, which lets an impostor take over a host.
    // References to the former device end here.
    hosts_.insert_or_assign(name, std::move(device));
    return served;
}

}
