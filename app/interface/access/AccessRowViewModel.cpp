/*
 * Builds the row's rules and turns their change callback into the Qt signal.
 */
#include "app/interface/access/AccessRowViewModel.h"

#include <utility>

namespace tovrin::interface {

AccessRowViewModel::AccessRowViewModel(AccessRow row, Timers& timers, UrlOpener& opener)
    : model_(std::move(row), timers, opener, [this] { Q_EMIT changed(); })
{
}

}
