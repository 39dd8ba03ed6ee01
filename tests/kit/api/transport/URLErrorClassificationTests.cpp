/*
 * Pins which numeric URL error codes count as certificate trouble, which as connectivity trouble
 * and which as neither.
 */
#include "kit/api/transport/URLErrorClassification.h"

#include "platform/http/URLError.h"

#include <gtest/gtest.h>

namespace tovrin::Tovrind {
namespace {

TEST(URLErrorClassificationTest, CodesFallIntoCertificateConnectivityOrNeither)
{
    enum Class { certificate, connectivity, neither };
    const std::pair<int, Class> cases[] = {
        {-1201, certificate},  {-1202, certificate},  {-1203, certificate},  {-1204, certificate},
        {-1205, certificate},  {-1206, certificate},  {-1200, neither},      {-1207, neither},
        {-1001, connectivity}, {-1003, connectivity}, {-1004, connectivity}, {-1005, connectivity},
        {-1006, connectivity}, {-1009, connectivity}, {-1018, connectivity}, {-1019, connectivity},
        {-1020, connectivity}, {-999, neither},       {-1002, neither},      {-1011, neither},
        {-1103, neither},      {-1, neither},
    };
    // Both predicates are asked about each code, so a code that fell into two classes would fail.
    // The neighbours -1200 and -1207 guard the edges of the certificate range, which runs from
    // -1201 to -1206.
    for (auto [code, expected] : cases) {
        const platform::http::URLError error{static_cast<platform::http::URLError::Code>(code)};
        EXPECT_EQ(isCertificateError(error), expected == certificate) << code;
        EXPECT_EQ(isConnectivityError(error), expected == connectivity) << code;
    }
}

}
}
