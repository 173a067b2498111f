/*
 * Parses the arguments and hands the parsed command line to the command its mode selects, after
 * settling which browser the run uses. RunProgram parses with the DevTools address from the
 * environment and the URL parser. RunCommandLine then reports a parse failure with a pointer to
 * --help. Otherwise it calls ChooseBrowser, and only then the command's run function, so that
 * `use_browser` is told the browser before any connect or launch.
 */
#include "app/program.h"

#include <optional>
#include <ostream>
#include <string>

#include "app/command_line.h"
#include "app/commands.h"

namespace {

// Tells `services` which browser the run archives from: --browser, else $KESTRUNE_BROWSER.
// Returns 1 after saying why when the environment names no known browser or this build cannot
// speak to the one named, else 0.
int ChooseBrowser(const CommandLine& line, const ProgramServices& services) {
    if (!CommandFor(line.mode).uses_browser) return 0;
    std::string browser = line.browser;
    // An explicit --browser wins, and the environment is read only when --browser is empty. When
    // both are empty, `browser` stays empty and the run goes on without calling `use_browser`.
    if (browser.empty() && !services.browser_from_environment.empty()) {
        const std::optional<std::string> named = BrowserNamed(services.browser_from_environment);
        if (!named) {
            services.err << "kestrune: unknown browser \"" << services.browser_from_environment
                         << "\" in $KESTRUNE_BROWSER: give chromium or firefox\n";
            return 1;
        }
        browser = *named;
    }
    if (browser.empty()) return 0;
    // A build without `use_browser` accepts "chromium" silently. Any other name ends the run with
    // 1.
    if (!services.use_browser) {
        if (browser == "chromium") return 0;
        services.err << "kestrune: this kestrune speaks to Chromium alone, not to " << browser
                     << ".\n";
        return 1;
    }
    services.use_browser(browser);
    return 0;
}

}  // namespace

int RunProgram(const std::vector<std::string>& arguments, const ProgramServices& services) {
    return RunCommandLine(
        ParseCommandLine(arguments, services.devtools_from_environment, services.url_parser),
        services);
}

int RunCommandLine(const Result<CommandLine>& parsed, const ProgramServices& services) {
    if (!parsed.ok()) {
        services.err << "kestrune: " << parsed.status().message()
                     << "\nTry 'kestrune --help' for more information.\n";
        return 1;
    }
    const CommandLine& line = parsed.value();
    if (const int chosen = ChooseBrowser(line, services); chosen != 0) return chosen;
    return CommandFor(line.mode).run(line, services);
}
