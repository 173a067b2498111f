// The WebDriver BiDi client and the program's own headless Firefox, against a real Firefox.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/bidi/bidi_client.h"
#include "platform/bidi/headless_firefox.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// Returns nullptr after recording the failure, so each caller stops on its ASSERT_NE.
std::unique_ptr<HeadlessFirefox> StartFirefox() {
    Result<std::unique_ptr<HeadlessFirefox>> started = HeadlessFirefox::Start();
    EXPECT_TRUE(started.ok()) << started.status().message();
    if (!started.ok()) return nullptr;
    return std::move(started).value();
}

// Prints how long the session took to open. The 10 s deadline is the only limit the test sets.
std::unique_ptr<BidiClient> ConnectTo(const HeadlessFirefox& firefox) {
    const auto start = steady_clock::now();
    Result<std::unique_ptr<BidiClient>> client =
        BidiClient::Connect(firefox.endpoint_url(), seconds(10));
    // A figure, not a verdict: how long the browser takes to open a session.
    std::cout << "session after "
              << std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count()
              << " ms\n";
    EXPECT_TRUE(client.ok()) << client.status().message();
    if (!client.ok()) return nullptr;
    return std::move(client).value();
}

// The browsing context of a new tab.
std::string NewTab(BidiClient& client) {
    // An answer without a context field gives an empty string, which callers assert against.
    const Result<nlohmann::json> created = client.Call("browsingContext.create", {{"type", "tab"}});
    EXPECT_TRUE(created.ok()) << created.status().message();
    return created.ok() ? created.value().value("context", std::string()) : std::string();
}

// kill with signal 0 only checks that the process exists, so a result of 0 means the browser is
// running.
TEST(HeadlessFirefoxTest, StopsTheBrowserItStartedAndRemovesItsProfile) {
    std::unique_ptr<HeadlessFirefox> firefox = StartFirefox();
    ASSERT_NE(firefox, nullptr);
    const pid_t pid = firefox->pid();
    const std::filesystem::path profile = firefox->profile();
    EXPECT_EQ(kill(pid, 0), 0);
    EXPECT_TRUE(std::filesystem::is_directory(profile));
    EXPECT_TRUE(firefox->endpoint_url().starts_with("http://127.0.0.1:"));
    {
        const std::unique_ptr<BidiClient> client = ConnectTo(*firefox);
        ASSERT_NE(client, nullptr);
        const Result<nlohmann::json> tree = client->Call("browsingContext.getTree");
        ASSERT_TRUE(tree.ok()) << tree.status().message();
        EXPECT_FALSE(tree.value().value("contexts", nlohmann::json::array()).empty());
    }

    // Destroying the HeadlessFirefox must end the process and remove its profile directory.
    firefox.reset();

    // -1 with ESRCH means no such process is left.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(std::filesystem::exists(profile));
}

// A path that does not exist fails as kBrowserNotStarted, names the path, and returns before the 5
// s start deadline.
TEST(HeadlessFirefoxTest, AProgramThatCannotRunIsAClearFailure) {
    const auto start = steady_clock::now();
    const Result<std::unique_ptr<HeadlessFirefox>> started =
        HeadlessFirefox::Start("/nonexistent/firefox", seconds(5));
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.status().code(), kBrowserNotStarted);
    EXPECT_NE(started.status().message().find("/nonexistent/firefox"), std::string::npos);
    EXPECT_LT(steady_clock::now() - start, seconds(5));
}

TEST(BidiClientE2eTest, TheBrowserTakesOneSessionAtATimeAndANewOneOnceItHasEnded) {
    const std::unique_ptr<HeadlessFirefox> firefox = StartFirefox();
    ASSERT_NE(firefox, nullptr);
    std::unique_ptr<BidiClient> first = ConnectTo(*firefox);
    ASSERT_NE(first, nullptr);

    // While the first session is open, a second Connect is refused with a message about another
    // program. Once the first is reset, a new one connects.
    const Result<std::unique_ptr<BidiClient>> second =
        BidiClient::Connect(firefox->endpoint_url(), seconds(10));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.status().code(), kBrowserProtocolError);
    EXPECT_NE(second.status().message().find("another program"), std::string::npos)
        << second.status().message();

    first.reset();
    EXPECT_NE(ConnectTo(*firefox), nullptr);
}

