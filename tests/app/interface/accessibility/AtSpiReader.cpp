/*
 * Acts as a screen reader on the accessibility bus within the process whose objects it reads.
 * connect() finds the bus, opens a connection of its own, registers for events and proves that
 * they arrive before it hands out a reader. Signals from this process's bridge pass through hear()
 * into a list that heard() empties, while questions about an object go out as calls to the same
 * bridge. The GUI thread has to answer those calls, so waiting for a reply keeps its event loop
 * running.
 */
#include "tests/app/interface/accessibility/AtSpiReader.h"

#include "tests/app/interface/bridge/Eventually.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

#include <memory>

namespace tovrin::interface::testing {

namespace {

// The name under which Qt's AT-SPI bridge keeps its connection to the accessibility bus.
const QString bridgeConnection = QStringLiteral("a11y");
const QString registry = QStringLiteral("org.a11y.atspi.Registry");

// The signals a reader listens to, by interface.
const std::vector<std::pair<const char*, std::vector<const char*>>> signalsHeard{
    {"org.a11y.atspi.Event.Object",
     {"StateChanged", "PropertyChange", "TextChanged", "TextCaretMoved", "ChildrenChanged", "Announcement",
      "ActiveDescendantChanged", "SelectionChanged"}},
    {"org.a11y.atspi.Event.Focus", {"Focus"}},
    {"org.a11y.atspi.Event.Window", {"Activate", "Deactivate"}},
};

// The reply of a call, once it came or failed, the GUI thread running meanwhile to answer it.
std::optional<QDBusMessage> replyOf(const QDBusConnection& bus, const QDBusMessage& call)
{
    // The call must be asynchronous: a blocking one would hold the GUI thread, which is the thread
    // that has to produce the answer.
    QDBusPendingCallWatcher watcher(bus.asyncCall(call));
    // D-Bus's own limit of 25 s ends every call; the wait only gives it that.
    QElapsedTimer waited;
    waited.start();
    while (!watcher.isFinished() && waited.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A timeout and an error reply look the same to callers: both give nothing.
    if (!watcher.isFinished() || watcher.isError())
        return std::nullopt;
    return watcher.reply();
}

// Unwraps a D-Bus variant. Only a real string counts, so a variant holding the number 5 gives an
// empty string and not "5", and a value that is no variant gives an empty string too.
std::string textOf(const QVariant& value)
{
    auto inner = value.value<QDBusVariant>().variant();
    return inner.typeId() == QMetaType::QString ? inner.toString().toStdString() : std::string();
}

}

// Each failure fills whyNot and returns null. Once the reader exists, an early return destroys it,
// and its destructor closes the connection.
std::unique_ptr<AtSpiReader> AtSpiReader::connect(std::string& whyNot)
{
    // A blocking call works here and for the registry below, because other processes answer them
    // and not this GUI thread.
    const auto address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty()) {
        whyNot = "no accessibility bus: " + address.errorMessage().toStdString();
        return nullptr;
    }
    // Qt returns the existing connection when a name is used again, so the counter gives each
    // reader its own: screen-reader-1, screen-reader-2 and so on.
    static int made = 0;
    auto bus = QDBusConnection::connectToBus(address.arguments().constFirst().toString(),
                                             QStringLiteral("screen-reader-%1").arg(++made));
    if (!bus.isConnected()) {
        whyNot = "cannot reach the accessibility bus: " + bus.lastError().message().toStdString();
        return nullptr;
    }
    std::unique_ptr<AtSpiReader> reader(new AtSpiReader(bus));
    // Each string names a whole class of events, and the three match the Object, Focus and Window
    // interfaces in signalsHeard.
    for (const char* event : {"object:", "focus:", "window:"}) {
        const auto registered = reader->bus_.call(QDBusMessage::createMethodCall(
                                                      registry, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                                                      "RegisterEvent")
                                                  << QString::fromLatin1(event) << QStringList() << QString());
        if (registered.type() != QDBusMessage::ReplyMessage) {
            whyNot = "the registry refused a listener: " + registered.errorMessage().toStdString();
            return nullptr;
        }
    }
    // The bridge hears of the listeners from the registry in its own time: it has once an event
    // it sends reaches this end.
    auto* application = QAccessible::queryAccessibleInterface(qApp);
    // Each try sends a harmless name change and then collects what came. A single probe could be
    // sent before the bridge knows of the listener and be lost, so it is repeated.
    const bool listening = eventually([&] {
        QAccessibleEvent probe(application, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&probe);
        return !reader->heard().empty();
    });
    if (!listening) {
        whyNot = "the bridge sends no events to a reader";
        return nullptr;
    }
    // Throws away probe events that were still on their way, so that the caller's first heard()
    // does not report them.
    reader->heard();
    return reader;
}

// Subscribes to every listed signal, with the bridge's unique bus name as the sender so that other
// applications' events are not recorded. The empty path matches any object.
AtSpiReader::AtSpiReader(QDBusConnection connection) : bus_(std::move(connection))
{
    bridge_ = QDBusConnection(bridgeConnection).baseService().toStdString();
    for (const auto& [interface, members] : signalsHeard)
        for (const char* member : members)
            bus_.connect(QString::fromStdString(bridge_), QString(), QString::fromLatin1(interface),
                         QString::fromLatin1(member), this, SLOT(hear(QDBusMessage)));
}

// Qt keeps a named connection open until it is disconnected by name, so destroying bus_ alone
// would not close it.
AtSpiReader::~AtSpiReader() { QDBusConnection::disconnectFromBus(bus_.name()); }

// Builds the path from the id Qt gives the accessible node. An object without an accessible
// interface gets the path ending in 0.
std::string AtSpiReader::pathOf(QObject& object)
{
    auto* node = QAccessible::queryAccessibleInterface(&object);
    return "/org/a11y/atspi/accessible/" + std::to_string(node ? QAccessible::uniqueId(node) : 0);
}

void AtSpiReader::hear(const QDBusMessage& message)
{
    const auto arguments = message.arguments();
    BusEvent event{message.member().toStdString(), {}, 0, {}, message.path().toStdString()};
    // The arguments are the detail, two integers and a variant; the second integer is skipped.
    // ("focused", 1, 0, variant of 0) gives detail "focused", value 1 and no text. A shorter
    // message keeps just its member and path.
    if (arguments.size() >= 4) {
        event.detail = arguments.at(0).toString().toStdString();
        event.value = arguments.at(1).toInt();
        event.text = textOf(arguments.at(3));
    }
    events_.push_back(std::move(event));
}

std::vector<BusEvent> AtSpiReader::heard()
{
    // The bus keeps the order of one sender's messages to one receiver: once the bridge's ping of
    // this end is answered, every event it sent before has arrived here.
    const auto ping = QDBusMessage::createMethodCall(bus_.baseService(), "/", "org.freedesktop.DBus.Peer", "Ping");
    // The ping goes out on the bridge's own connection, since the ordering holds only for messages
    // from one sender. Its result is not used: without an answer, the events that did arrive are
    // still returned.
    replyOf(QDBusConnection(bridgeConnection), ping);
    // Runs the deliveries to hear() that are still queued for this thread, so they are in the list
    // before it is taken.
    QCoreApplication::processEvents();
    // Leaves an empty list behind, so each event is returned once.
    return std::exchange(events_, {});
}

// The interface is given without its "org.a11y.atspi." prefix. An empty list means the call
// succeeded without values, which differs from nothing.
std::optional<QVariantList> AtSpiReader::ask(const std::string& path, const char* interface, const char* method,
                                             const QVariantList& arguments)
{
    auto call = QDBusMessage::createMethodCall(QString::fromStdString(bridge_), QString::fromStdString(path),
                                               QStringLiteral("org.a11y.atspi.") + QString::fromLatin1(interface),
                                               QString::fromLatin1(method));
    call.setArguments(arguments);
    const auto reply = replyOf(bus_, call);
    if (!reply)
        return std::nullopt;
    return reply->arguments();
}

std::string AtSpiReader::roleName(const std::string& path)
{
    const auto reply = ask(path, "Accessible", "GetRoleName");
    return reply && !reply->isEmpty() ? reply->constFirst().toString().toStdString() : std::string();
}

std::string AtSpiReader::rootPath() { return "/org/a11y/atspi/accessible/root"; }

std::vector<std::string> AtSpiReader::childrenOf(const std::string& path)
{
    std::vector<std::string> children;
    const auto reply = ask(path, "Accessible", "GetChildren");
    if (!reply || reply->isEmpty())
        return children;
    // Each child as (bus name, object path).
    const auto argument = reply->constFirst().value<QDBusArgument>();
    // The argument is read strictly in order, and atEnd() refers to the array only once the
    // structure has been closed. The bus name must be read to reach the path but is then dropped,
    // so later questions about a child go to this process's bridge.
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath object;
        argument.beginStructure();
        argument >> service >> object;
        argument.endStructure();
        children.push_back(object.path().toStdString());
    }
    argument.endArray();
    return children;
}

