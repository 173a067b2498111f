// The `kestrune` program: the real outside world handed to RunProgram.

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/printing_user_interface.h"
#include "app/program.h"
#include "links/resource_download.h"
#include "platform/browser.h"
#include "platform/curl_http_client.h"
#include "platform/zip_library.h"

namespace {

// Until the DevTools client is part of the program, every connection fails and says so. It is
// to become the DevTools browser's own connect function.
Result<std::unique_ptr<Browser>> ConnectToBrowser(const std::string&) {
    return Status(-1,
                  "this kestrune is built without its DevTools connection so far, so it cannot "
                  "talk to any browser yet");
}

std::tm Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void Pause(std::chrono::milliseconds length) { std::this_thread::sleep_for(length); }

}  // namespace

int main(int argc, char** argv) {
    PrintingUserInterface ui(std::cerr, Pause);
    CurlHttpClient http_client;
    HttpResourceDownloader downloader(http_client, ui);
    DzEz32Loader zip_library;
    const char* devtools = std::getenv("KESTRUNE_DEVTOOLS");
    const ProgramServices services{
        .out = std::cout,
        .err = std::cerr,
        .ui = ui,
        .downloader = downloader,
        .zip_library = zip_library,
        .today = Today,
        .pause = Pause,
        .connect = ConnectToBrowser,
        // --open needs a launcher for a headless Chromium of the program's own; without one the
        // program says that --open is not available yet.
        .launch = {},
        .devtools_from_environment = devtools == nullptr ? std::string() : std::string(devtools),
    };
    return RunProgram(std::vector<std::string>(argv + 1, argv + argc), services);
}
