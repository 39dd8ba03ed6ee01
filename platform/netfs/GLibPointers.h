#pragma once

// Internal to the GIO backend: GLib stays out of the public headers.

#include <gio/gio.h>

#include <memory>
#include <string>

namespace tovrin::platform::netfs {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename Object>
using ObjectPointer = std::unique_ptr<Object, ObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using Text = std::unique_ptr<gchar, GFree>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPointer = std::unique_ptr<GError, ErrorFree>;

// Collects a GError out-parameter into an owner.
class ErrorOut {
public:
    GError** operator&() { return &raw_; }
    GError* get() const { return raw_; }
    ~ErrorOut()
    {
        if (raw_)
            g_error_free(raw_);
    }

private:
    GError* raw_ = nullptr;
};

}
