/*
 * Reads a browser's http and ws addresses and runs a WebSocket to it on its own io_context, driven
 * only from the calling thread. Open runs resolve, connect and handshake as nested asynchronous
 * steps under one deadline; Send writes a message synchronously; Read keeps at most one
 * asynchronous read pending and runs the context in short steps until a message, the deadline,
 * cancellation or a failure. The first failure of a read or write is kept in the Connection's
 * `broken`, and from then on every Send and Read gives up at once.
 */
#include "platform/automation/browser_socket.h"

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <string_view>
#include <utility>

#include "base/host_port.h"
#include "platform/automation/browser_failures.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Chromium escapes every non-ASCII character as \uXXXX, so a large page doubles in size on the
// wire; the library's default of 16 MiB fails on real pages.
constexpr std::uint64_t kMessageLimit = std::uint64_t{1} << 30;

// How often a wait for the browser looks whether the run is being stopped.
constexpr std::chrono::milliseconds kCancelCheckInterval{100};

}  // namespace

Result<BrowserEndpoint> ParseBrowserEndpoint(const std::string& url) {
    constexpr std::string_view kScheme = "http://";
    const Status invalid(kBrowserUnreachable, "The browser address \"" + url +
                                                  "\" is not of the form http://HOST:PORT.");
    if (!url.starts_with(kScheme)) return invalid;
    const std::optional<HostPort> address = SplitHostPort(AuthorityOf(url));
    if (!address) return invalid;
    // A missing port becomes "80", the default of http.
    return BrowserEndpoint{address->host, address->port.empty() ? "80" : address->port};
}

std::optional<WebSocketAddress> ParseWebSocketUrl(const std::string& url) {
    constexpr std::string_view kScheme = "ws://";
    if (!url.starts_with(kScheme)) return std::nullopt;
    const std::string_view rest = std::string_view(url).substr(kScheme.size());
    const std::size_t slash = rest.find('/');
    const std::optional<HostPort> address = SplitHostPort(rest.substr(0, slash));
    if (!address || address->port.empty()) return std::nullopt;
    return WebSocketAddress{
        address->host, address->port,
        slash == std::string_view::npos ? "/" : std::string(rest.substr(slash))};
}

// The WebSocket and the one read that may be under way on it.
struct BrowserSocket::Connection {
    // `reading` stays true while an async_read is pending, so that Read never starts a second one;
    // `message` holds a finished message until Read takes it; `broken` is the first error and is
    // never cleared.
    asio::io_context io;
    websocket::stream<beast::tcp_stream> socket{io};
    beast::flat_buffer buffer;
    bool reading = false;
    std::optional<std::string> message;
    beast::error_code broken;

    // Closing the socket aborts a pending read whose handler refers to this object, so the context
    // runs up to 500 ms more, after a restart in case it had stopped.
    ~Connection() {
        beast::error_code ignored;
        beast::get_lowest_layer(socket).socket().close(ignored);
        // Let the aborted read finish while this object still exists.
        io.restart();
        io.run_for(std::chrono::milliseconds(500));
    }
};

