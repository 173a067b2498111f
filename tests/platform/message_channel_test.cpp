// The message channel every browser adapter exchanges its commands and answers on, driven over a
// scripted transport: ids, answers in any order, events, deadlines, cancelling and lost
// connections.

#include "platform/automation/message_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/automation/browser_failures.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// A browser at the other end of a transport: `respond` gives the messages it sends back for each
// message it receives; a read with nothing to give waits out its deadline (or the cancel).
class ScriptedTransport : public MessageTransport {
  public:
    // Refuses while broken_ is set, so the cases with a broken connection expect nothing in sent.
    // Otherwise it parses the text, so text that is not JSON throws here. Whatever respond returns
    // is queued at once, in order and serialized again, so every reply to a command is already
    // waiting before the channel next reads.
    bool Send(const std::string& text) override {
        if (broken_) return false;
        sent.push_back(nlohmann::json::parse(text));
        if (respond) {
            for (nlohmann::json& message : respond(sent.back())) incoming.push_back(message.dump());
        }
        return true;
    }
    std::optional<std::string> Read(steady_clock::time_point deadline,
                                    const std::function<bool()>& cancelled) override {
        // Counts every read. The snapshot on the first read lets the first test check that all
        // three commands went out before the channel waited for any answer.
        ++reads;
        if (reads == 1) sent_before_first_read = sent.size();
        // Polls every 5 ms and returns nullopt both at the deadline and once cancelled() is true,
        // so any difference between a timeout and an interruption in the reported error comes from
        // the channel, not from here.
        while (incoming.empty()) {
            if (steady_clock::now() >= deadline || (cancelled && cancelled())) return std::nullopt;
            std::this_thread::sleep_for(milliseconds(5));
        }
        std::string text = std::move(incoming.front());
        incoming.pop_front();
        return text;
    }
    bool broken() const override { return broken_; }
    // This reason text is what the connection-lost case expects to find in parentheses in the
    // error message.
    std::string broken_reason() const override { return broken_ ? "reset by peer" : ""; }

    // When respond is left empty nothing ever arrives, so each read waits out its deadline; the
    // silence case relies on that.
    std::function<std::vector<nlohmann::json>(const nlohmann::json&)> respond;
    std::vector<nlohmann::json> sent;
    std::deque<std::string> incoming;
    std::size_t reads = 0;
    std::size_t sent_before_first_read = 0;
    bool broken_ = false;
};

// Answers carry the id of their command, events none; an event "gone" ends a scope.
class TestDialect : public MessageDialect {
  public:
    bool IsEvent(const nlohmann::json& message) const override { return !message.contains("id"); }
    // The message is the method name followed by the dumped error, so an error of "no" reads back
    // as Do.thing2 refused: "no" with the quotes kept.
    Status ErrorOf(const std::string& method, const nlohmann::json& message) const override {
        if (!message.contains("error")) return Status::Ok();
        return Status(kBrowserProtocolError, method + " refused: " + message["error"].dump());
    }
    void HandleEvent(const nlohmann::json& message) override {
        // Records the scope the event names, which IsGone then reports. The meanwhile case sends
        // "other" first, showing that only the call's own scope ends it.
        if (message["method"] == "gone") gone.insert(message["params"].value("scope", ""));
    }
    bool IsGone(const std::string& scope) const override { return gone.contains(scope); }
    std::set<std::string> gone;
};

struct Fixture {
    // The channel owns the transport; the raw pointer kept here is valid only while channel lives.
    // CallMany takes no timeout of its own, so tests that expect it to time out shorten this one.
    explicit Fixture(milliseconds timeout = seconds(5)) {
        auto owned = std::make_unique<ScriptedTransport>();
        transport = owned.get();
        channel = std::make_unique<MessageChannel>(std::move(owned), dialect, "http://127.0.0.1:9",
                                                   timeout);
    }
    TestDialect dialect;
    ScriptedTransport* transport = nullptr;
    std::unique_ptr<MessageChannel> channel;
};

// The body carries no id; the first test expects the channel to add one to each command, as
// held[i]["id"] shows.
ChannelCommand Command(const std::string& method, int value) {
    return {method, {{"method", method}, {"params", {{"value", value}}}}};
}

// Copies the command's id so the channel can match this reply to it.
nlohmann::json Answer(const nlohmann::json& command, nlohmann::json result) {
    return {{"id", command["id"]}, {"result", std::move(result)}};
}

