#include "platform/netfs/GvfsFileSystem.h"

#include "core/HandBack.h"
#include "platform/bundle/Bundle.h"
#include "platform/log/Logger.h"
#include "platform/netfs/AnsweringMountOperation.h"
#include "platform/netfs/GLibPointers.h"
#include "platform/netfs/LoopbackPorts.h"
#include "platform/netfs/MainContextThread.h"
#include "platform/netfs/MountInfo.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace tovrin::platform::netfs {

namespace {

const log::Logger& netfsLogger()
{
    static const log::Logger logger = [] {
        const std::string& identifier = bundle::Bundle::main().identifier;
        return log::Logger(identifier.empty() ? "com.tovrin.app" : identifier, "NetFS");
    }();
    return logger;
}

// The status of a failed mount whose error has no code of its own.
constexpr int failedStatus = -1;

FileSystemError errorFrom(const GError* error)
{
    return FileSystemError(g_quark_to_string(error->domain), error->code, error->message);
}

// The URL with the port a test routed its host to; the URL as given otherwise.
std::string routed(const std::string& url)
{
    GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!parsed)
        return url;
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(parsed, g_uri_unref);
    const char* host = g_uri_get_host(uri.get());
    auto port = host ? loopbackPort(host) : std::nullopt;
    if (!port)
        return url;
    Text text(g_uri_join(G_URI_FLAGS_ENCODED, g_uri_get_scheme(uri.get()), g_uri_get_userinfo(uri.get()), host, *port,
                         g_uri_get_path(uri.get()), g_uri_get_query(uri.get()), g_uri_get_fragment(uri.get())));
    return text ? std::string(text.get()) : url;
}

// The volume of a mount: its root's local folder and URL; nothing for a mount without a local
// folder or one on this machine's own disks, which has nothing to mount again.
std::optional<MountedVolume> volumeOf(GMount* mount)
{
    ObjectPointer<GFile> root(g_mount_get_root(mount));
    if (!root || g_file_is_native(root.get()))
        return std::nullopt;
    Text path(g_file_get_path(root.get()));
    if (!path)
        return std::nullopt;
    Text uri(g_file_get_uri(root.get()));
    return MountedVolume{path.get(), uri ? std::optional<std::string>(uri.get()) : std::nullopt};
}

std::string fuseFolder()
{
    return (std::filesystem::path(g_get_user_runtime_dir()) / "gvfs").string();
}

std::optional<std::vector<std::string>> kernelMountPoints()
{
    std::ifstream file("/proc/self/mountinfo");
    if (!file)
        return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    auto mountPoints = mountPointsIn(text.str());
    if (mountPoints.empty())
        return std::nullopt;
    return mountPoints;
}

}

struct GvfsFileSystem::State {
    MainContextThread thread{"smb-filesystem"};

    // On the thread only.
    ObjectPointer<GVolumeMonitor> monitor;
    std::set<GCancellable*> pending;

    // The volumes as gvfs last reported them, for any thread.
    mutable std::mutex volumesMutex;
    std::vector<MountedVolume> volumes;

    std::vector<MountedVolume> snapshot() const
    {
        std::lock_guard lock(volumesMutex);
        return volumes;
    }

    // On the thread: the volumes anew from the monitor, then `change` applied. A mount or
    // unmount that has just ended applies its own outcome, which the monitor may not have
    // heard of yet.
    void refresh(const std::function<void(std::vector<MountedVolume>&)>& change = {})
    {
        std::vector<MountedVolume> listed;
        if (monitor) {
            GList* mounts = g_volume_monitor_get_mounts(monitor.get());
            for (GList* item = mounts; item; item = item->next)
                if (auto volume = volumeOf(G_MOUNT(item->data)))
                    listed.push_back(std::move(*volume));
            g_list_free_full(mounts, g_object_unref);
        }
        if (change)
            change(listed);
        std::lock_guard lock(volumesMutex);
        volumes = std::move(listed);
    }

    static void mountsChanged(GVolumeMonitor*, GMount*, gpointer self) { static_cast<State*>(self)->refresh(); }

    void start()
    {
        monitor.reset(g_volume_monitor_get());
        for (const char* signal : {"mount-added", "mount-removed", "mount-changed"})
            g_signal_connect(monitor.get(), signal, G_CALLBACK(&State::mountsChanged), this);
        refresh();
    }

