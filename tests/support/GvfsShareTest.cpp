/*
 * Builds the chain that a share test runs against: smbd, the gvfs session, the route to smbd's
 * port, the log capture and, last, the file system that uses them. Tear-down takes it apart from
 * the file system back to smbd. Logged errors are collected under a mutex for the test to check.
 */
#include "tests/support/GvfsShareTest.h"

#include "platform/netfs/LoopbackPorts.h"
#include "platform/netfs/SystemFileSystem.h"

namespace tovrin::testing {

GvfsShareTest::GvfsShareTest(std::vector<std::string> shares, GvfsSession::Fuse fuse)
    : shares(std::move(shares)), fuse(fuse)
{
}

void GvfsShareTest::SetUp()
{
    // A fatal failure returns from SetUp() at once, and what would have been set up later stays
    // null.
    if (auto missing = SambaShareServer::missingRequirement())
        GTEST_FAIL() << "The gvfs tests need smbd: " << *missing;
    if (auto missing = GvfsSession::missingRequirement(fuse))
        GTEST_FAIL() << "The gvfs tests need gvfsd: " << *missing;
    std::string whyNot;
    server = SambaShareServer::start(shares, whyNot);
    ASSERT_TRUE(server) << whyNot;
    session = GvfsSession::start(fuse, whyNot);
    ASSERT_TRUE(session) << whyNot;
    platform::netfs::testing::routeToLoopback("127.0.0.1", server->port());
    platform::log::redirect([this](const platform::log::Record& record) {
        if (record.level < platform::log::Level::error)
            return;
        std::lock_guard lock(logMutex_);
        errors_.push_back(record.message);
    });
    fileSystem = std::make_shared<platform::netfs::GvfsFileSystem>();
    platform::netfs::replaceSystemFileSystem(fileSystem);
}

void GvfsShareTest::TearDown()
{
    // The file system goes before the session that serves it, and nothing makes another.
    platform::netfs::replaceSystemFileSystem(nullptr);
    fileSystem.reset();
    // The handler captures this fixture, so it must be taken out before the fixture is destroyed.
    platform::log::redirect(nullptr);
    platform::netfs::testing::removeLoopbackRoutes();
    // May be null: gtest calls TearDown() after a failed SetUp() too.
    session.reset();
    server.reset();
}

std::vector<std::string> GvfsShareTest::loggedErrors() const
{
    std::lock_guard lock(logMutex_);
    return errors_;
}

}
