// `kestrune serve`: the archive viewer over the data folder's index, until the run is interrupted.

#include <ostream>
#include <string>

#include "app/commands.h"
#include "app/data_folder.h"
#include "app/program.h"
#include "viewer/serve_command.h"

int RunServeCommand(const CommandLine& line, const ProgramServices& services) {
    const Result<ServeOptions> options = ParseServeArguments(line.serve_arguments);
    if (!options.ok()) {
        services.err << "kestrune: " << options.status().message()
                     << "\nTry 'kestrune serve --help' for more information.\n";
        return 1;
    }
    std::string data_folder;
    // Help needs no data folder, so EnterDataFolder runs only when serving. With help,
    // `data_folder` stays empty and the current directory is left as it was.
    if (!options.value().help) {
        const Result<std::string> entered = EnterDataFolder();
        if (!entered.ok()) {
            services.err << "kestrune: " << entered.status().message() << '\n';
            return 1;
        }
        data_folder = entered.value();
    }
    // An empty `services.interrupted` is swapped for this always-false check. RunServe is
    // therefore always handed something callable, and without an interrupt source it is never told
    // to stop.
    const std::function<bool()> never = [] { return false; };
    return RunServe(options.value(), data_folder, services.out, services.err,
                    services.interrupted ? services.interrupted : never);
}
