#pragma once

#include <QString>

namespace tovrin::interface {

// The picker's caption of an account name: its first whitespace-separated piece, or the whole
// text when it has none (a name of only spaces stays as it is).
QString firstName(const QString& name);

// The letter on an account's gradient disc: the first user-perceived character of the trimmed
// name, upper-cased; empty for a blank name.
QString accountInitial(const QString& name);

}
