#pragma once

#include "platform/log/Logger.h"
#include "platform/netfs/GvfsFileSystem.h"
#include "tests/support/GvfsSession.h"
#include "tests/support/SambaShareServer.h"
#include "tests/support/ServiceWaits.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tovrin::testing {

// A test against real SMB shares: smbd on loopback serving the fixture's shares, gvfs in a
// session of the test's own, mounts of 127.0.0.1 routed to smbd's port, and a gvfs file system
// made for the test as the system one. It fails where the machine lacks them, as where they do
// not start.
class GvfsShareTest : public ::testing::Test {
protected:
    explicit GvfsShareTest(std::vector<std::string> shares = {"Photos", "My Files", "Docs"},
                           GvfsSession::Fuse fuse = GvfsSession::Fuse::mounted);

    void SetUp() override;
    void TearDown() override;

    // What was logged at error level since the set-up.
    std::vector<std::string> loggedErrors() const;

    asio::io_context loop;
    std::vector<std::string> shares;
    GvfsSession::Fuse fuse;
    std::unique_ptr<SambaShareServer> server;
    std::unique_ptr<GvfsSession> session;
    std::shared_ptr<platform::netfs::GvfsFileSystem> fileSystem;

private:
    mutable std::mutex logMutex_;
    std::vector<std::string> errors_;
};

}
