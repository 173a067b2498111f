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

Result<DevToolsEndpoint> ParseDevToolsEndpoint(const std::string& url) {
    constexpr std::string_view kScheme = "http://";
    const Status invalid(kBrowserUnreachable, "The browser address \"" + url +
                                                  "\" is not of the form http://HOST:PORT.");
    if (!url.starts_with(kScheme)) return invalid;
    const std::optional<HostPort> address = SplitHostPort(AuthorityOf(url));
    if (!address) return invalid;
    return DevToolsEndpoint{address->host, address->port.empty() ? "80" : address->port};
}

Result<std::string> DevToolsHttpGet(const std::string& endpoint_url, const std::string& target,
                                    std::chrono::milliseconds timeout) {
    Result<DevToolsEndpoint> parsed = ParseDevToolsEndpoint(endpoint_url);
    if (!parsed.ok()) return parsed.status();
    const DevToolsEndpoint endpoint = std::move(parsed).value();

    asio::io_context io;
    tcp::resolver resolver(io);
    beast::tcp_stream stream(io);
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, JoinHostPort({endpoint.host, endpoint.port}));
    http::response<http::string_body> response;
    beast::flat_buffer buffer;
    beast::error_code failure;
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
            stream.expires_after(timeout);
            stream.async_connect(
                results, [&](const beast::error_code& connect_error, const tcp::endpoint&) {
                    if (connect_error) {
                        failure = connect_error;
                        return;
                    }
                    connected = true;
                    stream.expires_after(timeout);
                    http::async_write(
                        stream, request, [&](const beast::error_code& write_error, std::size_t) {
                            if (write_error) {
                                failure = write_error;
                                return;
                            }
                            http::async_read(stream, buffer, response,
                                             [&](const beast::error_code& read_error, std::size_t) {
                                                 failure = read_error;
                                                 answered = !read_error;
                                             });
                        });
                });
        });
    io.run_for(timeout + std::chrono::seconds(1));
    if (!io.stopped()) {
        failure = asio::error::timed_out;
        resolver.cancel();
        beast::error_code ignored;
        stream.socket().close(ignored);
        io.restart();
        io.run();
    }

    const std::string where = endpoint_url;
    if (!connected) {
        return Status(kBrowserUnreachable, "No browser answers at " + where + " (" +
                                               failure.message() + "). " +
                                               StartAdvice(endpoint.port));
    }
    if (!answered) {
        return Status(kBrowserNoDevTools,
                      "What answers at " + where + " is not a browser's DevTools endpoint (" +
                          failure.message() + "). " + StartAdvice(endpoint.port));
    }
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
    const Result<DevToolsEndpoint> endpoint = ParseDevToolsEndpoint(endpoint_url);
    const std::string advice = StartAdvice(endpoint.value().port);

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

    Result<std::unique_ptr<BrowserSocket>> socket = BrowserSocket::Open(*address, call_timeout);
    if (!socket.ok()) {
        return Status(kBrowserNoDevTools, "The browser at " + endpoint_url +
                                              " refused its DevTools WebSocket (" +
                                              socket.status().message() + "). " + advice);
    }
    return std::unique_ptr<DevToolsClient>(
        new DevToolsClient(endpoint_url, call_timeout, std::move(socket).value()));
}

DevToolsClient::DevToolsClient(std::string endpoint_url, std::chrono::milliseconds call_timeout,
                               std::unique_ptr<BrowserSocket> socket)
    : endpoint_url_(std::move(endpoint_url)),
      call_timeout_(call_timeout),
      socket_(std::move(socket)) {}

DevToolsClient::~DevToolsClient() = default;

Result<nlohmann::json> DevToolsClient::Call(const std::string& method, nlohmann::json params,
                                            const std::string& session_id) {
    return Call(method, std::move(params), session_id, call_timeout_);
}

Result<nlohmann::json> DevToolsClient::Call(const std::string& method, nlohmann::json params,
                                            const std::string& session_id,
                                            std::chrono::milliseconds timeout) {
    const Status closed(kBrowserTargetClosed,
                        "The tab was closed (or its frame went away) while it was being read.");
    if (!session_id.empty() && IsDetached(session_id)) return closed;
    if (socket_->broken()) return ConnectionLostStatus(*socket_, endpoint_url_);
    if (cancelled()) return Status(kBrowserInterrupted, "The run was interrupted.");

    const std::int64_t id = next_id_++;
    nlohmann::json command = {{"id", id}, {"method", method}};
    if (!params.is_null()) command["params"] = std::move(params);
    if (!session_id.empty()) command["sessionId"] = session_id;
    if (!socket_->Send(command.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))) {
        return ConnectionLostStatus(*socket_, endpoint_url_);
    }

    const auto deadline = Clock::now() + timeout;
    for (;;) {
        std::optional<std::string> text = socket_->Read(deadline, cancelled_);
        if (!text) return NoAnswerStatus(*socket_, cancelled_, endpoint_url_, timeout);
        nlohmann::json message = ParseDevToolsMessage(std::move(*text));
        if (!message.is_object()) continue;
        if (const auto answer_id = message.find("id"); answer_id != message.end()) {
            // An answer to an earlier call that ran out of time is of no use any more.
            if (!answer_id->is_number_integer() || answer_id->get<std::int64_t>() != id) continue;
            if (const auto error = message.find("error"); error != message.end()) {
                return DevToolsErrorStatus(method, *error);
            }
            // Moved out: an answer may hold a whole page's text.
            const auto result = message.find("result");
            return result == message.end() ? nlohmann::json::object() : std::move(*result);
        }
        HandleEvent(message);
        if (!session_id.empty() && IsDetached(session_id)) return closed;
    }
}

