#include "tests/app/interface/bridge/DeviceFixtures.h"
#include "tests/app/interface/bridge/Eventually.h"
#include "tests/app/interface/detail/DetailFixtures.h"
#include "tests/app/interface/shell/ShownPanel.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTextDocumentFragment>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace tovrin::interface {
namespace {

using R = DeviceReachability;
using C = ConnectionState;
using testing::listing;

// Characters that would draw as boxes, reach a screen reader as escape sequences, break a line, or
// reorder, hide or join what is drawn: all but the isolates that set a name apart in the app's own
// sentences.
bool breaksTheLine(QChar character)
{
    const auto code = character.unicode();
    return code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0x2028 || code == 0x2029 ||
           (character.category() == QChar::Other_Format && code != 0x2068 && code != 0x2069);
}

// Everything the panel draws and tells a screen reader: the text of each visible text item, and
// the name and description of each node of its accessible tree.
class Readings {
public:
    Readings(QQuickItem& root, QQuickWindow& window)
    {
        drawn(root);
        if (auto* node = QAccessible::queryAccessibleInterface(&window))
            read(*node);
    }

    const std::vector<QString>& texts() const { return texts_; }
    const std::vector<QString>& spoken() const { return spoken_; }

private:
    void drawn(QQuickItem& item)
    {
        if (!item.isVisible())
            return;
        if (item.inherits("QQuickText"))
            texts_.push_back(shownText(item));
        for (auto* child : item.childItems())
            drawn(*child);
    }

    // A title set in markup of the panel's own (its two colours) as it reads.
    static QString shownText(const QQuickItem& item)
    {
        const QString text = item.property("text").toString();
        const int format = item.property("textFormat").toInt();
        constexpr int styledText = 4;  // Text.StyledText
        return format == Qt::RichText || format == styledText ? QTextDocumentFragment::fromHtml(text).toPlainText()
                                                               : text;
    }

    void read(QAccessibleInterface& node)
    {
        if (node.state().invisible)
            return;
        spoken_.push_back(node.text(QAccessible::Name));
        spoken_.push_back(node.text(QAccessible::Description));
        for (int index = 0; index < node.childCount(); ++index)
            if (auto* below = node.child(index))
                read(*below);
    }

    std::vector<QString> texts_;
    std::vector<QString> spoken_;
};

bool holds(const std::vector<QString>& all, const QString& wanted)
{
    return std::ranges::find(all, wanted) != all.end();
}

bool spokenWithin(const std::vector<QString>& all, const QString& wanted)
{
    return std::ranges::any_of(all, [&](const QString& said) { return said.contains(wanted); });
}

// A name as a device or an account holder may write it, and what the panel makes of it.
struct Hostile {
    std::string text;
    std::string folded;
    std::string firstWord;  // the picker's caption of it
};

const Hostile hostileTexts[] = {
    {"Ada\x01\x07\x1b[31m\x7fRed", "Ada [31m Red", "Ada"},
    {"Tovrin\nKelpa", "Tovrin Kelpa", "Tovrin"},
    {"\r\nTovrin Kelpa \r\n", "Tovrin Kelpa", "Tovrin"},
    {"Tovrin\u2028Kelpa\u2029", "Tovrin Kelpa", "Tovrin"},
    {"Tovrin\u0085\tKelpa", "Tovrin Kelpa", "Tovrin"},
    {"\x1b]0;Tovrin\x07 Kelpa", "]0;Tovrin Kelpa", "]0;Tovrin"},
    {"\u202EAda\u200B Lovelace\uFEFF", "Ada Lovelace", "Ada"},
    {"Ada\u00AD\u200ELove\u2066lace\u2069 Bo\u200D", "AdaLovelace Bo", "AdaLovelace"},
};

// What a screen reader reads is checked on a desktop where one runs (--screen-reader).
class FoldedTextTest : public testing::ShownPanel {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testing::eventually(QAccessible::isActive))
            << "no screen reader runs: run these tests with --screen-reader";
    }

    Readings readings() { return Readings(*panel->rootObject(), *panel); }
};

// Wherever a device's name, model or host or an account's name is drawn or read out, its control
// characters and line breaks are folded into one space, as in the page's sentences.
TEST_F(FoldedTextTest, DevicesAndAccountsTextsAreFoldedWhereverTheyAreDrawnOrRead)
{
    struct Place {
        const char* where;
        // Shows `text` there; answers what must be drawn and what a screen reader must hear.
        std::function<std::pair<std::vector<std::string>, std::vector<std::string>>(const Hostile&)> show;
    };
    const Place places[] = {
        {"a device's model on its card",
         [this](const Hostile& h) {
             auto named = testing::device("d1", true);
             named.model = h.text;
             show(listing({named, testing::device("d2", true)}));
             return std::pair{std::vector{h.folded}, std::vector{h.folded}};
         }},
        {"a device's user name and model on its card",
         [this](const Hostile& h) {
             auto named = testing::device("d1", true, R::online, C::connected);
             named.userName = h.text;
             named.model = h.text;
             show(listing({named, testing::device("d2", true)}));
             const auto title = h.folded + "\u2019s " + h.folded;
             return std::pair{std::vector{title}, std::vector{title}};
         }},
        {"a device's host on its card",
         [this](const Hostile& h) {
             auto named = testing::device("d1", true, R::online, C::connected);
             named.host = h.text;
             show(listing({named, testing::device("d2", true)}));
             return std::pair{std::vector{h.folded}, std::vector{h.folded}};
         }},
        {"a new device's name on the welcome card",
         [this](const Hostile& h) {
             auto found = testing::device("d1", false, R::online, C::notAuthenticated, true);
             found.name = h.text;
             found.model.reset();
             show(listing({found}));
             return std::pair{std::vector{h.folded}, std::vector{h.folded}};
         }},
        {"a device page's title",
         [this](const Hostile& h) {
             auto shown = testing::detailDevice(R::online, true, C::expired);
             shown.model = h.text;
             show(listing({shown}));
             return std::pair{std::vector{h.folded}, std::vector{h.folded}};
         }},
        {"the picker's caption and its accounts",
         [this](const Hostile& h) {
             calls.accounts = {testing::account("0", h.text), testing::account("1", "Bo")};
             show(listing({testing::detailDevice(R::online, true, C::expired)}));
             return std::pair{std::vector{h.firstWord}, std::vector{h.folded}};
         }},
    };
    for (const auto& hostile : hostileTexts) {
        for (const auto& place : places) {
            SCOPED_TRACE(std::string(place.where) + ": " + hostile.text);
            const auto [drawn, spoken] = place.show(hostile);
            const auto read = readings();
            for (const auto& text : drawn)
                EXPECT_TRUE(holds(read.texts(), QString::fromStdString(text))) << "not drawn: " << text;
            for (const auto& text : spoken)
                EXPECT_TRUE(spokenWithin(read.spoken(), QString::fromStdString(text))) << "not read out: " << text;
            for (const auto* all : {&read.texts(), &read.spoken()})
                for (const auto& text : *all)
                    EXPECT_FALSE(std::ranges::any_of(text, breaksTheLine)) << '"' << text.toStdString() << '"';
        }
    }
}

}
}
