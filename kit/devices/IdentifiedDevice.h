#pragma once

#include "kit/devices/DiscoveryInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovrin {

// A candidate whose identity the device itself confirmed over HTTPS. The certificate authority
// is present only when identification had to trust a new one (DER bytes); it is absent when an
// already pinned authority was used.
class IdentifiedDevice {
public:
    IdentifiedDevice(std::string host, std::string discoveryHost, std::vector<std::string> addresses, std::string name,
                     std::string id, std::string model, bool onboarded,
                     std::optional<std::vector<std::uint8_t>> candidateCACertificate)
        : host_(std::move(host))
        , discoveryHost_(std::move(discoveryHost))
        , addresses_(std::move(addresses))
        , name_(std::move(name))
        , id_(std::move(id))
        , model_(std::move(model))
        , onboarded_(onboarded)
        , candidateCACertificate_(std::move(candidateCACertificate))
    {
    }

    const std::string& host() const { return host_; }
    const std::string& discoveryHost() const { return discoveryHost_; }
    const std::vector<std::string>& addresses() const { return addresses_; }
    const std::string& name() const { return name_; }
    const std::string& id() const { return id_; }
    const std::string& model() const { return model_; }
    bool onboarded() const { return onboarded_; }
    const std::optional<std::vector<std::uint8_t>>& candidateCACertificate() const { return candidateCACertificate_; }

    // The identity the device reported, as its own record gives it.
    Tovrind::DiscoveryInfo discoveryInfo() const { return Tovrind::DiscoveryInfo{id_, model_, onboarded_}; }

    friend bool operator==(const IdentifiedDevice&, const IdentifiedDevice&) = default;

private:
    std::string host_;
    std::string discoveryHost_;
    std::vector<std::string> addresses_;
    std::string name_;
    std::string id_;
    std::string model_;
    bool onboarded_;
    std::optional<std::vector<std::uint8_t>> candidateCACertificate_;
};

}
