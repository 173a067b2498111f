#pragma once

// A connection to a Chromium-family browser over its DevTools protocol: one WebSocket to the
// browser endpoint, with flattened sessions for the pages and frames it attaches to, its messages
// exchanged on a MessageChannel (deadlines, cancelling, events). Single-threaded: one call at a
// time, from the thread that owns the client. Not for talking to anything but a browser on a
// trusted address (loopback).

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"
#include "platform/automation/browser_failures.h"
#include "platform/automation/browser_socket.h"
#include "platform/automation/message_channel.h"
#include "platform/document.h"

// The default deadline of one call.
inline constexpr std::chrono::milliseconds kDevToolsCallTimeout = kBrowserCallTimeout;

// One HTTP GET of `target` (such as "/json/version") on the endpoint, within `timeout`. The body
// on a 200 answer; kBrowserUnreachable when nothing accepts the connection or answers in time,
// kBrowserNoDevTools on any other answer.
Result<std::string> DevToolsHttpGet(const std::string& endpoint_url, const std::string& target,
                                    std::chrono::milliseconds timeout);

class DevToolsClient : private MessageDialect {
  public:
    // Connects to the browser at `endpoint_url` ("http://127.0.0.1:9222"): asks /json/version for
    // the browser's WebSocket address and opens it. The failure message names the address and
    // tells how Chromium must be started.
    static Result<std::unique_ptr<DevToolsClient>> Connect(
        const std::string& endpoint_url,
        std::chrono::milliseconds call_timeout = kDevToolsCallTimeout);

    ~DevToolsClient() override;
    DevToolsClient(const DevToolsClient&) = delete;
    DevToolsClient& operator=(const DevToolsClient&) = delete;

    // Sends `method` with `params` to the browser (empty `session_id`) or to one attached session,
    // and returns the answer's "result". Fails at once when the session's target has gone, when
    // it goes while the call waits, or when the connection is lost; fails with kBrowserTimeout
    // when no answer comes before the deadline (the call's own, else the client's).
    Result<nlohmann::json> Call(const std::string& method, nlohmann::json params = nullptr,
                                const std::string& session_id = {});
    Result<nlohmann::json> Call(const std::string& method, nlohmann::json params,
                                const std::string& session_id, std::chrono::milliseconds timeout);

    // Sends every call of `calls` (a method and its params) to `session_id` at once, before
    // reading any answer, and returns each call's result in order, as Call would give it: one
    // round trip for all of them instead of one each. They share one deadline, the client's.
    std::vector<Result<nlohmann::json>> CallMany(
        const std::vector<std::pair<std::string, nlohmann::json>>& calls,
        const std::string& session_id);

    // The session of the attached target `target_id` (a page or a frame of another site that an
    // auto-attach announced), or empty.
    std::string SessionOfTarget(const std::string& target_id) const;
    // True once the browser said that `session_id` is detached (its target closed, say).
    bool IsDetached(const std::string& session_id) const;

    const std::string& endpoint_url() const { return channel_.endpoint_url(); }
    std::chrono::milliseconds call_timeout() const { return channel_.call_timeout(); }

    // From now on a call fails with kBrowserInterrupted within a fraction of a second once
    // `cancelled` says true (the run is being stopped), whatever it waits for.
    void set_cancelled(std::function<bool()> cancelled) {
        channel_.set_cancelled(std::move(cancelled));
    }
    bool cancelled() const { return channel_.cancelled(); }

    // From now on every event message the browser sends (a whole message, "method" and "params"
    // and the "sessionId" it came in) is also shown to `observer`, as it arrives while a call
    // waits. Tests watch a page's network requests with it.
    void set_event_observer(std::function<void(const nlohmann::json&)> observer) {
        channel_.set_event_observer(std::move(observer));
    }

  private:
    DevToolsClient(std::string endpoint_url, std::chrono::milliseconds call_timeout,
                   std::unique_ptr<MessageTransport> transport);

    // The protocol's messages: an answer carries the id of its command, an event none.
    bool IsEvent(const nlohmann::json& message) const override;
    Status ErrorOf(const std::string& method, const nlohmann::json& message) const override;
    // Takes note of an event: sessions that attach and detach.
    void HandleEvent(const nlohmann::json& message) override;
    // A call's scope is its session.
    bool IsGone(const std::string& session_id) const override { return IsDetached(session_id); }

    std::map<std::string, std::string> session_of_target_;
    std::set<std::string> detached_sessions_;
    MessageChannel channel_;
};

// The failure a call gives when the browser answered with `error` (its "code" and "message").
Status DevToolsErrorStatus(const std::string& method, const nlohmann::json& error);
