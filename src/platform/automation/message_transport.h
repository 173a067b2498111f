#pragma once

// What a browser automation channel's messages travel over: whole text messages each way, such as
// a WebSocket to a browser, or a browser extension's standard input and output. Reads have a
// deadline and a way to stop waiting.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class MessageTransport {
  public:
    virtual ~MessageTransport() = default;

    // Sends one text message; false once the connection is broken.
    virtual bool Send(const std::string& text) = 0;
    // The next message, or nothing when `deadline` passes, `cancelled` says true or the
    // connection breaks. A read that outlives its deadline stays under way, and the next Read
    // picks up what it brings.
    virtual std::optional<std::string> Read(std::chrono::steady_clock::time_point deadline,
                                            const std::function<bool()>& cancelled) = 0;

    virtual bool broken() const = 0;
    // Why the connection broke; empty while it holds.
    virtual std::string broken_reason() const = 0;
};
