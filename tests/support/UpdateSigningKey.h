#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct evp_pkey_st;

namespace tovrin::testing {

// An ed25519 key pair made for one test, to sign update archives the way a release would.
class UpdateSigningKey {
public:
    UpdateSigningKey();

    std::vector<std::uint8_t> publicKey() const;
    std::string publicKeyBase64() const;
    // The base64 signature of `message`.
    std::string sign(std::string_view message) const;

    static std::string base64(const std::vector<std::uint8_t>& bytes);

private:
    std::shared_ptr<evp_pkey_st> key_;
};

}
