#pragma once

// A headless Firefox of the program's own, for archiving a URL with Firefox without the user's
// browser (and for tests): started with a fresh private profile and a WebDriver BiDi port it
// picks free on 127.0.0.1, stopped and its profile removed when the object goes (see
// HeadlessBrowser). Not the user's browser.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/status.h"
#include "platform/devtools/headless_browser.h"

inline constexpr const char* kFirefoxProgram = "/usr/bin/firefox-esr";

class HeadlessFirefox {
  public:
    // Starts `program` headless and waits up to `timeout` until it says on which port its BiDi
    // server listens. Failures as HeadlessBrowser::Start.
    static Result<std::unique_ptr<HeadlessFirefox>> Start(
        const std::string& program = kFirefoxProgram,
        std::chrono::milliseconds timeout = std::chrono::seconds(30),
        const std::function<bool()>& cancelled = {});

    // "http://127.0.0.1:<port>", the address BidiClient::Connect takes.
    const std::string& endpoint_url() const { return process_->endpoint_url(); }
    pid_t pid() const { return process_->pid(); }
    const std::filesystem::path& profile() const { return process_->profile(); }

  private:
    explicit HeadlessFirefox(std::unique_ptr<HeadlessBrowser> process)
        : process_(std::move(process)) {}

    // Stops the browser and removes the profile when it goes.
    std::unique_ptr<HeadlessBrowser> process_;
};

// The endpoint "http://HOST:PORT" named by the line "WebDriver BiDi listening on ws://HOST:PORT"
// that Firefox writes to its output once its BiDi server listens; nothing before it has.
std::optional<std::string> BidiEndpointInOutput(const std::string& output);
