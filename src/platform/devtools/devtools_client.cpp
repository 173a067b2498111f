/*
 * Talks to a browser's DevTools endpoint in two ways. The first is a one-off HTTP GET, run on its
 * own io_context within a deadline, which Connect uses to fetch /json/version and the browser's
 * WebSocket address from it. The second is a MessageChannel over that WebSocket, through which
 * every Call and CallMany goes. The client serves as the channel's dialect: the channel asks it
 * whether a message is an event, what error an answer carries and whether a session is gone, and
 * hands it each event. From those events the client keeps a map of attached targets to sessions
 * and the set of detached sessions.
 */
#include "platform/devtools/devtools_client.h"

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <functional>
#include <optional>
#include <utility>

#include "base/host_port.h"
#include "platform/automation/browser_socket.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The advice every failure to reach the browser ends with.
std::string StartAdvice(const std::string& port) {
    return "Chromium must be started with --remote-debugging-port=" + port +
           " (on its first start: a second start of a running Chromium ignores the flag).";
}

}  // namespace

Result<std::string> DevToolsHttpGet(const std::string& endpoint_url, const std::string& target,
                                    std::chrono::milliseconds timeout) {
    // A malformed endpoint fails here with the parser's own status, before any I/O.
    Result<BrowserEndpoint> parsed = ParseBrowserEndpoint(endpoint_url);
    if (!parsed.ok()) return parsed.status();
    const BrowserEndpoint endpoint = std::move(parsed).value();

    // Every object the handlers below touch lives on this frame and is captured by reference, so
    // no handler may still be pending when the function returns; the cancel-and-drain after
    // run_for sees to that.
    asio::io_context io;
    tcp::resolver resolver(io);
    beast::tcp_stream stream(io);
    // 11 is HTTP/1.1; the Host header carries host and port joined again from the parsed endpoint.
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, JoinHostPort({endpoint.host, endpoint.port}));
    http::response<http::string_body> response;
    beast::flat_buffer buffer;
    beast::error_code failure;
    // These two flags tell apart the three outcomes read after the run: nothing accepted the
    // connection, something accepted it but gave no complete HTTP answer, or an answer came.
    bool connected = false;
    bool answered = false;

    // Each step is bounded by the stream's timer; the resolver on a numeric or local name is not
    // waited for long either.
    resolver.async_resolve(
        endpoint.host, endpoint.port,
        [&](const beast::error_code& resolve_error, const tcp::resolver::results_type& results) {
            if (resolve_error) {
                failure = resolve_error;
                return;
            }
            // The timer is set here, after resolving, so the connect gets a whole `timeout` of its
            // own.
            stream.expires_after(timeout);
            stream.async_connect(
                results, [&](const beast::error_code& connect_error, const tcp::endpoint&) {
                    if (connect_error) {
                        failure = connect_error;
                        return;
                    }
                    connected = true;
                    // Set once for the write and the read together: a slow write leaves the read
                    // less of the deadline.
                    stream.expires_after(timeout);
                    http::async_write(
                        stream, request, [&](const beast::error_code& write_error, std::size_t) {
                            if (write_error) {
                                failure = write_error;
                                return;
                            }
                            http::async_read(stream, buffer, response,
                                             [&](const beast::error_code& read_error, std::size_t) {
                                                 // The last step sets failure either way, to no error
                                                 // on success; answered is what the checks below go
                                                 // by.
                                                 failure = read_error;
                                                 answered = !read_error;
                                             });
                        });
                });
        });
    // The whole exchange is cut at one timeout plus a second, since connect and write-plus-read
    // each get a full timeout from the stream's timer and could together run longer.
    io.run_for(timeout + std::chrono::seconds(1));
    // Still running means a handler is pending: cancelling the resolver and closing the socket
    // make the pending operation complete with an error, and restart plus run() lets that handler
    // finish before the captured locals go away; it may overwrite timed_out with its own error.
    if (!io.stopped()) {
        failure = asio::error::timed_out;
        resolver.cancel();
        beast::error_code ignored;
        stream.socket().close(ignored);
        io.restart();
        io.run();
    }

    const std::string where = endpoint_url;
    // Any failure before a TCP connection, a failed or timed-out resolve or connect included,
    // counts as no browser at that address.
    if (!connected) {
        return Status(kBrowserUnreachable, "No browser answers at " + where + " (" +
                                               failure.message() + "). " +
                                               StartAdvice(endpoint.port));
    }
    // Connected but without a complete HTTP answer, such as a server that never replies, is
    // reported as no DevTools endpoint.
    if (!answered) {
        return Status(kBrowserNoDevTools,
                      "What answers at " + where + " is not a browser's DevTools endpoint (" +
                          failure.message() + "). " + StartAdvice(endpoint.port));
    }
    // Any status but 200, a 404 for /json/version say, is named with its code and the path asked
    // for.
    if (response.result() != http::status::ok) {
        return Status(kBrowserNoDevTools, "What answers at " + where +
                                              " is not a browser's DevTools endpoint (HTTP " +
                                              std::to_string(response.result_int()) + " for " +
                                              target + "). " + StartAdvice(endpoint.port));
    }
    return std::move(response.body());
}

