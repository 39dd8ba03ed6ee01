#include "tests/app/interface/bridge/LiteralText.h"

#include <QHostAddress>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QStringList>
#include <QTextDocumentFragment>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tovrin::interface::testing {

namespace {

// Text.textFormat's values for markup the item is told to read.
constexpr int richText = Qt::RichText;
constexpr int styledText = 4;

void collectTexts(QQuickItem& item, std::vector<QQuickItem*>& found)
{
    if (!item.isVisible())
        return;
    if (item.inherits("QQuickText"))
        found.push_back(&item);
    for (auto* child : item.childItems())
        collectTexts(*child, found);
}

// What the item's reader sees, taking the item at its word: markup it was told to read, read;
// any other text as written.
QString shownText(const QQuickItem& item)
{
    const QString text = item.property("text").toString();
    const int format = item.property("textFormat").toInt();
    if (format == richText || format == styledText)
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    return text;
}

// The width `text` takes in plain letters of the item's font, from a text item of its engine.
double plainWidth(const QQuickItem& item, const QString& text)
{
    QQmlComponent component(qmlEngine(&item));
    component.setData("import QtQuick\nText { textFormat: Text.PlainText }\n", QUrl());
    std::unique_ptr<QObject> plain(component.create());
    if (!plain)
        return -1;
    plain->setProperty("font", item.property("font"));
    plain->setProperty("renderType", item.property("renderType"));
    plain->setProperty("text", text);
    return plain->property("implicitWidth").toDouble();
}

double naturalWidth(const QQuickItem& item)
{
    return item.implicitWidth() - item.property("leftPadding").toDouble() - item.property("rightPadding").toDouble();
}

}

::testing::AssertionResult showsLiterally(QQuickItem& root, const QString& literal)
{
    std::vector<QQuickItem*> texts;
    collectTexts(root, texts);
    QStringList seen;
    for (auto* item : texts) {
        const QString shown = shownText(*item);
        if (shown != literal) {
            seen.append(shown);
            continue;
        }
        const double expected = plainWidth(*item, literal);
        const double laidOut = naturalWidth(*item);
        // Wrapped and elided text lays out a pixel or two off its letters' width; markup is far off.
        if (std::abs(laidOut - expected) > std::max(2.0, expected / 100))
            return ::testing::AssertionFailure()
                   << "\"" << literal.toStdString() << "\" lays out " << laidOut << " wide where its letters take "
                   << expected << ": it was read as markup";
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no text shows \"" << literal.toStdString() << "\"; shown: \""
                                         << seen.join("\", \"").toStdString() << "\"";
}

FetchListener::FetchListener()
{
    server_.listen(QHostAddress::LocalHost);
}

QUrl FetchListener::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(server_.serverPort()).arg(path));
}

bool FetchListener::wasAsked()
{
    return server_.hasPendingConnections() || server_.waitForNewConnection(0);
}

std::vector<std::string> hostileTexts(const FetchListener& listener)
{
    return {
        "<b>Ann</b> <i>Lee</i>",
        "<img src=\"" + listener.url("avatar.png").toString().toStdString() + "\" width=40 height=40>Ann",
        "Tom &amp; Jerry &lt;3 &#9731;",
        "<font size=7>Ann</font> Lee",
    };
}

}
