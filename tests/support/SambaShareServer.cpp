/*
 * Runs a Samba server on the loopback address for a test, with all its files under one temporary
 * folder. start() goes through three steps that build on each other: configure() writes smb.conf
 * and the folders it names, addUser() has smbpasswd enter the user in the database that smb.conf
 * points to, and startDaemon() starts smbd and waits until it accepts connections. The first step
 * to fail fills whyNot, and destroying the half-made server clears up what the earlier steps left.
 */
#include "tests/support/SambaShareServer.h"

#include "tests/support/ServiceWaits.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>

namespace tovrin::testing {

namespace {

using namespace std::chrono_literals;

// A port that nothing listens on now. smbd takes it a moment later; nothing else on this
// machine hands out ports in between.
int freePort()
{
    // Binding to port 0 makes the kernel choose a free port, and getsockname reads back which one.
    // When either call fails the answer is 0, which configure() reports.
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(socket);
    return port;
}

// Samba's programs live in /usr/sbin, which a user's PATH may lack.
std::string sambaProgram(const std::string& name)
{
    return programExists(name) ? name : "/usr/sbin/" + name;
}

bool accepts(int port)
{
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

}

std::optional<std::string> SambaShareServer::missingRequirement()
{
    if (::geteuid() != 0)
        return "smbd serves files as the test's user only when the test runs as root";
    return missingProgram({sambaProgram("smbd"), sambaProgram("smbpasswd")});
}

std::unique_ptr<SambaShareServer> SambaShareServer::start(const std::vector<std::string>& shares, std::string& whyNot,
                                                         int port)
{
    if (auto missing = missingRequirement()) {
        whyNot = *missing;
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot be used here.
    std::unique_ptr<SambaShareServer> server(new SambaShareServer());
    if (!server->configure(shares, port, whyNot) || !server->addUser(whyNot) || !server->startDaemon(whyNot))
        return nullptr;
    return server;
}

SambaShareServer::~SambaShareServer()
{
    // A stopped server would take its termination only once it goes on.
    answer(true);
    // The daemon goes before the folder, which holds its log, its databases and the files it
    // serves.
    daemon_.reset();
    std::error_code ignored;
    if (!directory_.empty())
        std::filesystem::remove_all(directory_, ignored);
}

// Folders are named by the share's position, so a share's name need not suit a path: with shares
// "photos" and "docs", "docs" is served from shares/1. A name that is not a share gives the
// position after the last, here shares/2, which no share serves.
std::filesystem::path SambaShareServer::folder(const std::string& share) const
{
    auto found = std::ranges::find(shares_, share);
    return directory_ / "shares" / std::to_string(found - shares_.begin());
}

bool SambaShareServer::configure(const std::vector<std::string>& shares, int port, std::string& whyNot)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-smbd-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in pattern. On failure directory_ stays empty,
    // and the destructor then removes nothing.
    if (!::mkdtemp(pattern.data())) {
        whyNot = "cannot create a folder for smbd";
        return false;
    }
    directory_ = pattern;
    // folder() looks names up in shares_, so this has to be set before the share sections are
    // written below.
    shares_ = shares;
    port_ = port != 0 ? port : freePort();
    if (const passwd* entry = ::getpwuid(::geteuid()))
        user_ = entry->pw_name;
    std::ofstream conf(directory_ / "smb.conf");
    conf << "[global]\n"
            "  server role = standalone server\n"
            "  interfaces = 127.0.0.1\n"
            "  bind interfaces only = yes\n"
            "  disable netbios = yes\n"
            "  smb ports = " << port_ << "\n"
            "  map to guest = never\n"
            "  load printers = no\n"
            "  printing = bsd\n"
            "  printcap name = /dev/null\n"
            "  disable spoolss = yes\n"
            "  log level = 1\n";
    // Each text is both the smb.conf parameter and the name of its folder. Pointing them all here
    // keeps this smbd off the state of a Samba installed on the machine.
    for (const char* place : {"private dir", "lock directory", "state directory", "cache directory", "pid directory",
                              "ncalrpc dir"}) {
        auto folder = directory_ / "samba" / place;
        std::filesystem::create_directories(folder);
        conf << "  " << place << " = " << folder.string() << "\n";
    }
    conf << "  passdb backend = tdbsam:" << (directory_ / "samba" / "passdb.tdb").string() << "\n";
    // A section header ends [global], so the shares come after every global parameter.
    for (const auto& share : shares) {
        std::filesystem::create_directories(folder(share));
        conf << "[" << share << "]\n  path = " << folder(share).string() << "\n  read only = no\n";
    }
    if (!conf) {
        whyNot = "cannot write smb.conf";
        return false;
    }
    // A port of 0 from the caller was replaced above, so 0 here means that freePort() found none.
    if (port_ == 0) {
        whyNot = "no free port on 127.0.0.1";
        return false;
    }
    return true;
}

bool SambaShareServer::addUser(std::string& whyNot)
{
    auto log = directory_ / "smbpasswd.log";
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) {
        whyNot = "cannot create a pipe";
        return false;
    }
    // With -s smbpasswd reads the new password and its confirmation from standard input, hence
    // twice. Both lines fit in the pipe's buffer, so they can be written before the program that
    // reads them exists.
    std::string answers = password_ + "\n" + password_ + "\n";
    (void)!::write(input[1], answers.data(), answers.size());
    ::close(input[1]);
    int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ChildProcess smbpasswd(ChildProcess::Options{
        .arguments = {sambaProgram("smbpasswd"), "-c", (directory_ / "smb.conf").string(), "-s", "-a", user_},
        .environment = {},
        .standardInput = input[0],
        .standardOutput = output,
    });
    ::close(input[0]);
    if (output >= 0)
        ::close(output);
    const auto status = smbpasswd.wait(hangGuard);
    // An empty status also differs from 0, so running out of time counts as a failure; only then
    // does the message add the time limit.
    if (status != 0) {
        whyNot = "smbpasswd did not add " + user_ + (status ? "" : " " + within()) + ": " + logTail(log);
        return false;
    }
    return true;
}

void SambaShareServer::answer(bool answering)
{
    // Nothing to do when the server is already as asked: answer(true) on one that was not stopped
    // returns here, as in the destructor.
    if (!daemon_ || stopped_ == !answering)
        return;
    stopped_ = !answering;
    // Each is signalled before its children are read: a stopped process starts no other.
    std::vector<pid_t> tree{daemon_->pid()};
    // The list grows while it is walked, so the loop goes by index and asks for the size each
    // time: children are added at the end and get their own turn, down to the last descendant
    // found.
    for (std::size_t next = 0; next < tree.size(); ++next) {
        const auto pid = std::to_string(tree[next]);
        ::kill(tree[next], answering ? SIGCONT : SIGSTOP);
        std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
        for (pid_t child = 0; children >> child;)
            tree.push_back(child);
    }
}

bool SambaShareServer::startDaemon(std::string& whyNot)
{
    auto log = directory_ / "smbd.log";
    // smbd signals its whole process group as it stops: it keeps the group of its own that it is
    // started in, since a group's leader cannot make a session of its own.
    daemon_ = ChildProcess::start({sambaProgram("smbd"), "--foreground", "--no-process-group", "--debug-stdout", "-s",
                                   (directory_ / "smb.conf").string()},
                                  log);
    // The wait also ends when smbd exits, so a bad start need not use up the whole limit.
    // running() is asked afterwards because a connection alone does not prove that this smbd took
    // it: on a fixed port another server may have answered.
    if (!daemon_ || !waitForService([&] { return accepts(port_) || daemon_->wait(0ms).has_value(); }) ||
        !daemon_->running()) {
        whyNot = "smbd did not accept connections " + within() + ": " + logTail(log);
        daemon_.reset();
        return false;
    }
    return true;
}

}
