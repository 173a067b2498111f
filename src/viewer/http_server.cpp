/*
 * Serves the viewer over HTTP/1.1 on the loopback address with Boost.Beast, and checks whether a
 * viewer answers at a port. Listen opens and binds the acceptor. Run polls it, turns each accepted
 * socket into a raw descriptor and hands it to a detached thread running Serve, which parses
 * requests, asks the Viewer for each answer and writes it back through SocketStream. The
 * destructor and the connection threads share connections_ and running_ under mutex_: the
 * destructor shuts down every open socket, then waits until the last thread has counted itself
 * out.
 */
#include "viewer/http_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <thread>

#include "viewer/viewer.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// How long a connection may stay silent before it is closed.
constexpr int kIdleMilliseconds = 30000;

// A connected socket as Beast's synchronous streams want it, every wait bounded: a client that
// stops talking frees its thread after the time limit (Asio's own sockets would wait for ever).
class SocketStream {
  public:
    SocketStream(int fd, int timeout_ms) : fd_(fd), timeout_ms_(timeout_ms) {}

    // Only the first buffer of the sequence is filled. A short count is allowed for read_some, and
    // Beast's read loop calls again for the rest.
    template <typename MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers, beast::error_code& error) {
        const asio::mutable_buffer buffer = *asio::buffer_sequence_begin(buffers);
        if (!Wait(POLLIN, error)) return 0;
        const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
        // recv returning 0 means the peer closed. Done turns that into eof, which http::read
        // reports as end of stream.
        return Done(got, error, /*reading=*/true);
    }
    // The throwing overloads, which Beast's synchronous stream concepts also require.
    template <typename MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers) {
        beast::error_code error;
        const std::size_t got = read_some(buffers, error);
        if (error) throw beast::system_error(error);
        return got;
    }
    template <typename ConstBuffers>
    std::size_t write_some(const ConstBuffers& buffers, beast::error_code& error) {
        const asio::const_buffer buffer = *asio::buffer_sequence_begin(buffers);
        if (!Wait(POLLOUT, error)) return 0;
        // With MSG_NOSIGNAL, a peer that has gone makes send fail with EPIPE instead of raising
        // SIGPIPE, which would end the whole process.
        const ssize_t sent = ::send(fd_, buffer.data(), buffer.size(), MSG_NOSIGNAL);
        return Done(sent, error, /*reading=*/false);
    }
    template <typename ConstBuffers>
    std::size_t write_some(const ConstBuffers& buffers) {
        beast::error_code error;
        const std::size_t sent = write_some(buffers, error);
        if (error) throw beast::system_error(error);
        return sent;
    }

  private:
    bool Wait(short events, beast::error_code& error) {
        pollfd waiting{.fd = fd_, .events = events, .revents = 0};
        int ready = 0;
        // A signal that interrupts poll starts the wait again with the full time limit.
        do {
            ready = ::poll(&waiting, 1, timeout_ms_);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) error = asio::error::timed_out;
        if (ready < 0) error = beast::error_code(errno, boost::system::system_category());
        return ready > 0;
    }
    // Turns a recv or send count into bytes or an error. Positive counts pass through, and 0 from
    // recv is end of stream. A negative count takes errno, and 0 from send, which is not a close,
    // is reported as EPIPE.
    static std::size_t Done(ssize_t count, beast::error_code& error, bool reading) {
        if (count > 0) return static_cast<std::size_t>(count);
        if (count == 0 && reading) {
            error = asio::error::eof;
        } else {
            error = beast::error_code(count < 0 ? errno : EPIPE, boost::system::system_category());
        }
        return 0;
    }

    int fd_;
    int timeout_ms_;
};

}  // namespace

struct ViewerServer::Listener {
    asio::io_context io;
    tcp::acceptor acceptor{io};
};

Result<std::unique_ptr<ViewerServer>> ViewerServer::Listen(Viewer& viewer, std::uint16_t port) {
    auto listener = std::make_unique<Listener>();
    beast::error_code error;
    // Loopback only: the viewer is for the user at this machine.
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    listener->acceptor.open(endpoint.protocol(), error);
    if (!error) listener->acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) listener->acceptor.bind(endpoint, error);
    if (!error) listener->acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        return Status(kViewerCannotListen, "cannot listen on 127.0.0.1:" + std::to_string(port) +
                                               ": " + error.message());
    }
    const std::uint16_t bound = listener->acceptor.local_endpoint().port();
    return std::unique_ptr<ViewerServer>(new ViewerServer(viewer, std::move(listener), bound));
}

