#pragma once

// A connection to a browser over WebDriver BiDi (Firefox): one WebSocket to
// ws://HOST:PORT/session with one BiDi session on it, ended when the client goes. Every call has
// a deadline, so a browser that stops answering ends in a failure, never a hang. Its failures
// are those of the DevTools client (browser_failures.h). Single-threaded: one call at a time,
// from the thread that owns the client. Not for talking to anything but a browser on a trusted
// address (loopback).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"
#include "platform/devtools/browser_failures.h"

class BrowserSocket;

// How a browser must be started to be reached over BiDi at `port`.
std::string BidiStartAdvice(const std::string& port);

class BidiClient {
  public:
    // Connects to the browser whose remote port is at `endpoint_url` ("http://127.0.0.1:9222")
    // and starts a session (given up to 30 s, as a browser just started answers once its start-up
    // is over). kBrowserUnreachable when nothing answers there, kBrowserNoDevTools
    // when what answers is no BiDi endpoint, kBrowserProtocolError when the browser refuses a
    // session (it allows one at a time), kBrowserTimeout: each message says where the browser was
    // looked for and how to start it.
    static Result<std::unique_ptr<BidiClient>> Connect(
        const std::string& endpoint_url,
        std::chrono::milliseconds call_timeout = kBrowserCallTimeout);

    // Ends the session, so that the browser takes a new one.
    ~BidiClient();
    BidiClient(const BidiClient&) = delete;
    BidiClient& operator=(const BidiClient&) = delete;

    // Sends the command `method` with `params` and returns its "result". With a `context`, fails
    // with kBrowserTargetClosed at once when that browsing context has gone, or when it goes while
    // the call waits (only once the session is subscribed to browsingContext.contextDestroyed).
    // kBrowserTimeout when no answer comes before the deadline (the call's own, else the
    // client's); kBrowserConnectionLost, kBrowserInterrupted; an error answer as BidiErrorStatus.
    Result<nlohmann::json> Call(const std::string& method,
                                nlohmann::json params = nlohmann::json::object(),
                                const std::string& context = {});
    Result<nlohmann::json> Call(const std::string& method, nlohmann::json params,
                                const std::string& context, std::chrono::milliseconds timeout);

    // True once the browser said that the browsing context `context` was destroyed.
    bool IsContextGone(const std::string& context) const;

    const std::string& endpoint_url() const { return endpoint_url_; }
    std::chrono::milliseconds call_timeout() const { return call_timeout_; }

    // From now on a call fails with kBrowserInterrupted within a fraction of a second once
    // `cancelled` says true.
    void set_cancelled(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }
    bool cancelled() const { return cancelled_ && cancelled_(); }
    // From now on every event message (whole: "method", "params") is shown to `observer` as it
    // arrives while a call waits.
    void set_event_observer(std::function<void(const nlohmann::json&)> observer) {
        event_observer_ = std::move(observer);
    }

    // From now on every event message is also shown to `listener`, beside the observer and any
    // other listener.
    void add_event_listener(std::function<void(const nlohmann::json&)> listener) {
        event_listeners_.push_back(std::move(listener));
    }

  private:
    BidiClient(std::string endpoint_url, std::chrono::milliseconds call_timeout,
               std::unique_ptr<BrowserSocket> socket);
    void HandleEvent(const nlohmann::json& message);

    std::string endpoint_url_;
    std::chrono::milliseconds call_timeout_;
    std::unique_ptr<BrowserSocket> socket_;
    std::function<bool()> cancelled_;
    std::function<void(const nlohmann::json&)> event_observer_;
    std::vector<std::function<void(const nlohmann::json&)>> event_listeners_;
    std::int64_t next_id_ = 1;
    bool session_ = false;
    std::set<std::string> gone_contexts_;
};

// The failure a call gives when the browser answered with an error message (its "error" code and
// "message"): kBrowserTargetClosed for a browsing context that is no more, kBrowserProtocolError
// for any other.
Status BidiErrorStatus(const std::string& method, const nlohmann::json& message);
