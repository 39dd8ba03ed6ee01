#pragma once

#include "app/interface/bridge/StateSnapshot.h"

#include <QByteArray>

#include <functional>
#include <utility>
#include <vector>

class QQuickItem;

namespace tovrin::interface::gallery {

class GalleryBridge;

// One picture: a named state of the real views.
struct GalleryFixture {
    using Prepare = std::function<void(QQuickItem& root, GalleryBridge& bridge)>;

    GalleryFixture(const char* name, StateSnapshot snapshot, Prepare prepare = {}, QByteArray view = {},
                   int settleMilliseconds = 150)
        : name(name), snapshot(std::move(snapshot)), prepare(std::move(prepare)), view(std::move(view)),
          settleMilliseconds(settleMilliseconds)
    {
    }

    const char* name;  // the PNG's file name, without ".png"
    StateSnapshot snapshot;
    // Steps a user would take before the picture, on the loaded view (optional).
    Prepare prepare;
    // What the window shows; empty: the panel as the application makes it.
    QByteArray view;
    int settleMilliseconds;  // how long animations run before the picture
};

// Every picture the gallery takes of the panel's views. Add a screen's states here.
std::vector<GalleryFixture> galleryFixtures();
// The browser-access, browser-settings and File Sharing sections of the device page.
std::vector<GalleryFixture> devicePageSectionFixtures();

}
