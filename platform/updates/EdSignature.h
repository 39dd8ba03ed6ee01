#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace tovrin::platform::updates {

inline constexpr std::size_t edPublicKeyLength = 32;
inline constexpr std::size_t edSignatureLength = 64;

// Whether `signature`, strict base64 of exactly 64 bytes, is the ed25519 signature that
// `publicKey` (32 bytes) made over the whole file. An unreadable file, a key or a signature of
// another shape all answer false. Blocking: run it off the main loop. The file is mapped, not
// read, so a large archive costs no memory of its own.
bool verifyEdSignature(const std::vector<std::uint8_t>& publicKey, std::string_view signature,
                       const std::filesystem::path& file);

}
