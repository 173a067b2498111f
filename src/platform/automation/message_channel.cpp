/*
 * Carries a browser automation protocol's calls over a MessageTransport and gives each call its
 * answer. Call and CallMany both go through Exchange. Exchange fails every call at once if the
 * scope has gone, the transport is broken or the run is cancelled. Otherwise it sends every
 * command with a fresh id, then reads messages until each id has its answer. Events met meanwhile
 * pass through HandleEvent to the observer, the listeners and then the dialect.
 * ParseBrowserMessage repairs lone surrogate escapes before parsing, and the free Status functions
 * word each failure.
 */
#include "platform/automation/message_channel.h"

#include <map>
#include <optional>
#include <string_view>

#include "platform/automation/browser_failures.h"

namespace {

using Clock = std::chrono::steady_clock;

// `duration` in seconds, to a tenth: "10", "2.5".
std::string SecondsText(std::chrono::milliseconds duration) {
    // Rounds to the nearest tenth. 2450 ms gives (2450+50)/100 = 25 tenths, written "2.5"; 10000
    // ms gives 100 tenths, written "10".
    const auto tenths = (duration.count() + 50) / 100;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
    return text;
}

// The value of the four hex digits at `text[at]`, or -1.
int HexQuad(std::string_view text, std::size_t at) {
    // A quad cut short by the end of the text, or any non-hex digit, gives -1, which is neither
    // surrogate range.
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
            // Four hex digits replace four, so `at` and `next` stay valid.
            text.replace(at + 2, 4, "fffd");
        }
        at = text.find('\\', next);
    }
}

}  // namespace

MessageChannel::MessageChannel(std::unique_ptr<MessageTransport> transport, MessageDialect& dialect,
                               std::string endpoint_url, std::chrono::milliseconds call_timeout)
    : transport_(std::move(transport)),
      dialect_(dialect),
      endpoint_url_(std::move(endpoint_url)),
      call_timeout_(call_timeout) {}

Result<nlohmann::json> MessageChannel::Call(ChannelCommand command, const std::string& scope,
                                            std::chrono::milliseconds timeout) {
    std::vector<ChannelCommand> commands;
    commands.push_back(std::move(command));
    // Exchange gives one result per command, so front() is this command's.
    return std::move(Exchange(std::move(commands), scope, timeout).front());
}

std::vector<Result<nlohmann::json>> MessageChannel::CallMany(std::vector<ChannelCommand> commands,
                                                             const std::string& scope) {
    return Exchange(std::move(commands), scope, call_timeout_);
}

