#include "platform/devtools/headless_chromium.h"

#include <unistd.h>

#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "platform/devtools/devtools_client.h"

namespace {

// The browser writes its port here, in the profile, once its DevTools server listens.
constexpr const char* kActivePortFile = "DevToolsActivePort";

// The port the browser wrote, or 0 while it has written none.
unsigned ActivePort(const std::filesystem::path& profile) {
    std::ifstream file(profile / kActivePortFile);
    unsigned port = 0;
    if (!(file >> port) || port == 0 || port > 65535) return 0;
    return port;
}

}  // namespace

Result<std::unique_ptr<HeadlessChromium>> HeadlessChromium::Start(
    const std::string& program, std::chrono::milliseconds timeout,
    const std::function<bool()>& cancelled) {
    const HeadlessBrowserOptions options{
        .name = "chromium",
        .program = program,
        .command_line =
            [&](const std::filesystem::path& profile) {
                std::vector<std::string> arguments = {
                    program,
                    "--headless",
                    "--disable-gpu",
                    "--disable-quic",
                    "--no-first-run",
                    "--disable-background-networking",
                    "--disable-component-update",
                    "--disable-sync",
                    // Pages of one site share a page process once two are running, instead
                    // of each new tab starting one of its own: starting it costs a list of
                    // pages more than the page does. Pages of other sites still get their own.
                    "--renderer-process-limit=2",
                    "--user-data-dir=" + profile.string(),
                    "--disk-cache-dir=" + (profile / "cache").string(),
                    "--crash-dumps-dir=" + (profile / "crashes").string(),
                    // The browser picks a free port and names it in the profile: no other
                    // program can take the port between our choosing it and the browser
                    // binding it.
                    "--remote-debugging-port=0",
                    "--remote-debugging-address=127.0.0.1",
                };
                // Chromium refuses to run as root inside its sandbox.
                if (geteuid() == 0) arguments.insert(arguments.begin() + 1, "--no-sandbox");
                arguments.push_back("about:blank");
                return arguments;
            },
        .endpoint = [](const std::filesystem::path& profile, const std::filesystem::path&,
                       std::chrono::milliseconds left) -> std::optional<std::string> {
            const unsigned port = ActivePort(profile);
            if (port == 0) return std::nullopt;
            std::string url = "http://127.0.0.1:" + std::to_string(port);
            if (!DevToolsHttpGet(url, "/json/version", left).ok()) return std::nullopt;
            return url;
        },
        .awaited = "open its DevTools port",
    };
    Result<std::unique_ptr<HeadlessBrowser>> started =
        HeadlessBrowser::Start(options, timeout, cancelled);
    if (!started.ok()) return started.status();
    return std::unique_ptr<HeadlessChromium>(new HeadlessChromium(std::move(started).value()));
}
