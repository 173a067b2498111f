#pragma once

// A headless browser process of the program's own, whatever browser it is: started with a fresh
// private profile in the system's temporary folder (which also holds the home, configuration,
// cache and temporary folders the browser is given), stopped and its profile removed when the
// object goes. Nothing of it outlives the object, nor the program: the browser ends when the
// program does, however it ends, and a profile left by a program that was killed is removed at
// the next start. HeadlessChromium and HeadlessFirefox say how their browser is started.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"

// How one browser is started and found ready.
struct HeadlessBrowserOptions {
    // Names the profile folder ("kestrune-<name>-XXXXXX") and the log of the browser's own
    // output in it ("<name>.log").
    std::string name;
    std::string program;
    // The command line (the program first) for the fresh `profile`; it may write files into it.
    std::function<std::vector<std::string>(const std::filesystem::path& profile)> command_line;
    // The browser's endpoint URL once it answers, read from the profile and the `log` of its
    // output; nothing while it does not yet. `left`: the time there is to look.
    std::function<std::optional<std::string>(const std::filesystem::path& profile,
                                             const std::filesystem::path& log,
                                             std::chrono::milliseconds left)>
        endpoint;
    // What the browser failed to do in time, as the failure says: "open its DevTools port".
    std::string awaited;
};

class HeadlessBrowser {
  public:
    // Starts the browser of `options` and waits up to `timeout` until its endpoint answers. A
    // failure (kBrowserNotStarted, with the end of the browser's output) when the program cannot
    // be started or its endpoint does not come up, or kBrowserInterrupted as soon as `cancelled`
    // says so; nothing is left running then. Removes stale profiles first.
    static Result<std::unique_ptr<HeadlessBrowser>> Start(const HeadlessBrowserOptions& options,
                                                          std::chrono::milliseconds timeout,
                                                          const std::function<bool()>& cancelled);

    // Removes the profiles in the temporary folder whose program has ended (killed before it
    // could remove them), after stopping any browser still using one.
    static void RemoveStaleProfiles();
    // The last resort of a program that must end at once, from any thread: kills the browsers
    // of this process and removes their profiles, without waiting for their objects.
    static void StopAllNow();

    // Stops the browser (asks it to end, then forces it), and removes the profile.
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    const std::string& endpoint_url() const { return endpoint_url_; }
    pid_t pid() const { return pid_; }
    const std::filesystem::path& profile() const { return profile_; }

  private:
    HeadlessBrowser(pid_t pid, std::filesystem::path profile);
    void Stop();

    pid_t pid_ = -1;
    std::filesystem::path profile_;
    std::string endpoint_url_;
};
