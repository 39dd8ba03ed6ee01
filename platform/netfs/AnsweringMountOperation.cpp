/*
 * Answers the prompts of a GIO mount operation in code, so that no dialog is needed. The
 * constructor connects three signals: a password prompt goes to askPassword, which fills in the
 * stored credentials, while other questions and reports of busy processes are aborted. Each
 * handler replies before it returns.
 */
#include "platform/netfs/AnsweringMountOperation.h"

#include <utility>

namespace tovrin::platform::netfs {

AnsweringMountOperation::AnsweringMountOperation(std::optional<Credentials> credentials)
    : operation_(g_mount_operation_new()), credentials_(std::move(credentials))
{
    // All three connections carry this as their data, even where the handler ignores it, because
    // the destructor finds them by that pointer.
    g_signal_connect(operation_.get(), "ask-password", G_CALLBACK(&AnsweringMountOperation::askPassword), this);
    g_signal_connect(operation_.get(), "ask-question", G_CALLBACK(+[](GMountOperation* operation, const gchar*,
                                                                    const gchar**, gpointer) { abort(operation); }),
                     this);
    g_signal_connect(operation_.get(), "show-processes",
                     G_CALLBACK(+[](GMountOperation* operation, const gchar*, GArray*, const gchar**, gpointer) {
                         abort(operation);
                     }),
                     this);
}

AnsweringMountOperation::~AnsweringMountOperation()
{
    // The file system may keep the operation a while longer; it must not call back into this.
    g_signal_handlers_disconnect_by_data(operation_.get(), this);
}

void AnsweringMountOperation::abort(GMountOperation* operation)
{
    g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
}

void AnsweringMountOperation::askPassword(GMountOperation* operation, const gchar*, const gchar*,
                                          const gchar* defaultDomain, GAskPasswordFlags flags, gpointer data)
{
    auto* self = static_cast<AnsweringMountOperation*>(data);
    // std::exchange returns the old flag while setting it: false lets the first prompt through,
    // true aborts the next.
    if (!self->credentials_ || std::exchange(self->asked_, true)) {
        abort(operation);
        return;
    }
    // Where the server also offers anonymous access, this makes sure the credentials are used.
    if (flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED)
        g_mount_operation_set_anonymous(operation, FALSE);
    if (flags & G_ASK_PASSWORD_NEED_USERNAME)
        g_mount_operation_set_username(operation, self->credentials_->user.c_str());
    // The domain the server suggests, as a user who only enters a name and password accepts it.
    if ((flags & G_ASK_PASSWORD_NEED_DOMAIN) && defaultDomain)
        g_mount_operation_set_domain(operation, defaultDomain);
    if (flags & G_ASK_PASSWORD_NEED_PASSWORD)
        g_mount_operation_set_password(operation, self->credentials_->password.c_str());
    g_mount_operation_set_password_save(operation, G_PASSWORD_SAVE_NEVER);
    // The reply comes last, since the asking side reads the fields once it arrives.
    g_mount_operation_reply(operation, G_MOUNT_OPERATION_HANDLED);
}

}