ViewerServer::ViewerServer(Viewer& viewer, std::unique_ptr<Listener> listener, std::uint16_t port)
    : viewer_(viewer), listener_(std::move(listener)), port_(port) {}

// Shutting a socket down, rather than closing it, wakes the thread's pending poll or recv while
// the descriptor stays valid. Each thread then closes its own socket, and the wait ends when
// running_ reaches 0.
ViewerServer::~ViewerServer() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (const int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    finished_.wait(lock, [this] { return running_ == 0; });
}

void ViewerServer::Run(const std::function<bool()>& stop) {
    const int listening = listener_->acceptor.native_handle();
    while (!stop || !stop()) {
        pollfd waiting{.fd = listening, .events = POLLIN, .revents = 0};
        // The 200 ms limit lets stop be asked about five times a second even when no client
        // connects. A failed poll also just loops.
        if (::poll(&waiting, 1, 200) <= 0) continue;
        beast::error_code error;
        tcp::socket socket(listener_->io);
        listener_->acceptor.accept(socket, error);
        if (error) continue;
        // After release this code owns the descriptor, so the tcp::socket leaving scope does not
        // close it; the thread closes it instead.
        const int fd = socket.release(error);
        if (error) continue;
        {
            // The socket is registered before its thread starts, so a destructor that runs
            // meanwhile already waits for it and can shut it down.
            const std::lock_guard<std::mutex> lock(mutex_);
            connections_.insert(fd);
            ++running_;
        }
        std::thread([this, fd] {
            Serve(fd);
            // The erase and the close both happen under the lock, so the destructor never shuts
            // down a descriptor number that was closed and then reused.
            const std::lock_guard<std::mutex> lock(mutex_);
            connections_.erase(fd);
            ::close(fd);
            if (--running_ == 0) finished_.notify_all();
        }).detach();
    }
}

void ViewerServer::Serve(int fd) {
    SocketStream stream(fd, kIdleMilliseconds);
    beast::error_code error;
    beast::flat_buffer buffer;
    while (true) {
        // Each request gets a fresh parser, since a parser takes one message. buffer outlives the
        // loop because it may already hold the start of a pipelined next request.
        http::request_parser<http::empty_body> parser;
        // Headers over 16 KiB fail the read and end the connection. With empty_body, a request
        // that carries a body also fails.
        parser.header_limit(16 * 1024);
        http::read(stream, buffer, parser, error);
        if (error) return;
        const http::request<http::empty_body>& request = parser.get();
        const auto method = request.method_string();
        const auto target = request.target();
        ViewerResponse answer = viewer_.Handle(std::string_view(method.data(), method.size()),
                                               std::string_view(target.data(), target.size()));
        // For HEAD, Content-Length is set from the body before the body is left out, so it still
        // gives the size a GET would receive. write_header then sends the header alone.
        const bool head = request.method() == http::verb::head;
        http::response<http::string_body> response{static_cast<http::status>(answer.status),
                                                   request.version()};
        response.set(http::field::server, "kestrune");
        response.set(http::field::content_type, answer.content_type);
        for (const auto& [name, value] : answer.headers) response.set(name, value);
        response.keep_alive(request.keep_alive());
        response.content_length(answer.body.size());
        if (!head) response.body() = std::move(answer.body);
        http::response_serializer<http::string_body> serializer(response);
        if (head) {
            http::write_header(stream, serializer, error);
        } else {
            http::write(stream, serializer, error);
        }
        // The connection ends on a write error, or when the request did not ask for it to be kept
        // alive.
        if (error || !response.keep_alive()) return;
    }
}

// Sends GET /SECRET/ over HTTP/1.1 with Connection: close and reads the whole response. The result
// is true only for status 200. The timeout bounds each wait on the socket separately; it bounds
// neither the whole exchange nor the connect.
bool ViewerAnswers(std::uint16_t port, const std::string& secret,
                   std::chrono::milliseconds timeout) {
    asio::io_context io;
    tcp::socket socket(io);
    beast::error_code error;
    socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), error);
    if (error) return false;
    SocketStream stream(socket.native_handle(), static_cast<int>(timeout.count()));
    http::request<http::empty_body> request{http::verb::get, "/" + secret + "/", 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    request.keep_alive(false);
    http::write(stream, request, error);
    if (error) return false;
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response, error);
    return !error && response.result() == http::status::ok;
}
