/*
 * Runs an HTTP server on the loopback address. The constructor binds a system-chosen port and
 * starts an accept thread, which gives each connection its own thread. That thread reads the
 * request head, records it, looks up the response registered for the exact target and answers in
 * the response's Behaviour. Every wait goes through WaitFor, which polls in short slices so each
 * thread notices `stopping_` and the destructor can join them all. Connection counts flow into one
 * or two ConnectionGauge objects. Two small classes reserve ports that either refuse connections
 * or never answer them.
 */
#include "testsupport/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// How often a waiting thread looks whether the server is stopping.
constexpr int kPollMilliseconds = 20;
// Caps a request head: a client that sends this much without a blank line stops the read loop, and
// its request is then recorded without a method.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;

[[noreturn]] void Fail(const char* what) {
    std::perror(what);
    std::abort();
}

// A socket bound to 127.0.0.1 on a port the system picks.
int BoundLoopbackSocket(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) Fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for any free port, and getsockname then reads back the one it chose.
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Fail("bind");
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Fail("getsockname");
    }
    port = ntohs(address.sin_port);
    return fd;
}

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            // Other codes still get a well-formed status line with this generic phrase.
            return "Status";
    }
}

std::string StatusLine(int status) {
    return "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
}

std::string LowerAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    const std::size_t end = text.find_last_not_of(" \t");
    // For " text/html\t" this keeps "text/html"; an all-blank value becomes empty.
    return std::string(text.substr(begin, end - begin + 1));
}

// Fills method, target and headers from the request head, up to its blank line.
void ParseHead(LoopbackHttpServer::Request& request) {
    std::string_view rest(request.head);
    const std::size_t line_end = rest.find("\r\n");
    const std::string_view request_line = rest.substr(0, line_end);
    const std::size_t first_space = request_line.find(' ');
    const std::size_t second_space = request_line.find(' ', first_space + 1);
    // A request line with fewer than two spaces leaves the method empty, which later ends the
    // connection without an answer.
    if (first_space == std::string_view::npos || second_space == std::string_view::npos) return;
    request.method = std::string(request_line.substr(0, first_space));
    request.target =
        std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    // Skips the request line and its CR LF. The head was cut to end in one CR LF, so the last
    // header line also ends in CR LF.
    rest.remove_prefix(line_end == std::string_view::npos ? rest.size() : line_end + 2);
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        const std::size_t colon = line.find(':');
        // Lines without a colon are ignored, and a repeated header name keeps its last value.
        if (colon != std::string_view::npos) {
            request.headers[LowerAscii(std::string(line.substr(0, colon)))] =
                Trim(line.substr(colon + 1));
        }
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
    listen_fd_ = BoundLoopbackSocket(port_);
    // Listening starts before the acceptor runs, so a client may connect as soon as the
    // constructor returns.
    if (::listen(listen_fd_, 64) != 0) Fail("listen");
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // Setting the flag makes every WaitFor return false within one poll slice, which ends the
    // acceptor and each connection thread.
    stopping_ = true;
    acceptor_.join();
    // The acceptor has ended, so no thread is added any more.
    for (std::thread& connection : connections_) connection.join();
    ::close(listen_fd_);
}

std::string LoopbackHttpServer::Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

void LoopbackHttpServer::Serve(const std::string& target, Response response) {
    const std::lock_guard lock(mutex_);
    // A later Serve for the same target replaces the earlier response.
    responses_[target] = std::move(response);
}

void LoopbackHttpServer::Redirect(const std::string& target, const std::string& location,
                                  int status) {
    // The body "moved" goes out as a kComplete response with its Content-Length.
    Serve(target,
          Response{.status = status, .body = "moved", .headers = "Location: " + location + "\r\n"});
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::Requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LoopbackHttpServer::RequestCount() const {
    const std::lock_guard lock(mutex_);
    return requests_.size();
}

void ConnectionGauge::Open() {
    const std::lock_guard lock(mutex_);
    // Example: open, open, close, open gives open counts 1, 2, 1, 2 and a peak of 2.
    peak_ = std::max(peak_, ++open_);
}

void ConnectionGauge::Close() {
    const std::lock_guard lock(mutex_);
    --open_;
}

int ConnectionGauge::Peak() const {
    const std::lock_guard lock(mutex_);
    return peak_;
}

void LoopbackHttpServer::AcceptLoop() {
    while (WaitFor(listen_fd_, POLLIN)) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is skipped and the loop polls again.
        if (fd < 0) continue;
        const std::lock_guard lock(mutex_);
        // The count is opened here, before the thread exists, so a thread never closes a count
        // that was not yet opened.
        own_gauge_.Open();
        if (shared_gauge_ != nullptr) shared_gauge_->Open();
        connections_.emplace_back([this, fd] {
            // `counted` lets release run only once. kTrickle may call it before its last byte, and
            // it is called again after the close without counting twice.
            bool counted = true;
            const auto release = [this, &counted] {
                if (!counted) return;
                counted = false;
                own_gauge_.Close();
                if (shared_gauge_ != nullptr) shared_gauge_->Close();
            };
            ServeConnection(fd, release);
            ::close(fd);
            // Releasing after the close keeps the connection counted until the server has hung up.
            release();
        });
    }
}

bool LoopbackHttpServer::WaitFor(int fd, short events) const {
    while (!stopping_) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, kPollMilliseconds);
        // Any readiness, including error or hang-up flags, returns true; the caller's recv or send
        // then sees the failure.
        if (ready > 0) return true;
        // EINTR retries; any other poll error gives up as a stop would.
        if (ready < 0 && errno != EINTR) return false;
    }
    return false;
}

