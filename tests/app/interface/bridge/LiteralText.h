#pragma once

#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <gtest/gtest.h>

#include <string>
#include <vector>

class QQuickItem;

namespace tovrin::interface::testing {

// Whether a visible text item at or below `root` shows `literal` as written: every character of it,
// and laid out as wide as that text in plain letters of the item's own font, which a text read as
// markup (tags taken out, entities turned into characters, pictures and sizes applied) is not.
::testing::AssertionResult showsLiterally(QQuickItem& root, const QString& literal);

// A listener on the loopback interface for a picture that markup would fetch.
class FetchListener {
public:
    FetchListener();

    QUrl url(const QString& path) const;
    // Whether anything has connected so far.
    bool wasAsked();

private:
    QTcpServer server_;
};

// Names, hosts and messages as a device, a feed or an account holder may write them: markup, a
// picture at `listener`, entities and a font size.
std::vector<std::string> hostileTexts(const FetchListener& listener);

}
