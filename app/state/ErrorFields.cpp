/*
 * Turns a caught exception into the three fields of a log record: it is thrown again, and the
 * first handler that fits fills them in. Errors with a code of their own keep it; for the rest the
 * readable type name serves as the domain.
 */
#include "app/state/ErrorFields.h"

#include "app/state/Mounter.h"
#include "kit/api/requests/Error.h"
#include "platform/netfs/NetworkFileSystem.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <system_error>
#include <typeinfo>

namespace tovrin {

namespace {

// "tovrin::Mounter::MountError" becomes "Mounter.MountError", as the other domains are written.
std::string typeName(const std::type_info& type)
{
    // __cxa_demangle allocates its result with malloc, hence free as the deleter. If it fails, the
    // mangled name is used.
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                          &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    if (name.starts_with("tovrin::"))
        name.erase(0, 8);
    for (auto at = name.find("::"); at != std::string::npos; at = name.find("::", at))
        name.replace(at, 2, ".");
    return name;
}

}

ErrorFields errorFields(const std::exception_ptr& error)
{
    // The specific handlers must stay above std::exception, which would otherwise take a
    // system_error or MountError and lose its code or reason. `error` must not be null, since
    // rethrowing a null pointer is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const platform::netfs::FileSystemError& failure) {
        return {failure.domain(), failure.code(), failure.what()};
    } catch (const std::system_error& failure) {
        return {failure.code().category().name(), failure.code().value(), failure.what()};
    } catch (const Tovrind::Error& failure) {
        return {"Tovrind.Error", failure.status(), failure.what()};
    } catch (const Mounter::MountError& failure) {
        auto description = failure.message();
        if (!failure.reason().empty())
            description += ": " + failure.reason();
        return {typeName(typeid(failure)), 0, std::move(description)};
    } catch (const std::exception& failure) {
        return {typeName(typeid(failure)), 0, failure.what()};
    } catch (...) {
        return {"unknown", 0, {}};
    }
}

}
