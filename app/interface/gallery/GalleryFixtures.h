#pragma once

#include "app/interface/bridge/StateSnapshot.h"

#include <functional>
#include <utility>
#include <vector>

class QObject;
class QQuickItem;

namespace tovrin::interface::gallery {

class GalleryBridge;

// One picture: a named state of the panel as the application makes it.
struct GalleryFixture {
    using Prepare = std::function<void(QQuickItem& root, GalleryBridge& bridge)>;

    GalleryFixture(const char* name, StateSnapshot snapshot, Prepare prepare = {}, int settleMilliseconds = 150)
        : name(name), snapshot(std::move(snapshot)), prepare(std::move(prepare)), settleMilliseconds(settleMilliseconds)
    {
    }

    const char* name;  // the PNG's file name, without ".png"
    StateSnapshot snapshot;
    // Steps a user would take before the picture, on the loaded view (optional).
    Prepare prepare;
    int settleMilliseconds;  // how long animations run before the picture
};

// Every picture the gallery takes of the panel's views. Add a screen's states here.
std::vector<GalleryFixture> galleryFixtures();
// The device page of a signed-in device: its browser access, browser settings and File Sharing.
std::vector<GalleryFixture> devicePageSectionFixtures();

// Tab (or, with `backwards`, Shift+Tab) pressed `times` over, as a keyboard user moves through the
// panel once it has the focus: the focused control draws its ring only for focus that came by the
// keyboard.
void pressTab(QQuickItem& root, int times, bool backwards = false);
// The device page the popup shows; throws when none is open.
QObject& devicePage(QQuickItem& root);

}
