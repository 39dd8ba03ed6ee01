#pragma once

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantList>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class QQuickItem;

namespace tovrin::interface::testing {

// One AT-SPI event as it reached a listener on the accessibility bus.
struct BusEvent {
    // The signal's member, "StateChanged", "Focus", "TextChanged"…, and its first argument, the
    // event's detail ("focused", "insert", "accessible-name"…).
    std::string kind;
    std::string detail;
    int value = 0;
    // The text an event carries, where it carries one (an edit's, an announcement's, a name's).
    std::string text;
    // The object it is about.
    std::string path;
    friend bool operator==(const BusEvent&, const BusEvent&) = default;
    friend std::ostream& operator<<(std::ostream& out, const BusEvent& event)
    {
        return out << event.kind << ':' << event.detail << ' ' << event.value << " [" << event.text << "] "
                   << event.path;
    }
};

// A screen reader's end of the accessibility bus, inside the process whose panel it reads: it
// registers for every object, focus and window event with the registry, as a reader does, records
// the events of this process's bridge in the order they arrive, and asks its objects what a reader
// asks, waiting for the reply while the GUI thread runs to give it.
class AtSpiReader final : public QObject {
    Q_OBJECT

public:
    // Nothing where the desktop has no accessibility bus or registry; `whyNot` then says why.
    static std::unique_ptr<AtSpiReader> connect(std::string& whyNot);
    ~AtSpiReader() override;

    // The path under which this process's bridge shows `item` (or a window).
    static std::string pathOf(QObject& object);

    // The events heard since the last call, once the bus has passed on every one sent so far.
    std::vector<BusEvent> heard();

    // The reply of `method` of `interface` ("Text", "Component"…) of the object at `path`, or
    // nothing when it gave none within D-Bus's own time limit.
    std::optional<QVariantList> ask(const std::string& path, const char* interface, const char* method,
                                    const QVariantList& arguments = {});

    // The AT-SPI states of the object at `path`, as a set of bits.
    std::optional<std::uint64_t> states(const std::string& path);

    // What a reader asks of an object it is told of: its role's name ("notification", "entry"…),
    // its name and its description; empty where it gave none.
    std::string roleName(const std::string& path);
    std::string name(const std::string& path);
    std::string description(const std::string& path);
    // The application's own object, and the paths of an object's children in their order.
    static std::string rootPath();
    std::vector<std::string> childrenOf(const std::string& path);

private slots:
    void hear(const QDBusMessage& message);

private:
    explicit AtSpiReader(QDBusConnection connection);
    std::string textProperty(const std::string& path, const char* property);

    QDBusConnection bus_;
    std::string bridge_;
    std::vector<BusEvent> events_;
};

// The AT-SPI state bits a test reads.
inline constexpr int atSpiFocused = 12;
inline constexpr int atSpiShowing = 25;

}
