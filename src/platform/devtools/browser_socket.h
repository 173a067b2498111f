#pragma once

// The WebSocket a browser automation protocol runs over (Chromium's DevTools protocol, WebDriver
// BiDi): opened with a deadline, written whole, read one message at a time with a deadline and a
// way to stop waiting. Not for anything but a browser on a trusted address (loopback).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/status.h"

// The parts of "ws://HOST:PORT/PATH" (the path "/" when none is written).
struct WebSocketAddress {
    std::string host;
    std::string port;
    std::string path;
};
std::optional<WebSocketAddress> ParseWebSocketUrl(const std::string& url);

// `duration` in seconds, to a tenth: "10", "2.5".
std::string SecondsText(std::chrono::milliseconds duration);

class BrowserSocket {
  public:
    // Opens the WebSocket at `address` within `timeout`. On failure the status's code is
    // kBrowserUnreachable when nothing accepted the connection there, kBrowserNoDevTools when
    // something did but refused the WebSocket; its message is the reason alone, for the caller to
    // say where and what was looked for.
    static Result<std::unique_ptr<BrowserSocket>> Open(const WebSocketAddress& address,
                                                       std::chrono::milliseconds timeout);
    ~BrowserSocket();
    BrowserSocket(const BrowserSocket&) = delete;
    BrowserSocket& operator=(const BrowserSocket&) = delete;

    // Sends one text message; false once the connection is broken.
    bool Send(const std::string& text);
    // The next message, or nothing when `deadline` passes, `cancelled` says true or the
    // connection breaks. A read that outlives its deadline stays under way, and the next Read
    // picks up what it brings.
    std::optional<std::string> Read(std::chrono::steady_clock::time_point deadline,
                                    const std::function<bool()>& cancelled);

    bool broken() const;
    // Why the connection broke; empty while it holds.
    std::string broken_reason() const;

  private:
    struct Connection;
    explicit BrowserSocket(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
};

// The failure of a call that got no answer from the browser at `endpoint_url`: the connection
// lost, the run interrupted (`cancelled`), else the deadline `timeout` passed.
Status NoAnswerStatus(const BrowserSocket& socket, const std::function<bool()>& cancelled,
                      const std::string& endpoint_url, std::chrono::milliseconds timeout);
// The failure of a call on a connection that broke.
Status ConnectionLostStatus(const BrowserSocket& socket, const std::string& endpoint_url);
