/*
 * Generates an ed25519 key pair with OpenSSL and gives out its public key, raw or as base64, and
 * base64 signatures made with it. A failed key or signing call throws std::runtime_error.
 */
#include "tests/support/UpdateSigningKey.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace tovrin::testing {

UpdateSigningKey::UpdateSigningKey()
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                         EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &key) != 1)
        throw std::runtime_error("could not make an ed25519 key");
    // The deleter is handed over here because the header only forward-declares the key type.
    // Copies of this object share the one key, which the last of them frees.
    key_.reset(key, EVP_PKEY_free);
}

std::vector<std::uint8_t> UpdateSigningKey::publicKey() const
{
    std::vector<std::uint8_t> bytes(32);
    std::size_t length = bytes.size();
    if (EVP_PKEY_get_raw_public_key(key_.get(), bytes.data(), &length) != 1)
        throw std::runtime_error("could not read the ed25519 public key");
    bytes.resize(length);
    return bytes;
}

std::string UpdateSigningKey::publicKeyBase64() const
{
    return base64(publicKey());
}

std::string UpdateSigningKey::sign(std::string_view message) const
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::vector<std::uint8_t> signature(64);
    std::size_t length = signature.size();
    // The digest is null because Ed25519 does its own hashing; it takes the whole message in one
    // call, without update steps.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1)
        throw std::runtime_error("could not sign with the ed25519 key");
    signature.resize(length);
    return base64(signature);
}

std::string UpdateSigningKey::base64(const std::vector<std::uint8_t>& bytes)
{
    // Four characters for each 3 bytes begun, plus the NUL that EVP_EncodeBlock writes: 32 bytes
    // need 4 * 11 + 1 = 45, and the resize below leaves 44.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), int(bytes.size()));
    text.resize(std::size_t(length));
    return text;
}

}
