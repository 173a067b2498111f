// The one compiled copy of Boost.Asio's and Boost.Beast's implementation (see CMakeLists.txt).
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
