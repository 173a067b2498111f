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
#include "platform/automation/message_transport.h"

// The parts of a browser's remote endpoint URL "http://HOST:PORT" (a path after it is ignored).
struct BrowserEndpoint {
    std::string host;
    std::string port;
};
// Splits `url`; kBrowserUnreachable when it is not an http URL with a host.
Result<BrowserEndpoint> ParseBrowserEndpoint(const std::string& url);

// The parts of "ws://HOST:PORT/PATH" (the path "/" when none is written).
struct WebSocketAddress {
    std::string host;
    std::string port;
    std::string path;
};
std::optional<WebSocketAddress> ParseWebSocketUrl(const std::string& url);

class BrowserSocket : public MessageTransport {
  public:
    // Opens the WebSocket at `address` within `timeout`. On failure the status's code is
    // kBrowserUnreachable when nothing accepted the connection there, kBrowserNoDevTools when
    // something did but refused the WebSocket; its message is the reason alone, for the caller to
    // say where and what was looked for.
    static Result<std::unique_ptr<BrowserSocket>> Open(const WebSocketAddress& address,
                                                       std::chrono::milliseconds timeout);
    ~BrowserSocket() override;
    BrowserSocket(const BrowserSocket&) = delete;
    BrowserSocket& operator=(const BrowserSocket&) = delete;

    bool Send(const std::string& text) override;
    std::optional<std::string> Read(std::chrono::steady_clock::time_point deadline,
                                    const std::function<bool()>& cancelled) override;
    bool broken() const override;
    std::string broken_reason() const override;

  private:
    struct Connection;
    explicit BrowserSocket(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
};
