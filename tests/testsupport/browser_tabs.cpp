/*
 * Each tab helper attaches a flattened DevTools session to the target, sends one command in it and
 * detaches again. AlertPage builds a page for dialog tests.
 */
#include "testsupport/browser_tabs.h"

#include <nlohmann/json.hpp>

#include "platform/devtools/devtools_client.h"

// The detach is sent whatever the outcome and its answer is ignored; only the bringToFront answer
// decides the status.
Status BringTabToFront(DevToolsClient& client, const std::string& target_id) {
    const Result<nlohmann::json> attached =
        client.Call("Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}});
    if (!attached.ok()) return attached.status();
    const std::string session = attached.value()["sessionId"];
    const Result<nlohmann::json> front = client.Call("Page.bringToFront", nullptr, session);
    client.Call("Target.detachFromTarget", {{"sessionId", session}});
    return front.ok() ? Status() : front.status();
}

// Without awaitPromise a promise is not waited for; returnByValue makes the value come back as
// JSON.
Result<nlohmann::json> EvaluateInTab(DevToolsClient& client, const std::string& target_id,
                                     const std::string& expression) {
    const Result<nlohmann::json> attached =
        client.Call("Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}});
    if (!attached.ok()) return attached.status();
    const std::string session = attached.value()["sessionId"];
    const Result<nlohmann::json> result = client.Call(
        "Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session);
    client.Call("Target.detachFromTarget", {{"sessionId", session}});
    if (!result.ok()) return result.status();
    // A result without a value, such as undefined, gives JSON null.
    return result.value()["result"].value("value", nlohmann::json());
}

// The alert starts only after the load event plus the delay, so the page finishes loading first.
std::string AlertPage(int delay_ms) {
    return "<html><head><title>Alert</title><script>window.addEventListener('load', () => "
           "setTimeout(() => alert('stuck'), " +
           std::to_string(delay_ms) + "));</script></head><body>alert</body></html>";
}