Result<std::unique_ptr<DevToolsClient>> DevToolsClient::Connect(
    const std::string& endpoint_url, std::chrono::milliseconds call_timeout) {
    Result<std::string> version = DevToolsHttpGet(endpoint_url, "/json/version", call_timeout);
    if (!version.ok()) return version.status();
    const Result<BrowserEndpoint> endpoint = ParseBrowserEndpoint(endpoint_url);
    // The same endpoint was parsed successfully inside DevToolsHttpGet, so value() holds here.
    const std::string advice = StartAdvice(endpoint.value().port);

    // Parsed without exceptions: a body that is not JSON gives a discarded value, which is no
    // object, and ends in the missing-WebSocket failure below.
    const nlohmann::json description = nlohmann::json::parse(version.value(), nullptr, false);
    std::optional<WebSocketAddress> address;
    if (description.is_object() && description.contains("webSocketDebuggerUrl") &&
        description["webSocketDebuggerUrl"].is_string()) {
        address = ParseWebSocketUrl(description["webSocketDebuggerUrl"].get<std::string>());
    }
    if (!address) {
        return Status(kBrowserNoDevTools, "What answers at " + endpoint_url +
                                              " names no browser WebSocket in /json/version. " +
                                              advice);
    }

    // The socket gets the same call timeout; a refusal is reported as no DevTools, not as
    // unreachable, since HTTP did answer.
    Result<std::unique_ptr<BrowserSocket>> socket = BrowserSocket::Open(*address, call_timeout);
    if (!socket.ok()) {
        return Status(kBrowserNoDevTools, "The browser at " + endpoint_url +
                                              " refused its DevTools WebSocket (" +
                                              socket.status().message() + "). " + advice);
    }
    return std::unique_ptr<DevToolsClient>(
        new DevToolsClient(endpoint_url, call_timeout, std::move(socket).value()));
}

// The client hands itself to the channel as its MessageDialect, so the channel calls back into
// IsEvent, ErrorOf, HandleEvent and IsGone while it waits for answers.
DevToolsClient::DevToolsClient(std::string endpoint_url, std::chrono::milliseconds call_timeout,
                               std::unique_ptr<MessageTransport> transport)
    : channel_(std::move(transport), *this, std::move(endpoint_url), call_timeout) {}

DevToolsClient::~DevToolsClient() = default;

Result<nlohmann::json> DevToolsClient::Call(const std::string& method, nlohmann::json params,
                                            const std::string& session_id) {
    // The short form takes its deadline from the channel, the one given at Connect.
    return Call(method, std::move(params), session_id, channel_.call_timeout());
}

namespace {

// The command `method` with `params`, to the browser or to the session `session_id`.
ChannelCommand Command(const std::string& method, nlohmann::json params,
                       const std::string& session_id) {
    // Null params are left out of the message, and an empty session id sends the command to the
    // browser itself; the method is kept beside the message so failures can name it.
    nlohmann::json message = {{"method", method}};
    if (!params.is_null()) message["params"] = std::move(params);
    if (!session_id.empty()) message["sessionId"] = session_id;
    return {method, std::move(message)};
}

}  // namespace

