# Every dependency is a Debian package (scripts/install-deps); nothing is downloaded at build time.
find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED CONFIG)
find_package(boost_url 1.81 REQUIRED CONFIG)
find_package(nlohmann_json 3.11 REQUIRED CONFIG)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(AVAHI_CLIENT REQUIRED IMPORTED_TARGET avahi-client)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
# The XEmbed tray's colours, which Qt does not read.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
# The end of Xlib's broken-connection handling, which Qt's X11 platform leaves to exit().
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
# pkg-config's -pthread would make these targets' sources disagree with the shared precompiled
# header; Threads::Threads already links the thread library.
foreach(glib_target PkgConfig::LIBSECRET PkgConfig::GIO)
  get_target_property(glib_options ${glib_target} INTERFACE_COMPILE_OPTIONS)
  list(REMOVE_ITEM glib_options -pthread)
  set_target_properties(${glib_target} PROPERTIES INTERFACE_COMPILE_OPTIONS "${glib_options}")
endforeach()

# Asio is compiled once (core/AsioImplementation.cpp) instead of in every translation unit.
add_library(tovrin_asio INTERFACE)
target_link_libraries(tovrin_asio INTERFACE Boost::headers Threads::Threads)
target_compile_definitions(tovrin_asio INTERFACE
  BOOST_ASIO_SEPARATE_COMPILATION
  BOOST_ASIO_NO_DEPRECATED
  BOOST_ASIO_DISABLE_BOOST_COROUTINE)

# The photo ledger.
find_package(SQLite3 REQUIRED)

# Unicode case mapping, independent of the locales a machine has installed.
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)

# The interface and the update window; nothing below app/ uses Qt.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets DBus Qml Quick ShaderTools Test)

if(TOVRIN_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
