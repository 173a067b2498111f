#pragma once

// The viewer's HTTP server: Boost.Beast on 127.0.0.1 only, one thread per connection, every
// request answered by a Viewer.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "base/status.h"

class Viewer;

class ViewerServer {
  public:
    // Listens on 127.0.0.1:`port`, or on a free port that the system picks when `port` is 0.
    static Result<std::unique_ptr<ViewerServer>> Listen(Viewer& viewer, std::uint16_t port);
    // Closes every connection and waits for their threads.
    ~ViewerServer();
    ViewerServer(const ViewerServer&) = delete;
    ViewerServer& operator=(const ViewerServer&) = delete;

    std::uint16_t port() const { return port_; }
    // Serves until `stop` says so, which is asked a few times a second.
    void Run(const std::function<bool()>& stop);

  private:
    struct Listener;
    ViewerServer(Viewer& viewer, std::unique_ptr<Listener> listener, std::uint16_t port);
    void Serve(int fd);

    Viewer& viewer_;
    std::unique_ptr<Listener> listener_;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::set<int> connections_;  // the sockets of the running connection threads
    int running_ = 0;
};

// True when a viewer answers its search page at 127.0.0.1:`port` with `secret` within `timeout`.
bool ViewerAnswers(std::uint16_t port, const std::string& secret,
                   std::chrono::milliseconds timeout);
