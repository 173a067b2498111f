// The `kestrune` program as a user starts it: its own main, its exit status and its output.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/loopback_http_server.h"
#include "testsupport/zip_readers.h"

namespace {

TEST(KestruneProgramTest, AnswersFromTheCommandLineWithAnExitStatus) {
    const RefusingLoopbackPort refusing;
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(refusing.port());
    struct Case {
        std::vector<std::string> arguments;
        int exit_code;
        std::vector<std::string> output_parts;
    };
    const Case cases[] = {
        {{KESTRUNE_PROGRAM, "--version"}, 0, {"kestrune 1.0\n"}},
        {{KESTRUNE_PROGRAM, "--help"}, 0, {"Usage: kestrune", "--remote-debugging-port=9222"}},
        {{KESTRUNE_PROGRAM}, 1, {"the main dialog is not built yet"}},
        {{KESTRUNE_PROGRAM, "--batch", "--period", "weekly"}, 1, {"unknown period \"weekly\""}},
        // The browser is looked for where the user said, and the user learns how to start one.
        {{KESTRUNE_PROGRAM, "--batch", "--devtools", nowhere},
         1,
         {"Could not reach the browser at " + nowhere + ":",
          "--remote-debugging-port=" + std::to_string(refusing.port())}},
        {{"env", "KESTRUNE_DEVTOOLS=" + nowhere, KESTRUNE_PROGRAM, "--batch"},
         1,
         {"Could not reach the browser at " + nowhere + ":"}},
        {{KESTRUNE_PROGRAM, "--open", "http://127.0.0.1:1/"}, 1, {"--open is not available yet"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const ProcessResult result = RunProcess(c.arguments);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
        for (const std::string& part : c.output_parts) {
            EXPECT_NE(result.output.find(part), std::string::npos) << result.output;
        }
    }
}

}  // namespace
