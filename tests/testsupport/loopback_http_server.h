#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for download tests. It listens on a free port from its
// construction to its destruction, serves each connection on a thread of its own, answers one
// request per connection and closes it, and records every request it receives. Besides ordinary
// responses it can misbehave the ways real servers do: stall, trickle, or send without end. For
// tests only: it trusts its clients and serves nothing from disk.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_client.h"

// Counts connections open at once (accepted and not yet closed by the server), over one server or
// several that share it.
class ConnectionGauge {
  public:
    void Open();
    void Close();
    // The most connections that were open at once so far.
    int Peak() const;

  private:
    mutable std::mutex mutex_;
    int open_ = 0;
    int peak_ = 0;
};

class LoopbackHttpServer {
  public:
    enum class Behaviour {
        kComplete,   // the status line, headers and the whole body, then the connection closes
        kStallBody,  // headers announcing more than the body, the body, then silence
        kCutShort,   // headers announcing more than the body, the body, then the connection closes
        kSilent,     // reads the request and never answers
        kTrickle,    // the body one byte per `trickle_interval`
        kEndless,    // headers without a length, then the body repeated until the client leaves
    };

    struct Response {
        int status = 200;
        std::string body{};
        // Extra header lines, each ending in CR LF, such as "Location: /x\r\n".
        std::string headers{};
        // For kComplete: false sends no Content-Length, and the body ends when the connection does.
        bool announce_length = true;
        Behaviour behaviour = Behaviour::kComplete;
        std::chrono::milliseconds trickle_interval{100};
        // How long the server waits after the request before it starts to answer.
        std::chrono::milliseconds delay{0};
    };

    struct Request {
        std::string method;  // empty when the connection did not start with an HTTP request
        std::string target;  // as sent: a path and query, or an absolute URL when asked as proxy
        std::map<std::string, std::string> headers;  // names lower-cased
        std::string head;                            // the raw bytes before the body
    };

    // Starts listening; aborts the test program when no socket can be had.
    LoopbackHttpServer();
    // Stops serving, ends every connection and waits for its threads.
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `target`.
    std::string Url(const std::string& target) const;

    // Answers requests whose target is exactly `target` with `response`. Any other target gets
    // 404 Not Found.
    void Serve(const std::string& target, Response response);
    // Answers `target` with a redirect (`status`, 302 unless given) to `location`.
    void Redirect(const std::string& target, const std::string& location, int status = 302);

    // Every request received so far, in order of arrival.
    std::vector<Request> Requests() const;
    std::size_t RequestCount() const;

    // The most connections this server had open at once so far. A connection counts from its
    // accept until the server sends the last byte of a trickled body (the client may start its
    // next request the moment that byte arrives), else until the server closes it.
    int PeakConnections() const { return own_gauge_.Peak(); }
    // Counts this server's connections in `gauge` too (borrowed; it must outlive the server).
    // Call before any request comes.
    void ShareGauge(ConnectionGauge* gauge) { shared_gauge_ = gauge; }

  private:
    void AcceptLoop();
    // `release` ends the connection's count in the gauges (it is ended anyway afterwards).
    void ServeConnection(int fd, const std::function<void()>& release);
    // Waits until `fd` is ready for `events`; false when the server stops first.
    bool WaitFor(int fd, short events) const;
    bool SendAll(int fd, std::string_view bytes) const;
    // Returns when the client closes the connection or the server stops.
    void WaitForClientToLeave(int fd) const;

    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    std::map<std::string, Response> responses_;
    std::vector<Request> requests_;
    std::vector<std::thread> connections_;
    ConnectionGauge own_gauge_;
    ConnectionGauge* shared_gauge_ = nullptr;

    std::thread acceptor_;  // last: it starts once everything above is ready
};

// Download limits that a misbehaving LoopbackHttpServer breaks within about a second: one second
// of silence, a mebibyte of body. The total time stays long, so that a test can tell which limit
// ended a transfer.
inline constexpr HttpLimits kQuickTestLimits{
    .connect_timeout = std::chrono::seconds(2),
    .low_speed_bytes_per_second = 1,
    .low_speed_time = std::chrono::seconds(1),
    .total_time = std::chrono::seconds(30),
    .max_body_bytes = 1024 * 1024,
};

// A loopback port that is bound but not listening for the object's lifetime: a connection to it is
// refused at once, and no other socket can take the port meanwhile.
class RefusingLoopbackPort {
  public:
    RefusingLoopbackPort();
    ~RefusingLoopbackPort();
    RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
    RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;

    std::uint16_t port() const { return port_; }

  private:
    std::uint16_t port_ = 0;
    int fd_ = -1;
};

// A loopback port that never answers for the object's lifetime: its listener accepts nothing and
// its queue is already full, so a connection attempt to it waits until the client gives up.
class UnansweringLoopbackPort {
  public:
    UnansweringLoopbackPort();
    ~UnansweringLoopbackPort();
    UnansweringLoopbackPort(const UnansweringLoopbackPort&) = delete;
    UnansweringLoopbackPort& operator=(const UnansweringLoopbackPort&) = delete;

    std::uint16_t port() const { return port_; }

  private:
    std::uint16_t port_ = 0;
    int listen_fd_ = -1;
    int filler_fd_ = -1;  // the one connection the queue holds
};
