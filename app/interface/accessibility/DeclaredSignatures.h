#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace tovrin::interface {

// The D-Bus signature of the arguments that each method of an object's interfaces takes, as the
// object's introspection declares them: "u" for a method of one unsigned argument.
class DeclaredSignatures {
public:
    // What `member` of `interface` takes; nothing for a method the introspection does not
    // declare. `introspect` is asked for it only where the method was never asked about.
    std::optional<QString> of(const QString& interface, const QString& member, const std::function<QString()>& introspect);

private:
    QHash<QString, std::optional<QString>> known_;
};

}
