/*
 * Connects to the browser's /session WebSocket, starts one BiDi session on it and subscribes to
 * context-destroyed events, then sends every command through a MessageChannel for which the client
 * itself is the dialect. The channel calls back into IsEvent, ErrorOf and HandleEvent for incoming
 * messages. HandleEvent fills the set of gone contexts that IsGone reports, so calls scoped to a
 * context fail as soon as it closes. The session flag lets the destructor end the session only
 * when one was started and the channel still works. BidiErrorStatus turns the browser's error
 * answers into statuses.
 */
#include "platform/bidi/bidi_client.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/automation/browser_socket.h"

namespace {

// A browser that has just started answers the first session.new once its start-up is over:
// seconds on a busy machine (Firefox 153: about 8 s on two shared cores).
constexpr std::chrono::milliseconds kSessionTimeout{30000};

// Ending the session must not keep a program that is ending waiting long.
constexpr std::chrono::milliseconds kEndTimeout{2000};

}  // namespace

// The port is quoted as it appears in the endpoint URL.
std::string BidiStartAdvice(const std::string& port) {
    return "Firefox must be started with --remote-debugging-port " + port +
           " (on its first start: a second start of a running Firefox ignores the flag).";
}

Result<std::unique_ptr<BidiClient>> BidiClient::Connect(const std::string& endpoint_url,
                                                        std::chrono::milliseconds call_timeout) {
    Result<BrowserEndpoint> endpoint = ParseBrowserEndpoint(endpoint_url);
    if (!endpoint.ok()) return endpoint.status();
    const std::string advice = BidiStartAdvice(endpoint.value().port);
    // kBrowserUnreachable means nothing listens, and any other open failure is taken to mean
    // something answers but not as a BiDi endpoint.
    Result<std::unique_ptr<BrowserSocket>> socket = BrowserSocket::Open(
        {endpoint.value().host, endpoint.value().port, "/session"}, call_timeout);
    if (!socket.ok()) {
        if (socket.status().code() == kBrowserUnreachable) {
            return Status(kBrowserUnreachable, "No browser answers at " + endpoint_url + " (" +
                                                   socket.status().message() + "). " + advice);
        }
        return Status(kBrowserNoDevTools, "What answers at " + endpoint_url +
                                              " does not speak WebDriver BiDi (" +
                                              socket.status().message() + "). " + advice);
    }
    // The constructor is private, hence the direct new.
    std::unique_ptr<BidiClient> client(
        new BidiClient(endpoint_url, call_timeout, std::move(socket).value()));
    // Leave the user's dialogs alone: a session that answered them would change the page.
    Result<nlohmann::json> session =
        client->Call("session.new",
                     {{"capabilities",
                       {{"alwaysMatch", {{"unhandledPromptBehavior", {{"default", "ignore"}}}}}}}},
                     {}, std::max(call_timeout, kSessionTimeout));
    // session.new got the larger of the call timeout and kSessionTimeout, for example 30 s with a
    // 10 s call timeout. A protocol error here is the browser refusing the session, and any other
    // failure is passed on as it came.
    if (!session.ok()) {
        if (session.status().code() == kBrowserProtocolError) {
            return Status(kBrowserProtocolError,
                          "The browser at " + endpoint_url + " refused a WebDriver BiDi session (" +
                              session.status().message() +
                              "). It takes one at a time: another program may be driving it.");
        }
        return session.status();
    }
    // This is set only after session.new succeeded. If the subscribe below fails, the client is
    // destroyed on return and its destructor still ends the session.
    client->session_ = true;
    // Without this subscription no destroyed events arrive, and gone_contexts_ stays empty, so
    // context-scoped calls only fail on the browser's own error.
    if (Result<nlohmann::json> subscribed =
            client->Call("session.subscribe", {{"events", {"browsingContext.contextDestroyed"}}});
        !subscribed.ok()) {
        return subscribed.status();
    }
    return client;
}

// The client passes itself as the channel's dialect. channel_ is declared last, so session_ and
// gone_contexts_ are built before the channel can call back.
BidiClient::BidiClient(std::string endpoint_url, std::chrono::milliseconds call_timeout,
                       std::unique_ptr<MessageTransport> transport)
    : channel_(std::move(transport), *this, std::move(endpoint_url), call_timeout) {}

BidiClient::~BidiClient() {
    // A missing session needs no session.end, and a broken channel would only wait out the
    // deadline.
    if (!session_ || channel_.broken()) return;
    channel_.set_cancelled(nullptr);  // the session is ended even in a run being stopped
    // The wait is the smaller of the call timeout and kEndTimeout, for example 2 s with a 10 s
    // call timeout, and the answer is ignored.
    Call("session.end", nlohmann::json::object(), {},
         std::min(channel_.call_timeout(), kEndTimeout));
}

Result<nlohmann::json> BidiClient::Call(const std::string& method, nlohmann::json params,
                                        const std::string& context) {
    // Without a timeout the call uses the client's call timeout.
    return Call(method, std::move(params), context, channel_.call_timeout());
}

Result<nlohmann::json> BidiClient::Call(const std::string& method, nlohmann::json params,
                                        const std::string& context,
                                        std::chrono::milliseconds timeout) {
    // The method and params form the command body, and the context lets the channel stop waiting
    // once IsGone reports it gone.
    return channel_.Call({method, {{"method", method}, {"params", std::move(params)}}}, context,
                         timeout);
}

// A message without a "type" string is neither an event nor, in ErrorOf, an error.
bool BidiClient::IsEvent(const nlohmann::json& message) const {
    return message.value("type", std::string()) == "event";
}

Status BidiClient::ErrorOf(const std::string& method, const nlohmann::json& message) const {
    return message.value("type", std::string()) == "error" ? BidiErrorStatus(method, message)
                                                           : Status::Ok();
}

void BidiClient::HandleEvent(const nlohmann::json& message) {
    // Only context destruction is recorded, so other events leave the set unchanged.
    if (message.at("method") != "browsingContext.contextDestroyed") return;
    // A context goes with its children; the event may name them.
    std::vector<const nlohmann::json*> pending = {&message.at("params")};
    while (!pending.empty()) {
        const nlohmann::json& info = *pending.back();
        pending.pop_back();
        if (!info.is_object()) continue;
        if (const auto id = info.find("context"); id != info.end() && id->is_string()) {
            // Ids are never removed, so once gone a context stays gone for the client's life.
            gone_contexts_.insert(id->get<std::string>());
        }
        if (const auto children = info.find("children");
            children != info.end() && children->is_array()) {
            for (const nlohmann::json& child : *children) pending.push_back(&child);
        }
    }
}

bool BidiClient::IsContextGone(const std::string& context) const {
    return gone_contexts_.contains(context);
}

Status BidiErrorStatus(const std::string& method, const nlohmann::json& message) {
    const std::string error =
        message.is_object() ? message.value("error", std::string()) : std::string();
    const std::string text =
        message.is_object() ? message.value("message", std::string()) : std::string();
    // Either sign means the target browsing context no longer exists.
    if (error == "no such frame" ||
        text.find("DiscardedBrowsingContextError") != std::string::npos) {
        return TargetClosedStatus();
    }
    // For example, error "invalid argument" with message "x" gives "The browser refused
    // script.evaluate (invalid argument: x)."
    std::string reason = error.empty() ? std::string("no reason given") : error;
    if (!text.empty()) reason += ": " + text;
    return Status(kBrowserProtocolError, "The browser refused " + method + " (" + reason + ").");
}
