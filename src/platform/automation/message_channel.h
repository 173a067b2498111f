#pragma once

// JSON messages with ids over a transport, as browser automation protocols exchange them
// (Chromium's DevTools protocol, WebDriver BiDi): a command goes out with an id of its own and
// its answer is the message that comes back with that id; whatever else comes meanwhile is an
// event. Every call has a deadline, so a browser that stops answering (a page stuck in an
// alert(), say) ends in a failure, never a hang, and a run being stopped ends it within a
// fraction of a second. Single-threaded: one call at a time, from the thread that owns it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"
#include "platform/automation/message_transport.h"

// How one protocol writes its messages, and what its events mean to the calls waiting.
class MessageDialect {
  public:
    virtual ~MessageDialect() = default;
    // True when `message` (an object) is an event; else it answers the command of its "id".
    virtual bool IsEvent(const nlohmann::json& message) const = 0;
    // The failure an answer `message` to the command `method` says, else Ok for a result.
    virtual Status ErrorOf(const std::string& method, const nlohmann::json& message) const = 0;
    // Takes note of an event (a "method" string and "params" object), after the observers saw it.
    virtual void HandleEvent(const nlohmann::json& message) = 0;
    // True once `scope` (a session, a browsing context: what a call is addressed to; never the
    // empty one) has gone, so that calls to it fail at once.
    virtual bool IsGone(const std::string& scope) const = 0;
};

// One command: its method (for the failure messages) and the message but its id.
struct ChannelCommand {
    std::string method;
    nlohmann::json message;
};

class MessageChannel {
  public:
    // Messages go over `transport` in the ways of `dialect`, which must outlive the channel; the
    // failures name the browser at `endpoint_url`. A call waits `call_timeout` unless it says
    // otherwise.
    MessageChannel(std::unique_ptr<MessageTransport> transport, MessageDialect& dialect,
                   std::string endpoint_url, std::chrono::milliseconds call_timeout);

    // Sends `command` with an id of its own and returns its answer's "result". Fails at once when
    // `scope` has gone, when it goes while the call waits, or when the connection is lost; fails
    // with kBrowserTimeout when no answer comes within `timeout`, with kBrowserInterrupted once
    // the run is being stopped; an error answer as the dialect says.
    Result<nlohmann::json> Call(ChannelCommand command, const std::string& scope,
                                std::chrono::milliseconds timeout);
    // Sends every command at once, before reading any answer, and returns each one's result in
    // order, as Call would give it: one round trip for all of them instead of one each. They
    // share one deadline, the channel's. A failure that ends the wait fails every call not yet
    // answered.
    std::vector<Result<nlohmann::json>> CallMany(std::vector<ChannelCommand> commands,
                                                 const std::string& scope);

    const std::string& endpoint_url() const { return endpoint_url_; }
    std::chrono::milliseconds call_timeout() const { return call_timeout_; }
    bool broken() const { return transport_->broken(); }

    // From now on a call fails with kBrowserInterrupted within a fraction of a second once
    // `cancelled` says true, whatever it waits for.
    void set_cancelled(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }
    bool cancelled() const { return cancelled_ && cancelled_(); }
    // From now on every event message (whole) is shown to `observer`, as it arrives while a call
    // waits; the one observer replaces the one before.
    void set_event_observer(std::function<void(const nlohmann::json&)> observer) {
        event_observer_ = std::move(observer);
    }
    // From now on every event message is also shown to `listener`, after the observer and any
    // listener before it.
    void add_event_listener(std::function<void(const nlohmann::json&)> listener) {
        event_listeners_.push_back(std::move(listener));
    }

  private:
    // Sends `commands` and gives each its answer within `timeout`, or the failure that ended the
    // wait.
    std::vector<Result<nlohmann::json>> Exchange(std::vector<ChannelCommand> commands,
                                                 const std::string& scope,
                                                 std::chrono::milliseconds timeout);
    void HandleEvent(const nlohmann::json& message);

    std::unique_ptr<MessageTransport> transport_;
    MessageDialect& dialect_;
    std::string endpoint_url_;
    std::chrono::milliseconds call_timeout_;
    std::function<bool()> cancelled_;
    std::function<void(const nlohmann::json&)> event_observer_;
    std::vector<std::function<void(const nlohmann::json&)>> event_listeners_;
    std::int64_t next_id_ = 1;
};

// A message of the browser as JSON; discarded (null) when it is not JSON. A string that holds a
// lone UTF-16 surrogate (a script cut a character in half) reads with U+FFFD in its place, as
// the browser itself writes such text as UTF-8, instead of losing the whole message.
nlohmann::json ParseBrowserMessage(std::string text);

// The failure of a call on a connection that broke.
Status ConnectionLostStatus(const MessageTransport& transport, const std::string& endpoint_url);
// The failure of a call that got no answer from the browser at `endpoint_url`: the connection
// lost, the run interrupted (`cancelled`), else the deadline `timeout` passed.
Status NoAnswerStatus(const MessageTransport& transport, const std::function<bool()>& cancelled,
                      const std::string& endpoint_url, std::chrono::milliseconds timeout);
// The failure of a call to a tab or frame that has gone.
Status TargetClosedStatus();
