#include "app/interface/shell/DesktopUrlHandler.h"
#include "tests/support/FileText.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/TemporaryHome.h"

#include <QDesktopServices>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace tovrin::interface {
namespace {

namespace fs = std::filesystem;

// What the application opens goes to the desktop's own opener, as a web address or a folder's
// path, never through Qt's, whatever the address holds.
TEST(DesktopUrlHandlerTest, TheApplicationsAddressesAndFoldersGoToTheDesktopsOpener)
{
    tovrin::testing::TemporaryHome home;
    const fs::path bin = home.path() / "bin";
    const fs::path noted = home.path() / "opened";
    tovrin::testing::writeText(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + noted.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    tovrin::testing::ScopedEnvironment environment;
    environment.set("PATH", bin.string() + ":" + std::getenv("PATH"));
    {
        const DesktopUrlHandler handler;
        for (const auto& url : {QUrl("https://box.local/a b?c=d"), QUrl::fromLocalFile("/run/user/1000/gvfs/a b,c"),
                                QUrl("http://10.0.0.5")})
            EXPECT_TRUE(QDesktopServices::openUrl(url)) << url.toString().toStdString();
    }
    const std::string expected = "https://box.local/a%20b?c=d\n/run/user/1000/gvfs/a b,c\nhttp://10.0.0.5\n";
    EXPECT_TRUE(tovrin::testing::waitForService([&] { return tovrin::testing::readText(noted).size() >= expected.size(); }));
    // Each start is a program of its own, so they may arrive in any order.
    std::string opened = tovrin::testing::readText(noted);
    for (const char* line : {"https://box.local/a%20b?c=d\n", "/run/user/1000/gvfs/a b,c\n", "http://10.0.0.5\n"}) {
        const auto found = opened.find(line);
        ASSERT_NE(found, std::string::npos) << line << " in " << opened;
        opened.erase(found, std::string(line).size());
    }
    EXPECT_EQ(opened, "");
}

}
}
