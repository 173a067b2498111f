/*
 * Keeps track of which completed responses the browser holds bodies for, and fetches those bodies
 * on demand. Start creates a browser-side data collector, registers Record as an event listener
 * through a weak pointer, and subscribes to network.responseCompleted. Record files each usable
 * response's request id under its (context, URL) pair and notes which ones declared UTF-8. Body
 * walks those ids newest first and asks for the kept data with network.getData, naming the
 * collector made at start.
 */
#include "platform/bidi/bidi_responses.h"

#include <algorithm>
#include <cctype>

#include "platform/automation/document_scripts.h"

std::shared_ptr<BidiResponses> BidiResponses::Start(BidiClient& client) {
    Result<nlohmann::json> added =
        client.Call("network.addDataCollector",
                    {{"dataTypes", {"response"}}, {"maxEncodedDataSize", kCollectedBodyBytes}});
    if (!added.ok()) return nullptr;
    // An answer without a collector id is treated like a failed call, since no body could later be
    // asked for without it.
    const std::string collector = added.value().value("collector", std::string());
    if (collector.empty()) return nullptr;
    std::shared_ptr<BidiResponses> responses(new BidiResponses(collector));
    // The client may outlive what it tells.
    client.add_event_listener(
        [weak = std::weak_ptr<BidiResponses>(responses)](const nlohmann::json& event) {
            if (const std::shared_ptr<BidiResponses> alive = weak.lock()) alive->Record(event);
        });
    if (!client.Call("session.subscribe", {{"events", {"network.responseCompleted"}}}).ok()) {
        // The collector is removed again, and the result of that removal is not checked. The
        // listener stays with the client, but it finds the object gone once `responses` is
        // destroyed on return.
        client.Call("network.removeDataCollector", {{"collector", collector}});
        return nullptr;
    }
    return responses;
}

void BidiResponses::Record(const nlohmann::json& event) {
    if (event.value("method", std::string()) != "network.responseCompleted") return;
    const nlohmann::json& params = event["params"];
    // A document's own response (a navigation, a frame's included) is read live, never as a
    // resource of the page that holds the frame.
    if (params.contains("navigation") && params["navigation"].is_string()) return;
    const std::string context = params.value("context", std::string());
    const nlohmann::json request = params.value("request", nlohmann::json::object());
    const nlohmann::json response = params.value("response", nlohmann::json::object());
    const std::string id = request.value("request", std::string());
    const std::string url = request.value("url", std::string());
    // Only an integer status is accepted: 200 and 206 are kept, while 204, 304 and 404 are
    // dropped.
    const auto status = response.find("status");
    // An error page, a redirect or an empty answer is no copy of the resource.
    if (id.empty() || url.empty() || status == response.end() || !status->is_number_integer() ||
        status->get<int>() < 200 || status->get<int>() > 299 || status->get<int>() == 204) {
        return;
    }
    for (const nlohmann::json& header : response.value("headers", nlohmann::json::array())) {
        if (!header.is_object()) continue;
        std::string name = header.value("name", std::string());
        std::string value =
            header.value("value", nlohmann::json::object()).value("value", std::string());
        // Both name and value are lowercased, so a header like Content-Type: text/html;
        // Charset=UTF-8 matches the test below.
        for (std::string* text : {&name, &value}) {
            for (char& c : *text) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
        if (name == "content-type" && (value.find("charset=utf-8") != std::string::npos ||
                                       value.find("charset=\"utf-8\"") != std::string::npos)) {
            utf8_.insert(id);
        }
    }
    // A response without a context is not filed, so Body can never find it, although its UTF-8
    // mark is still kept.
    if (!context.empty()) requests_[{context, url}].push_back(id);
}

std::optional<std::string> BidiResponses::Body(BidiClient& client, const std::string& context,
                                               const std::string& url) {
    const auto ids = requests_.find({context, url});
    if (ids == requests_.end()) return std::nullopt;
    // The search goes newest first. If getData fails or the answer has no string value, it falls
    // back to the request before.
    for (auto id = ids->second.rbegin(); id != ids->second.rend(); ++id) {
        Result<nlohmann::json> data =
            client.Call("network.getData",
                        {{"dataType", "response"}, {"collector", collector_}, {"request", *id}});
        if (!data.ok()) continue;
        const nlohmann::json bytes = data.value().value("bytes", nlohmann::json::object());
        const auto value = bytes.find("value");
        if (value == bytes.end() || !value->is_string()) continue;
        const std::string type = bytes.value("type", std::string());
        // Base64 data is returned decoded, whatever charset the response declared.
        if (type == "base64") return DecodeBase64(value->get<std::string>());
        if (type != "string") continue;
        const std::string& text = value->get_ref<const std::string&>();
        const bool ascii = std::all_of(text.begin(), text.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // The newest string answer decides. Text with any byte at or above 0x80 from a response
        // not marked UTF-8 yields nothing, and older requests are not tried.
        if (ascii || utf8_.contains(*id)) return text;
        return std::nullopt;
    }
    return std::nullopt;
}
