/*
 * Draws sixteen bytes from the kernel, marks them as a random identifier and spells them as
 * grouped hexadecimal text.
 */
#include "core/UUID.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace tovrin {

UUID::UUID()
{
    std::size_t filled = 0;
    while (filled < bytes_.size()) {
        ssize_t count = ::getrandom(bytes_.data() + filled, bytes_.size() - filled, 0);
        if (count < 0) {
            // A signal can interrupt the call; the loop then asks again for the bytes still
            // unfilled.
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "no random bytes for a UUID");
        }
        filled += std::size_t(count);
    }
    // Only the high nibble changes, so 0xB7 becomes 0x47.
    bytes_[6] = std::uint8_t((bytes_[6] & 0x0F) | 0x40);  // version 4
    bytes_[8] = std::uint8_t((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

std::string UUID::uuidString() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t index = 0; index < bytes_.size(); ++index) {
        // Byte index 4 follows eight digits, which ends the first group.
        if (index == 4 || index == 6 || index == 8 || index == 10)
            text.push_back('-');
        text.push_back(digits[bytes_[index] >> 4]);
        text.push_back(digits[bytes_[index] & 0x0F]);
    }
    return text;
}

}
