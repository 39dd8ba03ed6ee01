/*
 * Checks an ed25519 signature over a file with OpenSSL. The cheap checks of shape come first, then
 * the key and the context are set up, and only then is the file mapped, for as long as the
 * verification takes. A failure at any of these steps gives the same false as a wrong signature.
 */
#include "platform/updates/EdSignature.h"

#include "core/Base64.h"
#include "platform/files/FileDescriptor.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <memory>

namespace tovrin::platform::updates {

namespace {

// A read-only mapping of a whole file; an empty file maps to no bytes.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& path)
    {
        const files::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat status {};
        if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
            return;
        size_ = std::size_t(status.st_size);
        // Set before the mapping, so that an empty file, which mmap would refuse, still counts as
        // opened with no bytes.
        opened_ = true;
        if (size_ == 0)
            return;
        void* bytes = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.get(), 0);
        if (bytes == MAP_FAILED) {
            opened_ = false;
            size_ = 0;
            return;
        }
        // The mapping stays valid after the descriptor is closed, so only the pointer and the size
        // are kept.
        bytes_ = static_cast<const unsigned char*>(bytes);
    }
    ~MappedFile()
    {
        if (bytes_)
            ::munmap(const_cast<unsigned char*>(bytes_), size_);
    }
    // A copy would unmap the same pages twice.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool opened() const { return opened_; }
    const unsigned char* bytes() const { return bytes_; }
    std::size_t size() const { return size_; }

private:
    bool opened_ = false;
    const unsigned char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

using PublicKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

}

bool verifyEdSignature(const std::vector<std::uint8_t>& publicKey, std::string_view signature,
                       const std::filesystem::path& file)
{
    const auto signatureBytes = decodeStrictBase64(signature);
    if (publicKey.size() != edPublicKeyLength || !signatureBytes || signatureBytes->size() != edSignatureLength)
        return false;
    const PublicKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()),
                        EVP_PKEY_free);
    const DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named, as Ed25519 does its own hashing and OpenSSL refuses one here.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    const MappedFile mapped(file);
    if (!mapped.opened())
        return false;
    // Ed25519 signs the message itself, so it is verified in one call over the whole mapping.
    static const unsigned char nothing = 0;
    // A mismatch gives 0 and other errors may give a negative number, so only 1 counts as
    // verified. An empty file has no mapping and passes the address of `nothing` with size 0.
    return EVP_DigestVerify(context.get(), signatureBytes->data(), signatureBytes->size(),
                            mapped.bytes() ? mapped.bytes() : &nothing, mapped.size()) == 1;
}

}