std::vector<Result<nlohmann::json>> DevToolsClient::CallMany(
    const std::vector<std::pair<std::string, nlohmann::json>>& calls,
    const std::string& session_id) {
    const Status closed(kBrowserTargetClosed,
                        "The tab was closed (or its frame went away) while it was being read.");
    std::vector<std::optional<Result<nlohmann::json>>> answers(calls.size());
    const auto all = [&](const Status& status) {
        std::vector<Result<nlohmann::json>> results;
        results.reserve(calls.size());
        for (std::optional<Result<nlohmann::json>>& answer : answers) {
            results.push_back(answer ? std::move(*answer) : Result<nlohmann::json>(status));
        }
        return results;
    };
    if (!session_id.empty() && IsDetached(session_id)) return all(closed);
    if (socket_->broken()) return all(ConnectionLostStatus(*socket_, endpoint_url_));
    if (cancelled()) return all(Status(kBrowserInterrupted, "The run was interrupted."));

    // Answer id -> the call's place in `calls`.
    std::map<std::int64_t, std::size_t> waiting;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const std::int64_t id = next_id_++;
        nlohmann::json command = {{"id", id}, {"method", calls[i].first}};
        if (!calls[i].second.is_null()) command["params"] = calls[i].second;
        if (!session_id.empty()) command["sessionId"] = session_id;
        if (!socket_->Send(
                command.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))) {
            return all(ConnectionLostStatus(*socket_, endpoint_url_));
        }
        waiting.emplace(id, i);
    }
    const auto deadline = Clock::now() + call_timeout_;
    while (!waiting.empty()) {
        std::optional<std::string> text = socket_->Read(deadline, cancelled_);
        if (!text) return all(NoAnswerStatus(*socket_, cancelled_, endpoint_url_, call_timeout_));
        const nlohmann::json message = ParseDevToolsMessage(std::move(*text));
        if (!message.is_object()) continue;
        if (const auto answer_id = message.find("id"); answer_id != message.end()) {
            if (!answer_id->is_number_integer()) continue;
            const auto found = waiting.find(answer_id->get<std::int64_t>());
            // An answer to an earlier call that ran out of time is of no use any more.
            if (found == waiting.end()) continue;
            std::optional<Result<nlohmann::json>>& answer = answers[found->second];
            if (const auto error = message.find("error"); error != message.end()) {
                answer = DevToolsErrorStatus(calls[found->second].first, *error);
            } else {
                const auto result = message.find("result");
                answer = result == message.end() ? nlohmann::json::object() : *result;
            }
            waiting.erase(found);
            continue;
        }
        HandleEvent(message);
        if (!session_id.empty() && IsDetached(session_id)) return all(closed);
    }
    return all(Status::Ok());
}

void DevToolsClient::HandleEvent(const nlohmann::json& message) {
    const auto method = message.find("method");
    const auto params = message.find("params");
    if (method == message.end() || !method->is_string() || params == message.end() ||
        !params->is_object()) {
        return;
    }
    if (event_observer_) event_observer_(message);
    const std::string session = params->value("sessionId", std::string());
    if (*method == "Target.attachedToTarget") {
        const auto info = params->find("targetInfo");
        if (info != params->end() && info->is_object() && !session.empty()) {
            session_of_target_[info->value("targetId", std::string())] = session;
        }
    } else if (*method == "Target.detachedFromTarget" && !session.empty()) {
        detached_sessions_.insert(session);
        std::erase_if(session_of_target_,
                      [&](const auto& entry) { return entry.second == session; });
    } else if (*method == "Inspector.detached") {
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

namespace {

// The value of the four hex digits at `text[at]`, or -1.
int HexQuad(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool IsHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Writes "\ufffd" over every escaped surrogate that is not half of a pair; the text keeps its
// length. Backslashes occur in JSON only inside strings, each starting an escape.
void ReplaceLoneSurrogateEscapes(std::string& text) {
    for (std::size_t at = text.find('\\'); at != std::string::npos;) {
        if (at + 1 >= text.size()) break;
        if (text[at + 1] != 'u') {
            at = text.find('\\', at + 2);
            continue;
        }
        const int unit = HexQuad(text, at + 2);
        std::size_t next = at + 6;
        if (IsHighSurrogate(unit) && next + 1 < text.size() && text[next] == '\\' &&
            text[next + 1] == 'u' && IsLowSurrogate(HexQuad(text, next + 2))) {
            next += 6;  // a pair: one character
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            text.replace(at + 2, 4, "fffd");
        }
        at = text.find('\\', next);
    }
}

}  // namespace

nlohmann::json ParseDevToolsMessage(std::string text) {
    ReplaceLoneSurrogateEscapes(text);
    return nlohmann::json::parse(text, nullptr, false);
}

Status DevToolsErrorStatus(const std::string& method, const nlohmann::json& error) {
    const std::string message =
        error.is_object() ? error.value("message", std::string()) : std::string();
    const long code = error.is_object() ? error.value("code", 0L) : 0L;
    // -32001: the session is gone with its target.
    if (code == -32001 || message.find("No target with given id") != std::string::npos) {
        return Status(kBrowserTargetClosed,
                      "The tab was closed (or its frame went away) while it was being read.");
    }
    if (message.find("Cannot find context") != std::string::npos ||
        message.find("Execution context was destroyed") != std::string::npos ||
        message.find("No frame for given id") != std::string::npos ||
        message.find("Frame with the given id was not found") != std::string::npos) {
        return Status(kBrowserNavigated,
                      "The page changed (it navigated or reloaded) while it was being saved: "
                      "save it again once it has loaded.");
    }
    return Status(kBrowserProtocolError,
                  "The browser refused " + method + ": " +
                      (message.empty() ? std::string("no reason given") : message) + ".");
}
