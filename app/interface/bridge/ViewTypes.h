#pragma once

namespace tovrin::interface {

// Makes the interface's C++ types and QML singletons known to QML as `import Tovrin 1.0`. Call
// once, before the first engine loads a view.
void registerViewTypes();

}
