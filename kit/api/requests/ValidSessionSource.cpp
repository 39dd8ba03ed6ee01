/*
 * Keeps the process-wide session source in a function-local static, which is null until install()
 * is called and again after install() receives a null pointer.
 */
#include "kit/api/requests/ValidSessionSource.h"

namespace tovrin::Tovrind {

namespace {

// Read and replaced on the main loop only.
std::shared_ptr<ValidSessionSource>& current()
{
    static std::shared_ptr<ValidSessionSource> source;
    return source;
}

}

std::shared_ptr<ValidSessionSource> ValidSessionSource::installed()
{
    return current();
}

void ValidSessionSource::install(std::shared_ptr<ValidSessionSource> source)
{
    current() = std::move(source);
}

}