Result<std::unique_ptr<BrowserSocket>> BrowserSocket::Open(const WebSocketAddress& address,
                                                           std::chrono::milliseconds timeout) {
    auto connection = std::make_unique<Connection>();
    beast::error_code failure;
    bool connected = false;
    bool open = false;
    tcp::resolver resolver(connection->io);
    auto& lowest = beast::get_lowest_layer(connection->socket);
    // Every handler captures locals of Open by reference; they run only within the run_for below,
    // and on failure the resolver is cancelled and the connection destroyed before those locals
    // go.
    resolver.async_resolve(
        address.host, address.port,
        [&](const beast::error_code& resolve_error, const tcp::resolver::results_type& results) {
            if (resolve_error) {
                failure = resolve_error;
                return;
            }
            // The stream's deadline covers the TCP connect only; it is cleared once connected, and
            // the handshake has its own.
            lowest.expires_after(timeout);
            lowest.async_connect(results,
                                 [&](const beast::error_code& error, const tcp::endpoint&) {
                                     if (error) {
                                         failure = error;
                                         return;
                                     }
                                     // Marks that something accepted the connection, which makes a
                                     // later failure kBrowserNoDevTools instead of
                                     // kBrowserUnreachable.
                                     connected = true;
                                     // A call longer than a frame goes out in several writes;
                                     // with Nagle's rule the last waits for the browser's
                                     // delayed acknowledgement, some 40 ms a call.
                                     beast::error_code ignored;
                                     lowest.socket().set_option(tcp::no_delay(true), ignored);
                                     // The WebSocket keeps its own time from here on.
                                     lowest.expires_never();
                                     websocket::stream_base::timeout timeouts{};
                                     timeouts.handshake_timeout = timeout;
                                     // No idle timeout or pings: a browser may say nothing for
                                     // long, and Read keeps its own deadlines.
                                     timeouts.idle_timeout = websocket::stream_base::none();
                                     timeouts.keep_alive_pings = false;
                                     connection->socket.set_option(timeouts);
                                     connection->socket.read_message_max(kMessageLimit);
                                     // No Origin header: a browser refuses foreign origins.
                                     connection->socket.async_handshake(
                                         JoinHostPort({address.host, address.port}), address.path,
                                         [&](const beast::error_code& handshake_error) {
                                             failure = handshake_error;
                                             open = !handshake_error;
                                         });
                                 });
        });
    // One second beyond `timeout` leaves room for the connect and handshake timeouts to fire and
    // leave their error in `failure`; when the run ends first with no error, the reason given is a
    // timed-out message.
    connection->io.run_for(timeout + std::chrono::seconds(1));
    if (!open) {
        const std::string reason =
            failure ? failure.message()
                    : asio::error::make_error_code(asio::error::timed_out).message();
        // The steps still under way end here, while what they write to still exists.
        resolver.cancel();
        connection.reset();
        return Status(connected ? kBrowserNoDevTools : kBrowserUnreachable, reason);
    }
    // Every later write goes out as a text frame.
    connection->socket.text(true);
    return std::unique_ptr<BrowserSocket>(new BrowserSocket(std::move(connection)));
}

BrowserSocket::BrowserSocket(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

BrowserSocket::~BrowserSocket() = default;

bool BrowserSocket::Send(const std::string& text) {
    // After the first failure no write is tried; the error is kept for broken_reason.
    if (connection_->broken) return false;
    beast::error_code write_error;
    connection_->socket.write(asio::buffer(text), write_error);
    if (write_error) connection_->broken = write_error;
    return !write_error;
}

std::optional<std::string> BrowserSocket::Read(Clock::time_point deadline,
                                               const std::function<bool()>& cancelled) {
    Connection& c = *connection_;
    while (!c.broken) {
        // A message that came after an earlier call's deadline is returned first, before anything
        // more is read.
        if (c.message) {
            std::optional<std::string> taken = std::move(c.message);
            c.message.reset();
            return taken;
        }
        // A read started by a call that ran out of time stays pending; its message is kept for a
        // later call.
        if (!c.reading) {
            c.reading = true;
            c.socket.async_read(c.buffer, [&c](const beast::error_code& error, std::size_t) {
                c.reading = false;
                if (error) {
                    c.broken = error;
                    return;
                }
                // The whole message is copied out and the buffer emptied, so that the next read
                // starts clean.
                c.message = beast::buffers_to_string(c.buffer.data());
                c.buffer.consume(c.buffer.size());
            });
        }
        const auto now = Clock::now();
        // Checked after the read is started, so that a call with its deadline already past still
        // leaves a read pending.
        if (now >= deadline || (cancelled && cancelled())) return std::nullopt;
        // The context stops once it has no work left, as after a read finished, and must be
        // restarted before it runs again.
        if (c.io.stopped()) c.io.restart();
        // In short steps, to look at `cancelled` between them.
        c.io.run_one_for(std::min<Clock::duration>(deadline - now, kCancelCheckInterval));
    }
    return std::nullopt;
}

bool BrowserSocket::broken() const { return static_cast<bool>(connection_->broken); }

std::string BrowserSocket::broken_reason() const {
    // An empty reason while the connection is not broken.
    return connection_->broken ? connection_->broken.message() : std::string();
}
