/*
 * Checks what one address row shows and does: its look for each availability, the short
 * confirmation after a copy, and opening its address. The row gets its timers and its URL opener
 * from outside, so the tests move time by hand and record the opened addresses instead of
 * launching anything. One further test sends URLs through the real desktop opener and catches them
 * with handlers of its own.
 */
#include "app/interface/access/AccessRowRules.h"

#include "tests/app/interface/bridge/ManualTimers.h"
#include "tests/app/interface/bridge/RecordingUrlOpener.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;

// An availability of nullopt means that no answer is known yet, which the row shows differently
// from false.
AccessRow rowFor(std::optional<bool> isAvailable = std::nullopt, std::optional<std::string> accessType = std::nullopt)
{
    return {"http://10.0.0.5", "10.0.0.5", std::move(accessType), isAvailable, false};
}

class AccessRowRulesTest : public ::testing::Test {
protected:
    testing::ManualTimers timers;
    testing::RecordingUrlOpener opener;
    int changes = 0;
    // Comes last because it takes the timers and the opener by reference and its callback writes
    // to the counter.
    AccessRowRules row{rowFor(), timers, opener, [this] { ++changes; }};
};

TEST_F(AccessRowRulesTest, AvailabilityAndRouteShowInOpacityBadgeAndAccessibility)
{
    struct Case {
        std::optional<bool> isAvailable;
        std::optional<std::string> accessType;
        double opacity;
        std::string value;
        bool badge;
    };
    // A row without an answer sits between the other two: 0.65 while checking, 1.0 when available,
    // 0.4 when not.
    for (const auto& c : std::vector<Case>{
             {std::nullopt, std::nullopt, 0.65, "Checking availability", false},
             {true, "Tailscale", 1.0, "Available", true},
             {false, "tailscale", 0.4, "Unavailable", false},
         }) {
        // The same row takes all cases in turn, so nothing of the previous one may stay behind.
        row.update(rowFor(c.isAvailable, c.accessType));
        EXPECT_EQ(row.opacity(), c.opacity);
        EXPECT_EQ(row.accessibleValue(), c.value);
        EXPECT_EQ(row.showsTailscaleBadge(), c.badge);
        EXPECT_EQ(row.accessibleName(), "Open 10.0.0.5 in your browser");
    }
}

TEST_F(AccessRowRulesTest, ACopyIsConfirmedUntilTheFirstOfItsTimersEnds)
{
    // The clipboard is shared by the whole process. Text left by an earlier test could otherwise
    // pass for this copy.
    QGuiApplication::clipboard()->clear();
    row.copyAddress();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://10.0.0.5");
    EXPECT_TRUE(row.copied());
    EXPECT_EQ(row.copySymbol(), "checkmark");
    EXPECT_EQ(row.copyAccessibleName(), "Address 10.0.0.5 copied");
    EXPECT_EQ(row.copyToolTip(), "Copied");

    // Each copy starts its own 1500 ms timer and does not restart an earlier one. The copies at 0
    // and 1000 ms end at 1500 and 2500 ms, so the confirmation holds at 1499 ms and is gone at
    // 1500 ms.
    timers.advance(1000ms);
    row.copyAddress();
    timers.advance(499ms);
    EXPECT_TRUE(row.copied());
    timers.advance(1ms);
    EXPECT_FALSE(row.copied()) << "the first copy's timer ends the confirmation";
    EXPECT_EQ(row.copySymbol(), "doc.on.doc");
    EXPECT_EQ(row.copyAccessibleName(), "Copy address 10.0.0.5");
    EXPECT_EQ(row.copyToolTip(), "Copy address");

    row.copyAddress();  // at 1.5 s: the second copy's timer still ends at 2.5 s
    timers.advance(1000ms);
    // At 2500 ms the second timer ended the confirmation of the third copy, whose own timer is
    // still pending until 3000 ms.
    EXPECT_FALSE(row.copied());
    EXPECT_EQ(timers.pendingCount(), 1u);
    // The last timer ends with nothing left to clear and must not turn the confirmation on again.
    timers.advance(500ms);
    EXPECT_EQ(timers.pendingCount(), 0u);
    EXPECT_FALSE(row.copied());
}

TEST_F(AccessRowRulesTest, ARowOpensItsURLWhateverItsAvailability)
{
    row.update(rowFor(false));
    row.openInBrowser();
    EXPECT_EQ(opener.opened, std::vector<QUrl>{QUrl("http://10.0.0.5")});
}

// Records what the desktop was asked to open for each scheme, so nothing launches.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public slots:
    // Qt finds this slot by its name and calls it with the URL, so it needs the Q_OBJECT macro,
    // the generated moc file, and the same name as in setUrlHandler().
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST(UrlOpenerDesktopTest, TheDesktopOpenerHandsURLsToTheDesktopHandlers)
{
    OpenedUrls handler;
    for (const auto* scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(scheme, &handler, "open");
    // The local path has a space and a comma, so the comparison below also shows that the path
    // arrives unchanged.
    for (const auto& url : {QUrl("https://box.local"), QUrl::fromLocalFile("/run/user/1000/gvfs/a b,c")})
        UrlOpener::desktop().open(url);
    // The handlers belong to the process, not to this test. They are removed before the local
    // object they point to is gone.
    for (const auto* scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(scheme);
    EXPECT_EQ(handler.opened, (std::vector<QUrl>{QUrl("https://box.local"), QUrl::fromLocalFile("/run/user/1000/gvfs/a b,c")}));
}

}
}

#include "AccessRowRulesTests.moc"
