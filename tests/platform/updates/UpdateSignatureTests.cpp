#include "platform/updates/EdSignature.h"

#include "kit/core/Base64.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/UpdateSigningKey.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tovrin::platform::updates {
namespace {

namespace fs = std::filesystem;

std::string archiveBytes()
{
    std::string bytes;
    for (int index = 0; index < 100'000; ++index)
        bytes += char(index * 31 % 251);
    return bytes;
}

fs::path written(const fs::path& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(UpdateSignatureTest, OnlyTheKeysSignatureOverTheWholeFileVerifies)
{
    const tovrin::testing::TemporaryHome home;
    const tovrin::testing::UpdateSigningKey key;
    const tovrin::testing::UpdateSigningKey otherKey;
    const std::string bytes = archiveBytes();
    const std::string signature = key.sign(bytes);
    std::string tampered = bytes;
    tampered[bytes.size() / 2] ^= 0x01;
    auto signatureBytes = *decodeStrictBase64(signature);
    const std::string shortSignature =
        tovrin::testing::UpdateSigningKey::base64({signatureBytes.begin(), signatureBytes.end() - 1});
    signatureBytes.push_back(0);
    const std::string longSignature = tovrin::testing::UpdateSigningKey::base64(signatureBytes);

    std::vector<std::uint8_t> shortKey = key.publicKey();
    shortKey.pop_back();

    const fs::path archive = written(home.path() / "archive", bytes);
    const fs::path empty = written(home.path() / "empty", "");
    const struct {
        std::string name;
        std::vector<std::uint8_t> publicKey;
        std::string signature;
        fs::path file;
        bool verifies;
    } cases[] = {
        {"signed archive", key.publicKey(), signature, archive, true},
        {"empty file signed", key.publicKey(), key.sign(""), empty, true},
        {"one flipped byte", key.publicKey(), signature, written(home.path() / "tampered", tampered), false},
        {"truncated", key.publicKey(), signature, written(home.path() / "truncated", bytes.substr(0, bytes.size() - 1)), false},
        {"longer", key.publicKey(), signature, written(home.path() / "longer", bytes + "x"), false},
        {"wrong key", otherKey.publicKey(), signature, archive, false},
        {"63-byte signature", key.publicKey(), shortSignature, archive, false},
        {"65-byte signature", key.publicKey(), longSignature, archive, false},
        {"signature without padding", key.publicKey(), signature.substr(0, signature.size() - 2), archive, false},
        {"signature with a line break", key.publicKey(), signature.substr(0, 40) + "\n" + signature.substr(40), archive, false},
        {"31-byte key", shortKey, signature, archive, false},
        {"missing file", key.publicKey(), signature, home.path() / "missing", false},
        {"a folder", key.publicKey(), key.sign(""), home.path(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verifyEdSignature(c.publicKey, c.signature, c.file), c.verifies) << c.name;
}

}
}