// Several commands go out before any answer is read; each answer finds its command by id,
// whatever their order, past events and a late answer to a call no longer waiting.
TEST(MessageChannelTest, SendsManyAtOnceAndMatchesAnswersById) {
    Fixture f;
    std::vector<nlohmann::json> observed;
    f.channel->set_event_observer([&](const nlohmann::json& event) { observed.push_back(event); });
    std::vector<nlohmann::json> listened;
    f.channel->add_event_listener([&](const nlohmann::json& event) { listened.push_back(event); });
    std::vector<nlohmann::json> held;
    // Holds back every reply until the third command arrives. If the channel read after the first
    // send, the snapshot checked below would show fewer than three.
    f.transport->respond = [&](const nlohmann::json& command) {
        held.push_back(command);
        if (held.size() < 3) return std::vector<nlohmann::json>{};
        // All three are in: answered last first, with an event, a stale answer and an error.
        return std::vector<nlohmann::json>{
            Answer(held[2], {{"n", 3}}),
            {{"method", "Page.loaded"}, {"params", {{"at", 1}}}},
            {{"id", 999}, {"result", {{"n", 0}}}},
            {{"id", held[1]["id"]}, {"error", "no"}},
            "not an object",
            Answer(held[0], {{"n", 1}}),
        };
    };

    std::vector<ChannelCommand> commands;
    for (int i = 1; i <= 3; ++i) commands.push_back(Command("Do.thing" + std::to_string(i), i));
    const std::vector<Result<nlohmann::json>> results =
        f.channel->CallMany(std::move(commands), "");

    // All three sends happened before the first Read.
    EXPECT_EQ(f.transport->sent_before_first_read, 3u);
    ASSERT_EQ(results.size(), 3u);
    ASSERT_TRUE(results[0].ok()) << results[0].status().message();
    EXPECT_EQ(results[0].value(), nlohmann::json({{"n", 1}}));
    ASSERT_FALSE(results[1].ok());
    // An error answer fails only its own result, with ErrorOf's message built from that command's
    // method.
    EXPECT_EQ(results[1].status().message(), "Do.thing2 refused: \"no\"");
    ASSERT_TRUE(results[2].ok()) << results[2].status().message();
    EXPECT_EQ(results[2].value(), nlohmann::json({{"n", 3}}));
    // Each command went whole with an id of its own.
    ASSERT_EQ(held.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(held[i]["method"], "Do.thing" + std::to_string(i + 1));
        EXPECT_EQ(held[i]["params"]["value"], i + 1);
    }
    // Ids rise in send order, one per command.
    EXPECT_LT(held[0]["id"], held[1]["id"]);
    EXPECT_LT(held[1]["id"], held[2]["id"]);
    const nlohmann::json event = {{"method", "Page.loaded"}, {"params", {{"at", 1}}}};
    // Exactly one event reaches both the observer and the listener; the answer with id 999, the
    // error and the bare string are not passed on as events.
    EXPECT_EQ(observed, std::vector<nlohmann::json>{event});
    EXPECT_EQ(listened, std::vector<nlohmann::json>{event});

    // A later call gets a new id, and an answer without a result reads as an empty one.
    f.transport->respond = [](const nlohmann::json& command) {
        // A reply with an id and no result; the check below expects it to read as an empty object.
        return std::vector<nlohmann::json>{{{"id", command["id"]}}};
    };
    const Result<nlohmann::json> next = f.channel->Call(Command("Do.more", 4), "", seconds(1));
    ASSERT_TRUE(next.ok()) << next.status().message();
    EXPECT_EQ(next.value(), nlohmann::json::object());
    // The new id is above every id used by CallMany.
    EXPECT_GT(f.transport->sent.back()["id"], held[2]["id"]);
}

