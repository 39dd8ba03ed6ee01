/*
 * Builds the error that carries a file system's domain, code and description.
 */
#include "platform/netfs/NetworkFileSystem.h"

namespace tovrin::platform::netfs {

FileSystemError::FileSystemError(std::string domain, std::int64_t code, std::string description)
    : domain_(std::move(domain)), code_(code), description_(std::move(description))
{
}

}
