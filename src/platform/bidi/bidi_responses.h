#pragma once

// The bodies of the responses a browser spoken to over WebDriver BiDi receives while the program
// is connected, kept by the browser itself (a network data collector) and asked for by request:
// a page the program opens, or one loaded or reloaded after it connected, has its resources in
// the browser without a second request to the server. A page loaded before has none here.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/bidi/bidi_client.h"

// The largest body of one response the browser is asked to keep; a larger one is downloaded.
inline constexpr std::size_t kCollectedBodyBytes = 64 * 1024 * 1024;

class BidiResponses {
  public:
    // Asks the browser behind `client` to keep the bodies of the responses of every page from now
    // on and to tell of each completed one. Nothing when the browser cannot collect them (one
    // that knows no network.addDataCollector): its resources come from elsewhere.
    static std::shared_ptr<BidiResponses> Start(BidiClient& client);

    // The body of the last successful response for `url` in the browsing context `context` since
    // the start that the browser kept, exactly as it came, or nothing when the browser kept
    // none: what a frame loaded is its own document's, not its parent's. A response the page took
    // from its memory cache has no body of its own (Firefox gives none for pictures): an earlier
    // one of the same URL may. The browser keeps text as the characters it decoded: that is its
    // bytes only when they are ASCII or the response said they are UTF-8. `client` is the one it
    // was started with.
    std::optional<std::string> Body(BidiClient& client, const std::string& context,
                                    const std::string& url);

  private:
    explicit BidiResponses(std::string collector) : collector_(std::move(collector)) {}
    void Record(const nlohmann::json& event);

    std::string collector_;
    // (context, url) -> the request ids of its successful responses, the last last.
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> requests_;
    // The request ids of responses that said their text is UTF-8.
    std::set<std::string> utf8_;
};
