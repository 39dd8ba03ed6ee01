/*
 * Checks the verdict of verifyEdSignature on files written to a temporary home. One test signs
 * with the suite's own UpdateSigningKey and varies the key, the signature or the file in a table
 * of cases. The other takes key and signature from the openssl command, so that signing there
 * doesn't depend on the suite's helper. Both sign what archiveBytes() makes, which is the same at
 * each call, so a test can build it again to alter a copy.
 */
#include "platform/updates/EdSignature.h"

#include "core/Base64.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/UpdateSigningKey.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tovrin::platform::updates {
namespace {

namespace fs = std::filesystem;

std::string archiveBytes()
{
    // 100,000 bytes that repeat every 251: they begin 0, 31, 62, and index 9 gives 279 % 251 = 28.
    // The largest product, 3,099,969, fits an int.
    std::string bytes;
    for (int index = 0; index < 100'000; ++index)
        bytes += char(index * 31 % 251);
    return bytes;
}

fs::path written(const fs::path& path, std::string_view bytes)
{
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before the path is returned.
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
    // Changes byte 50,000 from 75 to 74 and leaves the length as it was.
    tampered[bytes.size() / 2] ^= 0x01;
    auto signatureBytes = *decodeStrictBase64(signature);
    // Taken before the zero is appended below: 63 of the 64 bytes here, 65 there.
    const std::string shortSignature =
        tovrin::testing::UpdateSigningKey::base64({signatureBytes.begin(), signatureBytes.end() - 1});
    signatureBytes.push_back(0);
    const std::string longSignature = tovrin::testing::UpdateSigningKey::base64(signatureBytes);

    std::vector<std::uint8_t> shortKey = key.publicKey();
    shortKey.pop_back();

    const fs::path archive = written(home.path() / "archive", bytes);
    const fs::path empty = written(home.path() / "empty", "");
    // The files are written as the table is built. The 64-byte signature is 88 characters ending
    // in two '=', which the row without padding cuts off. The folder gets the signature of no
    // bytes, valid for the empty file above, so a folder read as empty would verify and fail its
    // row.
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

std::vector<std::uint8_t> bytesOf(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // The empty braces become the end-of-stream iterator; a file that can't be opened gives an
    // empty vector.
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST(UpdateSignatureTest, ASignatureMadeWithTheOpenSSLCommandVerifies)
{
    if (auto missing = tovrin::testing::missingProgram({"openssl"}))
        GTEST_FAIL() << *missing;
    const tovrin::testing::TemporaryHome home;
    const fs::path log = home.path() / "openssl.log";
    const auto openssl = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "openssl");
        return tovrin::testing::ChildProcess::run(arguments, log);
    };
    const fs::path key = home.path() / "key.pem";
    const fs::path publicKey = home.path() / "public.der";
    const fs::path archive = written(home.path() / "archive", archiveBytes());
    const fs::path signature = home.path() / "signature";
    ASSERT_EQ(openssl({"genpkey", "-algorithm", "ed25519", "-out", key.string()}), 0);
    ASSERT_EQ(openssl({"pkey", "-in", key.string(), "-pubout", "-outform", "DER", "-out", publicKey.string()}), 0);
    // Ed25519 signs the message itself and not a digest made beforehand, so -rawin hands over the
    // archive as it is.
    ASSERT_EQ(openssl({"pkeyutl", "-sign", "-rawin", "-inkey", key.string(), "-in", archive.string(), "-out",
                       signature.string()}),
              0);
    // The DER of an ed25519 public key ends with its 32 raw bytes.
    const auto der = bytesOf(publicKey);
    // Without this, a shorter file would put the start of the range below before der.begin().
    ASSERT_GE(der.size(), edPublicKeyLength);
    const std::vector<std::uint8_t> raw(der.end() - edPublicKeyLength, der.end());
    const std::string signatureBase64 = tovrin::testing::UpdateSigningKey::base64(bytesOf(signature));

    EXPECT_TRUE(verifyEdSignature(raw, signatureBase64, archive));
    std::string flipped = archiveBytes();
    flipped[flipped.size() / 3] ^= 0x01;
    EXPECT_FALSE(verifyEdSignature(raw, signatureBase64, written(home.path() / "flipped", flipped)));
}

}
}
