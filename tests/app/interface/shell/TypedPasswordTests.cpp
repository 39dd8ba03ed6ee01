#include "kit/api/requests/Error.h"
#include "tests/app/interface/bridge/DeviceFixtures.h"
#include "tests/app/interface/detail/DetailFixtures.h"
#include "tests/app/interface/shell/ShownPanel.h"

#include <QQuickItem>

#include <functional>
#include <string>

namespace tovrin::interface {
namespace {

using R = DeviceReachability;
using C = ConnectionState;
using testing::listing;

class TypedPasswordTest : public testing::ShownPanel {
protected:
    QObject* detail() { return panel->rootObject()->findChild<QObject*>(QStringLiteral("deviceDetail")); }
    QObject* passwordForm() { return detail()->property("passwordForm").value<QObject*>(); }
    QQuickItem* field() { return testing::child(*panel->rootObject(), "passwordField"); }

    // Wherever the panel still holds a password: the form's view model and the field, when there.
    std::vector<std::string> held()
    {
        std::vector<std::string> found;
        if (auto* form = passwordForm())
            found.push_back(form->property("password").toString().toStdString());
        if (auto* typed = field())
            found.push_back(typed->property("text").toString().toStdString());
        return found;
    }
};

// Once the sign-in no longer needs the password typed for it, the panel holds it nowhere: not in
// the form, not in the field, whether the page then shows the device signed in or the form goes
// for another reason. A refused password stays for the user to correct.
TEST_F(TypedPasswordTest, ThePasswordGoesOnceTheSignInNoLongerNeedsIt)
{
    const struct {
        const char* name;
        std::function<void()> after;
        bool kept;
    } cases[] = {
        {"signed in",
         [this] {
             calls.signInReply = {};
             press(Qt::Key_Return);
             relist(listing({testing::detailDevice(R::online, true, C::connected)}));
         },
         false},
        {"signed in, the state not heard of yet",
         [this] {
             calls.signInReply = {};
             press(Qt::Key_Return);
         },
         false},
        {"the device gone offline",
         [this] { relist(listing({testing::detailDevice(R::offline, true, C::expired)})); },
         false},
        {"refused",
         [this] {
             calls.signInReply =
                 testing::failingWith(Tovrind::Error(401, "Invalid credentials", Tovrind::Error::Kind::server));
             press(Qt::Key_Return);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.accounts = {testing::account("0", "Owner")};
        show(listing({testing::detailDevice(R::online, true, C::expired)}));
        wait(testing::focusDelay);
        type(QStringLiteral("secret-XYZ"));
        ASSERT_EQ(passwordForm()->property("password"), QStringLiteral("secret-XYZ"));
        c.after();
        for (const auto& password : held())
            EXPECT_EQ(password, c.kept ? "secret-XYZ" : "");
    }
}

}
}
