#pragma once

#include "app/interface/bridge/UrlOpener.h"

#include <QUrl>

#include <vector>

namespace tovrin::interface::testing {

// Keeps the URLs it was asked to open and opens nothing.
class RecordingUrlOpener final : public UrlOpener {
public:
    void open(const QUrl& url) override { opened.push_back(url); }

    std::vector<QUrl> opened;
};

}
