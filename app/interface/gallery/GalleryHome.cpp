/*
 * Points HOME and the four XDG base folders at one temporary folder through the process
 * environment, so code that reads them afterwards stays inside it. The variables are left alone
 * when the folder could not be made.
 */
#include "app/interface/gallery/GalleryHome.h"

#include <QFile>
#include <QDir>

namespace tovrin::interface::gallery {

GalleryHome::GalleryHome()
{
    if (!folder_.isValid())
        return;
    const QDir home(folder_.path());
    const auto point = [&](const char* variable, const QString& path) { qputenv(variable, QFile::encodeName(path)); };
    point("HOME", home.path());
    point("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")));
    point("XDG_CACHE_HOME", home.filePath(QStringLiteral(".cache")));
    point("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")));
    point("XDG_STATE_HOME", home.filePath(QStringLiteral(".local/state")));
}

}