    // Fails what is still under way (waiting a few seconds for it), then lets the monitor go.
    void stop()
    {
        for (GCancellable* cancellable : pending)
            g_cancellable_cancel(cancellable);
        bool expired = false;
        GSource* timeout = g_timeout_source_new_seconds(5);
        g_source_set_callback(
            timeout,
            [](gpointer flag) {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &expired, nullptr);
        g_source_attach(timeout, thread.context());
        while (!pending.empty() && !expired)
            g_main_context_iteration(thread.context(), TRUE);
        g_source_destroy(timeout);
        g_source_unref(timeout);
        // A request still pending now never calls back: nobody iterates the context any more.
        g_signal_handlers_disconnect_by_data(monitor.get(), this);
        monitor.reset();
    }
};

namespace {

using MountBack = HandBack<void(MountReply)>;
using UnmountBack = HandBack<void(std::optional<FileSystemError>)>;

// One mount under way, owned by its GIO callback.
struct MountRequest {
    GvfsFileSystem::State* state;
    ObjectPointer<GFile> file;
    ObjectPointer<GCancellable> cancellable;
    AnsweringMountOperation operation;
    MountBack back;
};

// The local folder of the share that `file` lies on, now mounted.
std::optional<MountedVolume> mountedVolume(GFile* file, GCancellable* cancellable)
{
    ErrorOut error;
    ObjectPointer<GMount> mount(g_file_find_enclosing_mount(file, cancellable, &error));
    return mount ? volumeOf(mount.get()) : std::nullopt;
}

void mounted(GObject*, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<MountRequest> request(static_cast<MountRequest*>(data));
    auto* state = request->state;
    state->pending.erase(request->cancellable.get());
    ErrorOut error;
    MountReply reply;
    // A share mounted already is mounted: the caller gets its folder as for a new mount.
    if (!g_file_mount_enclosing_volume_finish(request->file.get(), result, &error) &&
        !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED)) {
        // gvfs reports most SMB failures as G_IO_ERROR_FAILED, whose code 0 would read as mounted.
        reply.status = error.get()->code != 0 ? error.get()->code : failedStatus;
        reply.failure = error.get()->message;
    } else {
        auto volume = mountedVolume(request->file.get(), request->cancellable.get());
        if (volume)
            reply.mountPoints.push_back(volume->path);
        state->refresh([&](std::vector<MountedVolume>& volumes) {
            if (volume && std::ranges::none_of(volumes, [&](const auto& listed) { return listed.path == volume->path; }))
                volumes.push_back(*volume);
        });
    }
    auto back = std::move(request->back);
    request.reset();
    back.complete(std::move(reply));
}

struct UnmountRequest {
    GvfsFileSystem::State* state;
    std::string path;
    ObjectPointer<GMount> mount;
    ObjectPointer<GCancellable> cancellable;
    AnsweringMountOperation operation{std::nullopt};
    bool eject = false;
    UnmountBack back;
};

void unmounted(GObject*, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<UnmountRequest> request(static_cast<UnmountRequest*>(data));
    auto* state = request->state;
    state->pending.erase(request->cancellable.get());
    ErrorOut error;
    bool done = request->eject ? g_mount_eject_with_operation_finish(request->mount.get(), result, &error)
                               : g_mount_unmount_with_operation_finish(request->mount.get(), result, &error);
    std::optional<FileSystemError> failure;
    if (done)
        state->refresh([&](std::vector<MountedVolume>& volumes) {
            std::erase_if(volumes, [&](const MountedVolume& volume) { return volume.path == request->path; });
        });
    else
        failure = errorFrom(error.get());
    auto back = std::move(request->back);
    request.reset();
    back.complete(std::move(failure));
}

// The mount whose root is the local folder `path`, among those the monitor lists.
ObjectPointer<GMount> mountAt(GVolumeMonitor* monitor, const std::string& path)
{
    ObjectPointer<GMount> found;
    GList* mounts = monitor ? g_volume_monitor_get_mounts(monitor) : nullptr;
    for (GList* item = mounts; item && !found; item = item->next)
        if (auto volume = volumeOf(G_MOUNT(item->data)); volume && volume->path == path)
            found.reset(G_MOUNT(g_object_ref(item->data)));
    g_list_free_full(mounts, g_object_unref);
    return found;
}

}