bool LoopbackHttpServer::SendAll(int fd, std::string_view bytes) const {
    while (!bytes.empty()) {
        if (!WaitFor(fd, POLLOUT)) return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an error rather than SIGPIPE, and
        // MSG_DONTWAIT keeps the send from blocking past the poll.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (sent <= 0) return false;
        // A partial send leaves the rest for the next round.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void LoopbackHttpServer::WaitForClientToLeave(int fd) const {
    char buffer[4096];
    while (WaitFor(fd, POLLIN)) {
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // A zero-byte read means the client closed; anything else it sends is discarded.
        if (received == 0 || (received < 0 && errno != EINTR && errno != EAGAIN)) return;
    }
}

void LoopbackHttpServer::ServeConnection(int fd, const std::function<void()>& release) {
    Request request;
    char buffer[4096];
    // Reads until the blank line ending the head arrives, the cap is reached, the peer closes, or
    // the first byte is not an upper-case letter.
    while (request.head.find("\r\n\r\n") == std::string::npos &&
           request.head.size() < kMaxHeadBytes) {
        // On a stop the request is not recorded at all.
        if (!WaitFor(fd, POLLIN)) return;
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (received < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (received <= 0) break;
        request.head.append(buffer, static_cast<std::size_t>(received));
        // A TLS handshake or other non-HTTP talk: record what came and hang up.
        if (!std::isupper(static_cast<unsigned char>(request.head.front()))) break;
    }
    const std::size_t head_end = request.head.find("\r\n\r\n");
    if (head_end != std::string::npos) {
        // Keeps the last header line's CR LF but drops the blank line and any body bytes that came
        // along with the head.
        request.head.resize(head_end + 2);
        ParseHead(request);
    }

    // Stays 404 when no Serve matched the target.
    Response response{.status = 404, .body = "not found"};
    {
        const std::lock_guard lock(mutex_);
        requests_.push_back(request);
        // Non-HTTP connections are recorded, then closed without any response.
        if (request.method.empty()) return;
        const auto found = responses_.find(request.target);
        // The response is copied so that it can be used after the lock is released.
        if (found != responses_.end()) response = found->second;
    }

    if (response.delay.count() > 0) {
        pollfd entry{fd, POLLIN, 0};
        // Sleeps for the delay, but wakes when the client hangs up.
        if (::poll(&entry, 1, static_cast<int>(response.delay.count())) > 0 &&
            ::recv(fd, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT) == 0) {
            return;
        }
    }
    const std::string status_line = StatusLine(response.status);
    const std::string length = "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    // Every behaviour tells the client that the connection closes after this response.
    const std::string common = response.headers + "Connection: close\r\n";
    switch (response.behaviour) {
        case Behaviour::kComplete:
            SendAll(fd, status_line + (response.announce_length ? length : "") + common + "\r\n" +
                            response.body);
            return;
        case Behaviour::kStallBody:
        case Behaviour::kCutShort: {
            // Example: a 10-byte body is announced as 1010 bytes, so the client waits for 1000
            // bytes that never come.
            const std::string announced =
                "Content-Length: " + std::to_string(response.body.size() + 1000) + "\r\n";
            if (SendAll(fd, status_line + announced + common + "\r\n" + response.body) &&
                response.behaviour == Behaviour::kStallBody) {
                WaitForClientToLeave(fd);
            }
            return;
        }
        case Behaviour::kSilent:
            // Reads and discards whatever the client sends, never answering.
            WaitForClientToLeave(fd);
            return;
        case Behaviour::kTrickle:
            if (!SendAll(fd, status_line + length + common + "\r\n")) return;
            for (std::size_t i = 0; i < response.body.size(); ++i) {
                // Releasing just before the final byte means the gauges have dropped this
                // connection by the time the client can react to that byte.
                if (i + 1 == response.body.size()) release();
                if (!SendAll(fd, std::string_view(&response.body[i], 1))) return;
                pollfd entry{fd, POLLIN, 0};
                // Sleeps for the interval, but wakes when the client hangs up.
                if (::poll(&entry, 1, static_cast<int>(response.trickle_interval.count())) > 0) {
                    return;
                }
                // Checked after each byte, since these sleeps do not go through WaitFor.
                if (stopping_) return;
            }
            return;
        case Behaviour::kEndless: {
            // No Content-Length is sent, so the body has no announced end.
            if (!SendAll(fd, status_line + common + "\r\n")) return;
            const std::string block =
                response.body.empty() ? std::string(65536, 'x') : response.body;
            // Ends only when a send fails: the client left or the server stops.
            while (SendAll(fd, block)) {
            }
            return;
        }
    }
}

// Binding without listening reserves the port, and the system rejects connection attempts to it.
RefusingLoopbackPort::RefusingLoopbackPort() : fd_(BoundLoopbackSocket(port_)) {}

RefusingLoopbackPort::~RefusingLoopbackPort() { ::close(fd_); }

UnansweringLoopbackPort::UnansweringLoopbackPort() : listen_fd_(BoundLoopbackSocket(port_)) {
    // With a backlog of 0 the queue holds one connection; once it does, the system drops every
    // further connection request unanswered.
    if (::listen(listen_fd_, 0) != 0) Fail("listen");
    // This connection takes the single slot in the queue.
    filler_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (filler_fd_ < 0) Fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    if (::connect(filler_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        Fail("connect");
    }
    pollfd entry{filler_fd_, POLLOUT, 0};
    // Waits up to five seconds for the connection to complete, so the queue is full before the
    // constructor returns.
    if (::poll(&entry, 1, 5000) != 1) Fail("poll");
}

UnansweringLoopbackPort::~UnansweringLoopbackPort() {
    ::close(filler_fd_);
    ::close(listen_fd_);
}