std::string AtSpiReader::name(const std::string& path) { return textProperty(path, "Name"); }

std::string AtSpiReader::description(const std::string& path) { return textProperty(path, "Description"); }

std::string AtSpiReader::textProperty(const std::string& path, const char* property)
{
    // Properties are read through the standard D-Bus interface, whose name lacks the prefix ask()
    // adds. The value comes back inside a variant, which textOf() opens.
    auto call = QDBusMessage::createMethodCall(QString::fromStdString(bridge_), QString::fromStdString(path),
                                               QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.a11y.atspi.Accessible") << QString::fromLatin1(property);
    const auto reply = replyOf(bus_, call);
    return reply && !reply->arguments().isEmpty() ? textOf(reply->arguments().constFirst()) : std::string();
}

std::optional<std::uint64_t> AtSpiReader::states(const std::string& path)
{
    const auto reply = ask(path, "Accessible", "GetState");
    if (!reply || reply->isEmpty())
        return std::nullopt;
    QList<uint> words;
    reply->constFirst().value<QDBusArgument>() >> words;
    // Both words are needed below, so a shorter reply counts as no answer.
    if (words.size() < 2)
        return std::nullopt;
    // The first word holds bits 0 to 31 and the second bits 32 to 63. Words {4096, 1} give
    // 4294971392: bit 12, which is atSpiFocused, and bit 32.
    return std::uint64_t(words[0]) | (std::uint64_t(words[1]) << 32);
}

}

