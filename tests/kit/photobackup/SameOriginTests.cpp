/*
 * Runs pairs of URLs through hasSameOrigin, each pair in both orders, and compares the answer with
 * the expected one. Scheme, host and effective port decide; path, query, fragment, user info and
 * letter case do not.
 */
#include "kit/photobackup/SameOrigin.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

TEST(SameOriginTest, ComparesSchemeHostAndEffectivePort)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // An absent or empty port stands for the default, 80 for http and 443 for https. For ftp no
    // default is known, so port 21 differs from none. A URL without a host, or with port 99999,
    // does not even match itself.
    const Case cases[] = {
        {"http://100.64.0.1:80/upload", "http://100.64.0.1", true},
        {"HTTP://100.64.0.1/a?b#c", "http://100.64.0.1:80/", true},
        {"http://Host.Example/", "http://host.example:80", true},
        {"https://host.example:443/", "https://host.example", true},
        {"http://100.64.0.1:8080/", "http://100.64.0.1", false},
        {"http://100.64.0.1:/", "http://100.64.0.1:80", true},
        {"https://100.64.0.1/", "http://100.64.0.1:443", false},
        {"http://100.64.0.1/", "http://100.64.0.2/", false},
        {"http://u:p@100.64.0.1/", "http://100.64.0.1/", true},
        {"ftp://host.example/", "ftp://host.example/x", true},
        {"ftp://host.example/", "ftp://host.example:21/", false},
        {"http://100.64.0.1:99999/", "http://100.64.0.1:99999/", false},
        {"/upload", "/upload", false},
        {"http:///upload", "http:///upload", false},
        {"mailto:a@host.example", "mailto:a@host.example", false},
        {"http://1.2.3.4.5/", "http://1.2.3.4/", false},
        {"http://a b/", "http://a b/", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hasSameOrigin(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(hasSameOrigin(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

}
}