GvfsFileSystem::GvfsFileSystem() : state_(std::make_unique<State>())
{
    state_->thread.invokeAndWait([state = state_.get()] { state->start(); });
    auto mountPoints = kernelMountPoints();
    if (!mountPoints || std::ranges::find(*mountPoints, fuseFolder()) == mountPoints->end())
        netfsLogger().error("gvfsd-fuse is not running at %{public}s: shares will mount without a local folder",
                            fuseFolder());
}

GvfsFileSystem::~GvfsFileSystem()
{
    state_->thread.invokeAndWait([state = state_.get()] { state->stop(); });
}

// Each share gets a gvfsd-smb of its own, so every mount is a new SMB session, and gvfs never
// shows an interface of its own: the open options change nothing here.
asio::awaitable<MountReply> GvfsFileSystem::mountURLSync(std::string url, std::string user, std::string password,
                                                         Options, Options)
{
    auto caller = co_await asio::this_coro::executor;
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(MountReply)>(
        [state = state_.get(), caller, url = std::move(url), user = std::move(user),
         password = std::move(password)](auto handler) mutable {
            MountBack back(std::move(handler), caller);
            state->thread.invoke([state, back = std::move(back), url = routed(url), user = std::move(user),
                                  password = std::move(password)]() mutable {
                auto* request = new MountRequest{state, ObjectPointer<GFile>(g_file_new_for_uri(url.c_str())),
                                                 ObjectPointer<GCancellable>(g_cancellable_new()),
                                                 AnsweringMountOperation(Credentials{std::move(user), std::move(password)}),
                                                 std::move(back)};
                state->pending.insert(request->cancellable.get());
                g_file_mount_enclosing_volume(request->file.get(), G_MOUNT_MOUNT_NONE, request->operation.get(),
                                              request->cancellable.get(), &mounted, request);
            });
        },
        asio::use_awaitable);
}

std::vector<MountedVolume> GvfsFileSystem::mountedVolumeURLs()
{
    return state_->snapshot();
}

asio::awaitable<void> GvfsFileSystem::unmountAndEjectDevice(std::string path)
{
    auto caller = co_await asio::this_coro::executor;
    auto failure = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::optional<FileSystemError>)>(
        [state = state_.get(), caller, path = std::move(path)](auto handler) mutable {
            UnmountBack back(std::move(handler), caller);
            state->thread.invoke([state, back = std::move(back), path = std::move(path)]() mutable {
                auto mount = mountAt(state->monitor.get(), path);
                if (!mount) {
                    back.complete(FileSystemError(g_quark_to_string(G_IO_ERROR), G_IO_ERROR_NOT_MOUNTED,
                                                  "Nothing is mounted at " + path));
                    return;
                }
                auto* request = new UnmountRequest{.state = state, .path = std::move(path), .mount = std::move(mount),
                                                   .cancellable = ObjectPointer<GCancellable>(g_cancellable_new()),
                                                   .eject = false, .back = std::move(back)};
                request->eject = g_mount_can_eject(request->mount.get());
                state->pending.insert(request->cancellable.get());
                if (request->eject)
                    g_mount_eject_with_operation(request->mount.get(), G_MOUNT_UNMOUNT_NONE, request->operation.get(),
                                                 request->cancellable.get(), &unmounted, request);
                else
                    g_mount_unmount_with_operation(request->mount.get(), G_MOUNT_UNMOUNT_NONE, request->operation.get(),
                                                   request->cancellable.get(), &unmounted, request);
            });
        },
        asio::use_awaitable);
    if (failure)
        throw std::move(*failure);
}

std::optional<std::vector<std::string>> GvfsFileSystem::mountTable(bool noWait)
{
    auto mountPoints = kernelMountPoints();
    if (!mountPoints)
        return std::nullopt;
    if (!noWait)
        state_->thread.invokeAndWait([state = state_.get()] { state->refresh(); });
    // Share folders under gvfsd-fuse are not kernel mount points: only gvfs knows them.
    for (auto& volume : state_->snapshot())
        mountPoints->push_back(std::move(volume.path));
    return mountPoints;
}

std::vector<std::string> GvfsFileSystem::listDirectory(const std::string& path)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    return names;
}

}
