/*
 * Starts a headless Firefox through the shared HeadlessBrowser launcher by supplying it two
 * callbacks. The command-line callback first writes the preference file into the fresh profile,
 * then builds the arguments. The endpoint callback reads the browser's log and passes it to
 * BidiEndpointInOutput, which turns the listening line into an http address. Start passes on the
 * launcher's failure as is, or wraps the running process.
 */
#include "platform/bidi/headless_firefox.h"

#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "platform/automation/browser_socket.h"

namespace {

// Preferences of the private profile: a browser for one page, that asks nothing of the network
// on its own and shows nothing of a first start.
constexpr const char* kPreferences = R"(user_pref("app.update.disabledForTesting", true);
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.startup.page", 0);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("browser.safebrowsing.downloads.enabled", false);
user_pref("browser.safebrowsing.update.enabled", false);
user_pref("browser.newtabpage.enabled", false);
user_pref("browser.region.network.url", "");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("extensions.getAddons.cache.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("services.settings.server", "");
user_pref("messaging-system.rsexperimentloader.enabled", false);
)";

}  // namespace

std::optional<std::string> BidiEndpointInOutput(const std::string& output) {
    constexpr std::string_view kLine = "WebDriver BiDi listening on ";
    const std::size_t at = output.find(kLine);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t start = at + kLine.size();
    const std::size_t end = output.find_first_of("\r\n", start);
    if (end == std::string::npos) return std::nullopt;  // the line is still being written
    const std::optional<WebSocketAddress> address =
        ParseWebSocketUrl(output.substr(start, end - start));
    if (!address) return std::nullopt;
    const bool ipv6 = address->host.find(':') != std::string::npos;
    return "http://" + (ipv6 ? "[" + address->host + "]" : address->host) + ":" + address->port;
}

Result<std::unique_ptr<HeadlessFirefox>> HeadlessFirefox::Start(
    const std::string& program, std::chrono::milliseconds timeout,
    const std::function<bool()>& cancelled) {
    const HeadlessBrowserOptions options{
        .name = "firefox",
        .program = program,
        .command_line =
            [&](const std::filesystem::path& profile) {
                // The preferences are written as user.js into the profile before the arguments are
                // returned, so the browser reads them when it starts. The file is given owner-only
                // permissions.
                WriteFileAtomically(profile / "user.js", kPreferences, 0600);
                return std::vector<std::string>{
                    program,
                    "--headless",
                    "--no-remote",
                    "--profile",
                    profile.string(),
                    // The browser picks a free port and names it in its output: no other program
                    // can take the port between our choosing it and the browser binding it.
                    "--remote-debugging-port",
                    "0",
                    "about:blank",
                };
            },
        .endpoint = [](const std::filesystem::path&, const std::filesystem::path& log,
                       std::chrono::milliseconds) -> std::optional<std::string> {
            // The whole log is read afresh on each call, in binary so line ends reach
            // BidiEndpointInOutput unchanged. A log whose listening line is not yet complete gives
            // nothing.
            std::ifstream file(log, std::ios::binary);
            const std::string output((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
            return BidiEndpointInOutput(output);
        },
        .awaited = "open its WebDriver BiDi port",
    };
    Result<std::unique_ptr<HeadlessBrowser>> started =
        HeadlessBrowser::Start(options, timeout, cancelled);
    if (!started.ok()) return started.status();
    // The constructor is private, so the object is made with new rather than std::make_unique.
    return std::unique_ptr<HeadlessFirefox>(new HeadlessFirefox(std::move(started).value()));
}
