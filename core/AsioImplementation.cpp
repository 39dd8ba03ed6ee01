// Asio is built with separate compilation: its implementation is compiled here once.
#include <boost/asio/impl/src.hpp>
