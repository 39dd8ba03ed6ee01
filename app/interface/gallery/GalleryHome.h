#pragma once

#include <QTemporaryDir>

namespace tovrin::interface::gallery {

// A home of the run's own: the views' steps write settings (the update window records the update
// it presented), and taking pictures must leave the user's files as they were. Made after the
// application object, which finds the X server's credentials under the user's real home.
class GalleryHome {
public:
    GalleryHome();
    GalleryHome(const GalleryHome&) = delete;
    GalleryHome& operator=(const GalleryHome&) = delete;

    // False when no folder could be made; nothing was redirected then.
    bool isValid() const { return folder_.isValid(); }

private:
    QTemporaryDir folder_;
};

}