Result<nlohmann::json> DevToolsClient::Call(const std::string& method, nlohmann::json params,
                                            const std::string& session_id,
                                            std::chrono::milliseconds timeout) {
    return channel_.Call(Command(method, std::move(params), session_id), session_id, timeout);
}

std::vector<Result<nlohmann::json>> DevToolsClient::CallMany(
    const std::vector<std::pair<std::string, nlohmann::json>>& calls,
    const std::string& session_id) {
    std::vector<ChannelCommand> commands;
    commands.reserve(calls.size());
    // Each params is copied, as `calls` is const; every command goes to the one session.
    for (const auto& [method, params] : calls) {
        commands.push_back(Command(method, params, session_id));
    }
    return channel_.CallMany(std::move(commands), session_id);
}

bool DevToolsClient::IsEvent(const nlohmann::json& message) const {
    // Answers carry the id of their command, so anything without an "id" member is treated as an
    // event.
    return !message.contains("id");
}

Status DevToolsClient::ErrorOf(const std::string& method, const nlohmann::json& message) const {
    const auto error = message.find("error");
    // An answer with no "error" member counts as a success.
    return error == message.end() ? Status::Ok() : DevToolsErrorStatus(method, *error);
}

void DevToolsClient::HandleEvent(const nlohmann::json& message) {
    // For the Target events, params.sessionId is the session attached or detached, not the one the
    // event arrived on.
    const nlohmann::json& params = message.at("params");
    const std::string session = params.value("sessionId", std::string());
    const std::string& method = message.at("method").get_ref<const std::string&>();
    if (method == "Target.attachedToTarget") {
        const auto info = params.find("targetInfo");
        if (info != params.end() && info->is_object() && !session.empty()) {
            session_of_target_[info->value("targetId", std::string())] = session;
        }
    } else if (method == "Target.detachedFromTarget" && !session.empty()) {
        // Recorded so that IsGone fails any call still waiting on that session; every target
        // mapped to it is dropped, so SessionOfTarget stops returning it.
        detached_sessions_.insert(session);
        std::erase_if(session_of_target_,
                      [&](const auto& entry) { return entry.second == session; });
    } else if (method == "Inspector.detached") {
        // Inspector.detached names no session in its params: the one detached is the session the
        // message came in on, its top-level sessionId, and one on the browser's own connection has
        // none and is ignored.
        const std::string own = message.value("sessionId", std::string());
        if (!own.empty()) detached_sessions_.insert(own);
    }
}

std::string DevToolsClient::SessionOfTarget(const std::string& target_id) const {
    const auto found = session_of_target_.find(target_id);
    return found == session_of_target_.end() ? std::string() : found->second;
}

bool DevToolsClient::IsDetached(const std::string& session_id) const {
    return detached_sessions_.contains(session_id);
}

Status DevToolsErrorStatus(const std::string& method, const nlohmann::json& error) {
    const std::string message =
        error.is_object() ? error.value("message", std::string()) : std::string();
    const long code = error.is_object() ? error.value("code", 0L) : 0L;
    // -32001: the session is gone with its target.
    if (code == -32001 || message.find("No target with given id") != std::string::npos) {
        return TargetClosedStatus();
    }
    // These messages mean the frame or execution context the call named was replaced under it,
    // reported as a navigation the user can retry after.
    if (message.find("Cannot find context") != std::string::npos ||
        message.find("Execution context was destroyed") != std::string::npos ||
        message.find("No frame for given id") != std::string::npos ||
        message.find("Frame with the given id was not found") != std::string::npos) {
        return Status(kBrowserNavigated,
                      "The page changed (it navigated or reloaded) while it was being saved: "
                      "save it again once it has loaded.");
    }
    // Example: method "DOM.describeNode" with error {"message": ""} gives "The browser refused
    // DOM.describeNode: no reason given."
    return Status(kBrowserProtocolError,
                  "The browser refused " + method + ": " +
                      (message.empty() ? std::string("no reason given") : message) + ".");
}
