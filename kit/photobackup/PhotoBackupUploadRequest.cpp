/*
 * Lowercases both header names before comparing, which makes the header map's order case-blind.
 */
#include "kit/photobackup/PhotoBackupUploadRequest.h"

#include "core/AsciiCase.h"

namespace tovrin {

bool HeaderFieldNameLess::operator()(std::string_view left, std::string_view right) const
{
    return asciiLowercased(left) < asciiLowercased(right);
}

}
