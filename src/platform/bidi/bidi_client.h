#pragma once

// A connection to a browser over WebDriver BiDi (Firefox): one WebSocket to
// ws://HOST:PORT/session with one BiDi session on it, ended when the client goes, its messages
// exchanged on a MessageChannel (deadlines, cancelling, events). Its failures are those of every
// browser connection (browser_failures.h). Single-threaded: one call at a time, from the thread
// that owns the client. Not for talking to anything but a browser on a trusted address
// (loopback).

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>

#include "base/status.h"
#include "platform/automation/browser_failures.h"
#include "platform/automation/message_channel.h"

// How a browser must be started to be reached over BiDi at `port`.
std::string BidiStartAdvice(const std::string& port);

class BidiClient : private MessageDialect {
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
    ~BidiClient() override;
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

    const std::string& endpoint_url() const { return channel_.endpoint_url(); }
    std::chrono::milliseconds call_timeout() const { return channel_.call_timeout(); }

    // From now on a call fails with kBrowserInterrupted within a fraction of a second once
    // `cancelled` says true.
    void set_cancelled(std::function<bool()> cancelled) {
        channel_.set_cancelled(std::move(cancelled));
    }
    bool cancelled() const { return channel_.cancelled(); }
    // From now on every event message (whole: "method", "params") is shown to `observer` as it
    // arrives while a call waits.
    void set_event_observer(std::function<void(const nlohmann::json&)> observer) {
        channel_.set_event_observer(std::move(observer));
    }

    // From now on every event message is also shown to `listener`, beside the observer and any
    // other listener.
    void add_event_listener(std::function<void(const nlohmann::json&)> listener) {
        channel_.add_event_listener(std::move(listener));
    }

  private:
    BidiClient(std::string endpoint_url, std::chrono::milliseconds call_timeout,
               std::unique_ptr<MessageTransport> transport);

    // The protocol's messages: each says its type, "event" or an answer's.
    bool IsEvent(const nlohmann::json& message) const override;
    Status ErrorOf(const std::string& method, const nlohmann::json& message) const override;
    // Takes note of an event: browsing contexts destroyed.
    void HandleEvent(const nlohmann::json& message) override;
    // A call's scope is its browsing context.
    bool IsGone(const std::string& context) const override { return IsContextGone(context); }

    bool session_ = false;
    std::set<std::string> gone_contexts_;
    MessageChannel channel_;
};

// The failure a call gives when the browser answered with an error message (its "error" code and
// "message"): kBrowserTargetClosed for a browsing context that is no more, kBrowserProtocolError
// for any other.
Status BidiErrorStatus(const std::string& method, const nlohmann::json& message);