TEST(BidiClientE2eTest, ACallToAClosedTabFailsAsClosed) {
    const std::unique_ptr<HeadlessFirefox> firefox = StartFirefox();
    ASSERT_NE(firefox, nullptr);
    const std::unique_ptr<BidiClient> client = ConnectTo(*firefox);
    ASSERT_NE(client, nullptr);
    const std::string tab = NewTab(*client);
    ASSERT_FALSE(tab.empty());

    ASSERT_TRUE(client->Call("browsingContext.close", {{"context", tab}}).ok());
    // The browser's own answer, for a call that does not name the context for the client.
    const Result<nlohmann::json> evaluated = client->Call(
        "script.evaluate",
        {{"expression", "1"}, {"target", {{"context", tab}}}, {"awaitPromise", false}});

    ASSERT_FALSE(evaluated.ok());
    EXPECT_EQ(evaluated.status().code(), kBrowserTargetClosed) << evaluated.status().message();
    // The browser's refusal marks the context as gone in the client, and a later call that names
    // it fails as closed.
    EXPECT_TRUE(client->IsContextGone(tab));
    const Result<nlohmann::json> named = client->Call("browsingContext.getTree", {}, tab);
    EXPECT_EQ(named.status().code(), kBrowserTargetClosed);
}

TEST(BidiClientE2eTest, AnAnswerThatDoesNotComeInTimeFailsAndTheNextCallIsAnswered) {
    const std::unique_ptr<HeadlessFirefox> firefox = StartFirefox();
    ASSERT_NE(firefox, nullptr);
    const std::unique_ptr<BidiClient> client = ConnectTo(*firefox);
    ASSERT_NE(client, nullptr);
    const std::string tab = NewTab(*client);
    ASSERT_FALSE(tab.empty());
    const auto start = steady_clock::now();

    // Awaiting a promise that never settles keeps the answer from coming. The 1.5 s deadline makes
    // the call fail as a timeout well within 5 s.
    const Result<nlohmann::json> stuck = client->Call("script.evaluate",
                                                      {{"expression", "new Promise(() => {})"},
                                                       {"target", {{"context", tab}}},
                                                       {"awaitPromise", true}},
                                                      tab, milliseconds(1500));

    ASSERT_FALSE(stuck.ok());
    EXPECT_EQ(stuck.status().code(), kBrowserTimeout);
    EXPECT_LT(steady_clock::now() - start, seconds(5));
    // The connection stays usable after a timeout: the next call gets its own answer, 42.
    const Result<nlohmann::json> next = client->Call(
        "script.evaluate",
        {{"expression", "6 * 7"}, {"target", {{"context", tab}}}, {"awaitPromise", false}});
    ASSERT_TRUE(next.ok()) << next.status().message();
    EXPECT_EQ(next.value()["result"]["value"], 42);
}

TEST(BidiClientE2eTest, ABrowserThatEndsLosesTheConnection) {
    std::unique_ptr<HeadlessFirefox> firefox = StartFirefox();
    ASSERT_NE(firefox, nullptr);
    const std::unique_ptr<BidiClient> client = ConnectTo(*firefox);
    ASSERT_NE(client, nullptr);

    // SIGKILL ends Firefox without a chance to close the connection, so the next call fails as
    // lost and names the endpoint.
    kill(firefox->pid(), SIGKILL);
    const Result<nlohmann::json> tree = client->Call("browsingContext.getTree");

    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.status().code(), kBrowserConnectionLost) << tree.status().message();
    EXPECT_NE(tree.status().message().find(firefox->endpoint_url()), std::string::npos);
}

}  // namespace
