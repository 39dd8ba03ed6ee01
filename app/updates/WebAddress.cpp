#include "app/updates/WebAddress.h"

#include <cctype>

namespace tovrin::updates {

bool isWebAddress(std::string_view address)
{
    const auto startsWith = [&](std::string_view scheme) {
        if (address.size() < scheme.size())
            return false;
        // The cast matters for bytes above 127: tolower() is undefined for a negative char.
        for (std::size_t index = 0; index < scheme.size(); ++index)
            if (std::tolower(static_cast<unsigned char>(address[index])) != scheme[index])
                return false;
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

}