// Every way a call can fail to get its answer, each said as what it is.
TEST(MessageChannelTest, FailsWithoutAnswerAsTheCauseSays) {
    enum class Trouble { kSilence, kCancelled, kBroken, kScopeGoesMeanwhile, kScopeGoneBefore };
    struct Case {
        const char* what;
        Trouble trouble;
        std::int32_t code;
        const char* shown;
        bool sent;
    };
    // The last field says whether the command should have been written. The broken and
    // already-gone cases expect the call to fail before sending anything.
    const Case cases[] = {
        {"no answer in time", Trouble::kSilence, kBrowserTimeout, "within 0.3 seconds", true},
        {"the run is stopped", Trouble::kCancelled, kBrowserInterrupted, "interrupted", true},
        {"the connection broke", Trouble::kBroken, kBrowserConnectionLost,
         "at http://127.0.0.1:9 was lost (reset by peer)", false},
        {"the tab closes meanwhile", Trouble::kScopeGoesMeanwhile, kBrowserTargetClosed,
         "was closed", true},
        {"the tab closed before", Trouble::kScopeGoneBefore, kBrowserTargetClosed, "was closed",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 300 ms matches the silence case's per-call timeout; "within 0.3 seconds" is that value
        // shown in seconds.
        Fixture f(milliseconds(300));
        bool cancel = false;
        f.channel->set_cancelled([&cancel] { return cancel; });
        switch (c.trouble) {
            case Trouble::kSilence:
                break;
            case Trouble::kCancelled:
                // cancel turns true during the send, so it is already set when the channel starts
                // waiting for the answer.
                f.transport->respond = [&cancel](const nlohmann::json&) {
                    cancel = true;
                    return std::vector<nlohmann::json>{};
                };
                break;
            case Trouble::kBroken:
                f.transport->broken_ = true;
                break;
            case Trouble::kScopeGoesMeanwhile:
                f.transport->respond = [](const nlohmann::json&) {
                    return std::vector<nlohmann::json>{
                        {{"method", "gone"}, {"params", {{"scope", "other"}}}},
                        {{"method", "gone"}, {"params", {{"scope", "tab"}}}}};
                };
                break;
            case Trouble::kScopeGoneBefore:
                f.dialect.gone.insert("tab");
                break;
        }
        const auto start = steady_clock::now();
        const Result<nlohmann::json> call =
            f.channel->Call(Command("Do.it", 1), "tab",
                            c.trouble == Trouble::kSilence ? milliseconds(300) : seconds(10));
        const auto took = steady_clock::now() - start;

        ASSERT_FALSE(call.ok());
        EXPECT_EQ(call.status().code(), c.code);
        EXPECT_NE(call.status().message().find(c.shown), std::string::npos)
            << call.status().message();
        EXPECT_EQ(f.transport->sent.size(), c.sent ? 1u : 0u);
        if (c.trouble == Trouble::kSilence) {
            // Silence must wait the full 300 ms before failing.
            EXPECT_GE(took, milliseconds(300));
        }
        EXPECT_LT(took, seconds(2));
    }
}

// A failure that ends the wait fails only the calls not answered yet.
TEST(MessageChannelTest, AFailureInTheMiddleKeepsTheAnswersAlreadyIn) {
    Fixture f(milliseconds(200));
    // Only the second command is ever answered.
    f.transport->respond = [](const nlohmann::json& command) {
        if (command["params"]["value"] != 2) return std::vector<nlohmann::json>{};
        return std::vector<nlohmann::json>{Answer(command, "second")};
    };
    std::vector<ChannelCommand> commands;
    for (int i = 1; i <= 3; ++i) commands.push_back(Command("Get", i));

    const std::vector<Result<nlohmann::json>> results =
        f.channel->CallMany(std::move(commands), "");

    ASSERT_EQ(results.size(), 3u);
    // The 200 ms timeout fails the first and third commands, while the second keeps the answer
    // that came in before it.
    EXPECT_EQ(results[0].status().code(), kBrowserTimeout);
    ASSERT_TRUE(results[1].ok());
    EXPECT_EQ(results[1].value(), "second");
    EXPECT_EQ(results[2].status().code(), kBrowserTimeout);
}

TEST(ParseBrowserMessageTest, ReadsALoneSurrogateAsAReplacementCharacter) {
    struct Case {
        const char* message;
        const char* value;  // the "value" string read back
    };
    const Case cases[] = {
        {R"({"value": "a\ud800b"})",
         "a\xEF\xBF\xBD"
         "b"},
        {R"({"value": "Great \ud83d"})", "Great \xEF\xBF\xBD"},
        {R"({"value": "\udc00\ud83d"})", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {R"({"value": "\ud83d\ude00 pair"})", "\xF0\x9F\x98\x80 pair"},
        {R"({"value": "\uD83D\uDE00"})", "\xF0\x9F\x98\x80"},
        {R"({"value": "\ud83d\ud83d\ude00"})", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {R"({"value": "\\ud800 is text"})", "\\ud800 is text"},
        {R"({"value": "\\\ud800"})", "\\\xEF\xBF\xBD"},
        {R"({"value": "end \ud800"})", "end \xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The test expects an object here and a discarded value for input that is not JSON.
        const nlohmann::json message = ParseBrowserMessage(c.message);
        ASSERT_TRUE(message.is_object());
        EXPECT_EQ(message["value"], c.value);
    }
    // What is not JSON stays refused.
    for (const char* broken : {R"({"value": "\ud80)", R"({"value": "\u"})", "", "{"}) {
        SCOPED_TRACE(broken);
        EXPECT_TRUE(ParseBrowserMessage(broken).is_discarded());
    }
}

}  // namespace
