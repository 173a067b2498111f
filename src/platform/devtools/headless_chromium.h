#pragma once

// A headless Chromium of the program's own, for archiving a URL without the user's browser (and
// for tests): started with a fresh private profile and a loopback DevTools port, stopped and its
// profile removed when the object goes. Not the user's browser: nothing of it outlives the object,
// nor the program: the browser ends when the program does, however it ends, and a profile left by
// a program that was killed is removed at the next start.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/status.h"
#include "platform/devtools/headless_browser.h"

inline constexpr const char* kChromiumProgram = "/usr/bin/chromium";

class HeadlessChromium {
  public:
    // Starts `program` headless, with a fresh profile in the system's temporary folder (which
    // also holds the home, configuration, cache and temporary folders the browser is given) and
    // a DevTools port that the browser picks free on 127.0.0.1, and waits up to `timeout` until
    // its DevTools endpoint answers. A failure when the program cannot be started or its endpoint
    // does not come up, or kBrowserInterrupted as soon as `cancelled` says so; nothing is left
    // running then. Removes stale profiles first (see RemoveStaleProfiles).
    static Result<std::unique_ptr<HeadlessChromium>> Start(
        const std::string& program = kChromiumProgram,
        std::chrono::milliseconds timeout = std::chrono::seconds(30),
        const std::function<bool()>& cancelled = {});

    // Removes the profiles in the temporary folder whose program has ended (killed before it
    // could remove them), after stopping any browser still using one: those of every headless
    // browser of the program.
    static void RemoveStaleProfiles() { HeadlessBrowser::RemoveStaleProfiles(); }
    // The last resort of a program that must end at once, from any thread: kills the browsers
    // of this process (Chromium and any other) and removes their profiles, without waiting for
    // their objects.
    static void StopAllNow() { HeadlessBrowser::StopAllNow(); }

    // "http://127.0.0.1:<port>".
    const std::string& endpoint_url() const { return process_->endpoint_url(); }
    pid_t pid() const { return process_->pid(); }
    const std::filesystem::path& profile() const { return process_->profile(); }

  private:
    explicit HeadlessChromium(std::unique_ptr<HeadlessBrowser> process)
        : process_(std::move(process)) {}

    // Stops the browser and removes the profile when it goes.
    std::unique_ptr<HeadlessBrowser> process_;
};
