#include "app/interface/accessibility/AtSpiTextQueries.h"

#include "app/interface/accessibility/DeclaredSignatures.h"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QRect>

#include <algorithm>
#include <optional>

namespace tovrin::interface {

namespace {

// A run of text as AT-SPI gives it: its offsets, its text and data that the panel has none of.
struct TextRange {
    int start = 0;
    int end = 0;
    QString text;
};

QDBusArgument& operator<<(QDBusArgument& out, const TextRange& range)
{
    out.beginStructure();
    out << range.start << range.end << range.text << QDBusVariant(QString());
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, TextRange& range)
{
    QDBusVariant data;
    in.beginStructure();
    in >> range.start >> range.end >> range.text >> data;
    in.endStructure();
    return in;
}

}

}

Q_DECLARE_METATYPE(tovrin::interface::TextRange)

namespace tovrin::interface {

namespace {

// Where Qt's bridge keeps its connection to the accessibility bus and its objects on it.
const QString bridgeConnection = QStringLiteral("a11y");
const QString objectsPath = QStringLiteral("/org/a11y/atspi/accessible");
const QString objectPathPrefix = objectsPath + QLatin1Char('/');
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");

// AT-SPI's coordinates relative to the object's window; the others are the screen's.
constexpr uint windowCoordinates = 1;

QAccessibleInterface* objectAt(const QString& path)
{
    if (!path.startsWith(objectPathPrefix))
        return nullptr;
    bool number = false;
    const auto id = path.mid(objectPathPrefix.size()).toUInt(&number);
    return number ? QAccessible::accessibleInterface(id) : nullptr;
}

// The top-left corner of the window that holds `node`, on the screen.
QPoint windowOrigin(QAccessibleInterface& node)
{
    for (auto* above = &node; above; above = above->parent())
        if (above->role() == QAccessible::Window)
            return above->rect().topLeft();
    return {};
}

// The characters from `start` to `end` (-1: to the end), the end's own place included as the
// bridge has it, clamped to the text: what is asked past the text holds nothing.
QRect rangeExtents(QAccessibleInterface& node, QAccessibleTextInterface& text, int start, int end, uint coordinates)
{
    const auto count = text.characterCount();
    if (end == -1)
        end = count;
    QRect extents;
    for (int offset = std::max(start, 0), last = std::min(end, count); offset <= last && start < end; ++offset)
        extents |= text.characterRect(offset);
    if (coordinates == windowCoordinates && !extents.isNull())
        extents.translate(-windowOrigin(node));
    return extents;
}

// The runs of characters that lie in `box`, each as long as the characters in it follow on.
QList<TextRange> rangesIn(QAccessibleInterface& node, QAccessibleTextInterface& text, QRect box, uint coordinates)
{
    if (coordinates == windowCoordinates)
        box.translate(windowOrigin(node));
    QList<TextRange> ranges;
    const auto count = text.characterCount();
    for (int offset = 0; offset < count; ++offset) {
        if (!box.intersects(text.characterRect(offset)))
            continue;
        if (ranges.isEmpty() || ranges.back().end != offset)
            ranges.append({offset, offset, {}});
        ranges.back().end = offset + 1;
    }
    for (auto& range : ranges)
        range.text = text.text(range.start, range.end);
    return ranges;
}

// Stands at the bridge's place on the bus; refuses a call whose arguments are not those its
// method declares, answers the queries above, hands on the rest.
class TextQueries final : public QDBusVirtualObject {
public:
    // Lives as long as the bridge it stands for.
    explicit TextQueries(QDBusVirtualObject& bridge) : QDBusVirtualObject(&bridge), bridge_(bridge) {}

    QString introspect(const QString& path) const override { return bridge_.introspect(path); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (!takesItsArguments(message))
            return connection.send(message.createErrorReply(
                QDBusError::InvalidArgs, QStringLiteral("%1 takes (%2)").arg(message.member(), *declared(message))));
        if (message.interface() == textInterface && answered(message, connection))
            return true;
        return bridge_.handleMessage(message, connection);
    }

private:
    std::optional<QString> declared(const QDBusMessage& message)
    {
        return signatures_.of(message.interface(), message.member(), [&] { return bridge_.introspect(message.path()); });
    }

    // The bridge reads a call's arguments unchecked: one that lacks them would read past its end.
    bool takesItsArguments(const QDBusMessage& message)
    {
        if (message.type() != QDBusMessage::MethodCallMessage || !message.path().startsWith(objectPathPrefix))
            return true;
        const auto signature = declared(message);
        return !signature || *signature == message.signature();
    }

    static bool answered(const QDBusMessage& message, const QDBusConnection& connection)
    {
        auto* node = objectAt(message.path());
        auto* text = node ? node->textInterface() : nullptr;
        const auto arguments = message.arguments();
        if (message.member() == QLatin1String("GetRangeExtents") && arguments.size() == 3) {
            if (!text)
                return connection.send(message.createReply(QVariantList{0, 0, 0, 0}));
            const auto extents = rangeExtents(*node, *text, arguments[0].toInt(), arguments[1].toInt(), arguments[2].toUInt());
            return connection.send(
                message.createReply(QVariantList{extents.x(), extents.y(), extents.width(), extents.height()}));
        }
        if (message.member() == QLatin1String("GetBoundedRanges") && arguments.size() == 7) {
            const QRect box(arguments[0].toInt(), arguments[1].toInt(), arguments[2].toInt(), arguments[3].toInt());
            const auto ranges = text ? rangesIn(*node, *text, box, arguments[4].toUInt()) : QList<TextRange>();
            return connection.send(message.createReply(QVariant::fromValue(ranges)));
        }
        return false;
    }

    QDBusVirtualObject& bridge_;
    DeclaredSignatures signatures_;
};

}

bool answerTextQueriesBeforeTheBridge()
{
    auto bus = QDBusConnection(bridgeConnection);
    auto* bridge = qobject_cast<QDBusVirtualObject*>(bus.objectRegisteredAt(objectsPath));
    if (!bridge)
        return false;
    if (dynamic_cast<TextQueries*>(bridge))
        return true;
    qDBusRegisterMetaType<TextRange>();
    qDBusRegisterMetaType<QList<TextRange>>();
    bus.unregisterObject(objectsPath, QDBusConnection::UnregisterTree);
    auto* queries = new TextQueries(*bridge);
    if (bus.registerVirtualObject(objectsPath, queries, QDBusConnection::SubPath))
        return true;
    delete queries;
    bus.registerVirtualObject(objectsPath, bridge, QDBusConnection::SubPath);
    return false;
}


}