std::vector<Result<nlohmann::json>> MessageChannel::Exchange(std::vector<ChannelCommand> commands,
                                                             const std::string& scope,
                                                             std::chrono::milliseconds timeout) {
    // An empty entry is a call still unanswered; `all` fills those with the failure, and by the
    // final Ok every entry is filled.
    std::vector<std::optional<Result<nlohmann::json>>> answers(commands.size());
    // Every call not answered yet fails with `status`.
    const auto all = [&](const Status& status) {
        std::vector<Result<nlohmann::json>> results;
        results.reserve(answers.size());
        for (std::optional<Result<nlohmann::json>>& answer : answers) {
            results.push_back(answer ? std::move(*answer) : Result<nlohmann::json>(status));
        }
        return results;
    };
    // The empty scope is never asked about, so calls without a scope never fail as closed.
    const auto gone = [&] { return !scope.empty() && dialect_.IsGone(scope); };
    if (gone()) return all(TargetClosedStatus());
    if (transport_->broken()) return all(ConnectionLostStatus(*transport_, endpoint_url_));
    if (cancelled()) return all(Status(kBrowserInterrupted, "The run was interrupted."));

    // Answer id -> the call's place in `commands`.
    std::map<std::int64_t, std::size_t> waiting;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // Ids keep rising across calls, so a late answer to an earlier timed-out call matches
        // nothing in `waiting` and is dropped.
        const std::int64_t id = next_id_++;
        nlohmann::json& message = commands[i].message;
        message["id"] = id;
        // Invalid UTF-8 is replaced rather than making dump throw.
        if (!transport_->Send(
                message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))) {
            return all(ConnectionLostStatus(*transport_, endpoint_url_));
        }
        // Sent: its parameters (a long expression, say) are of no more use.
        message = nullptr;
        waiting.emplace(id, i);
    }
    // The deadline starts once every command is sent and is shared by all of them.
    const auto deadline = Clock::now() + timeout;
    while (!waiting.empty()) {
        std::optional<std::string> text = transport_->Read(deadline, cancelled_);
        // Read gives nothing for a break, a cancel or the deadline; NoAnswerStatus tells which one
        // it was.
        if (!text) return all(NoAnswerStatus(*transport_, cancelled_, endpoint_url_, timeout));
        nlohmann::json message = ParseBrowserMessage(std::move(*text));
        // A message that failed to parse comes back discarded and is not an object, so it is
        // skipped.
        if (!message.is_object()) continue;
        if (dialect_.IsEvent(message)) {
            HandleEvent(message);
            // The event just handled may have been the one that closed the scope.
            if (gone()) return all(TargetClosedStatus());
            continue;
        }
        // An answer to an earlier call that ran out of time is of no use any more; nor is one
        // without an id (an error about a message the browser could not read is never ours).
        const auto answer_id = message.find("id");
        if (answer_id == message.end() || !answer_id->is_number_integer()) continue;
        const auto found = waiting.find(answer_id->get<std::int64_t>());
        if (found == waiting.end()) continue;
        std::optional<Result<nlohmann::json>>& answer = answers[found->second];
        // The dialect's error is checked before "result" is looked at.
        if (Status error = dialect_.ErrorOf(commands[found->second].method, message); !error.ok()) {
            answer = std::move(error);
        } else if (const auto result = message.find("result"); result != message.end()) {
            // Moved out: an answer may hold a whole page's text.
            answer = std::move(*result);
        } else {
            // A successful answer without "result" counts as an empty object.
            answer = nlohmann::json::object();
        }
        waiting.erase(found);
    }
    return all(Status::Ok());
}

void MessageChannel::HandleEvent(const nlohmann::json& message) {
    const auto method = message.find("method");
    const auto params = message.find("params");
    if (method == message.end() || !method->is_string() || params == message.end() ||
        !params->is_object()) {
        return;
    }
    // The observer sees the event first, then the listeners in the order they were added, then the
    // dialect.
    if (event_observer_) event_observer_(message);
    for (const auto& listener : event_listeners_) listener(message);
    dialect_.HandleEvent(message);
}

Status ConnectionLostStatus(const MessageTransport& transport, const std::string& endpoint_url) {
    return Status(kBrowserConnectionLost, "The connection to the browser at " + endpoint_url +
                                              " was lost (" + transport.broken_reason() + ").");
}

Status NoAnswerStatus(const MessageTransport& transport, const std::function<bool()>& cancelled,
                      const std::string& endpoint_url, std::chrono::milliseconds timeout) {
    // A broken connection is reported ahead of a cancel, and a cancel ahead of a timeout.
    if (transport.broken()) return ConnectionLostStatus(transport, endpoint_url);
    if (cancelled && cancelled()) return Status(kBrowserInterrupted, "The run was interrupted.");
    return Status(kBrowserTimeout,
                  "The browser did not answer within " + SecondsText(timeout) +
                      " seconds. The page may be showing a dialog (alert, confirm or prompt) "
                      "that waits for an answer: close it and try again.");
}

Status TargetClosedStatus() {
    return Status(kBrowserTargetClosed,
                  "The tab was closed (or its frame went away) while it was being read.");
}

nlohmann::json ParseBrowserMessage(std::string text) {
    // With exceptions off, text that is not JSON parses to a discarded value instead of throwing.
    ReplaceLoneSurrogateEscapes(text);
    return nlohmann::json::parse(text, nullptr, false);
}
