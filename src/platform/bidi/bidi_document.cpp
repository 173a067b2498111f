/*
 * Reads a page or frame document through script calls aimed at one sandbox realm, which Open finds
 * with a throwaway evaluation and keeps for the document's life. Evaluate runs expressions through
 * Run, which wraps each in an async function returning JSON text. It passes failures to Explained,
 * which tells a closed tab or a navigation from other errors. ElementCount restarts the
 * ElementTexts reader, and with live state on it first gathers closed shadow roots and runs the
 * live-state script; ElementOuterHtml then reads through that reader. Frames are reached by
 * evaluating to a window and opening a new BidiDocument on its context, and BidiUrlCache looks
 * resources up in stored responses, then a sandbox fetch, then style sheet text.
 */
#include "platform/bidi/bidi_document.h"

#include <set>
#include <utility>

#include "platform/automation/document_scripts.h"
#include "platform/automation/page_scripts.h"

namespace {

// The name of the sandbox every document is read in.
constexpr const char* kSandboxName = "kestrune";

Status Unexpected(const std::string& what) {
    return Status(kBrowserProtocolError, "The browser gave an unexpected answer to " + what + ".");
}

// The value of a script.evaluate or script.callFunction `answer` as a remote value, or the
// page's exception.
Result<nlohmann::json> RemoteValue(const nlohmann::json& answer, const std::string& what) {
    // A page exception gives a failure whose message starts "The page could not be read";
    // Explained recognises that prefix and passes it on unchanged.
    if (answer.value("type", std::string()) == "exception") {
        const nlohmann::json details = answer.value("exceptionDetails", nlohmann::json::object());
        return Status(
            kBrowserProtocolError,
            "The page could not be read: " + details.value("text", std::string("an exception")));
    }
    const auto remote = answer.find("result");
    // A missing or non-object result is reported as an unexpected answer.
    if (remote == answer.end() || !remote->is_object()) return Unexpected(what);
    return *remote;
}

}  // namespace

std::optional<std::string> BidiUrlCache::CachedContent(const std::string& url) {
    // Only http and https resources are looked up, so other schemes give no content.
    const bool http = url.starts_with("http://") || url.starts_with("https://");
    if (!http) return std::nullopt;
    // What is still loading, or failed to load, is no copy of the resource.
    const Result<nlohmann::json> finished = document_.Evaluate(LoadFinishedExpression(url));
    // Only an exact `true` counts; a failed check also gives no content.
    if (!finished.ok() || finished.value() != true) return std::nullopt;
    // Bodies the browser kept are tried first, when this document was given the store.
    if (document_.responses_ != nullptr) {
        if (std::optional<std::string> body =
                document_.responses_->Body(*document_.client_, document_.context_, url)) {
            return body;
        }
    }
    // The fetch script's answer is base64 text decoded here, and a non-string answer moves on to
    // the style sheet.
    const Result<nlohmann::json> fetched =
        document_.Evaluate(ScriptCall(kCachedFetchScript, nlohmann::json::array({url})));
    if (fetched.ok() && fetched.value().is_string()) {
        return DecodeBase64(fetched.value().get<std::string>());
    }
    // The last resort is the rules of a style sheet loaded from `url`; none gives no content.
    const Result<nlohmann::json> sheet = document_.Evaluate(StyleSheetTextExpression(url));
    if (!sheet.ok() || !sheet.value().is_string()) return std::nullopt;
    return sheet.value().get<std::string>();
}

Result<std::unique_ptr<BidiDocument>> BidiDocument::Open(std::shared_ptr<BidiClient> client,
                                                         const std::string& context,
                                                         std::shared_ptr<BidiResponses> responses) {
    // The realm of this document's sandbox: later reads go to it alone, and fail once the
    // document is gone.
    Result<nlohmann::json> answer =
        client->Call("script.evaluate",
                     {{"expression", "0"},
                      {"target", {{"context", context}, {"sandbox", kSandboxName}}},
                      {"awaitPromise", false},
                      {"resultOwnership", "none"}},
                     context);
    // Failures are returned as they came, such as kBrowserTargetClosed for a context already gone.
    if (!answer.ok()) return answer.status();
    const std::string realm = answer.value().value("realm", std::string());
    // Without a realm id no later read could be aimed, so the answer counts as unexpected.
    if (realm.empty()) return Unexpected("script.evaluate");
    return std::unique_ptr<BidiDocument>(
        new BidiDocument(std::move(client), context, realm, std::move(responses)));
}

// client_ is declared first, so client_->call_timeout() is ready when texts_ is built. texts_ and
// cache_ both point back at this object, so it must not be copied or moved.
BidiDocument::BidiDocument(std::shared_ptr<BidiClient> client, std::string context,
                           std::string realm, std::shared_ptr<BidiResponses> responses)
    : client_(std::move(client)),
      context_(std::move(context)),
      realm_(std::move(realm)),
      responses_(std::move(responses)),
      texts_([this](const std::string& expression,
                    std::chrono::milliseconds timeout) { return Evaluate(expression, timeout); },
             client_->call_timeout()),
      cache_(*this) {}

Result<nlohmann::json> BidiDocument::Evaluate(const std::string& expression) {
    // Without a timeout the read uses the client's call timeout.
    return Evaluate(expression, client_->call_timeout());
}

Result<nlohmann::json> BidiDocument::Evaluate(const std::string& expression,
                                              std::chrono::milliseconds timeout) {
    Result<nlohmann::json> value = Run(expression, timeout);
    // Only failures are passed through Explained; values are returned as read.
    if (!value.ok()) return Explained(value.status());
    return value;
}

// For "document.title" the page runs "(async () => JSON.stringify([await (document.title)]))()"
// and answers with '["Home"]', which is read back as "Home". The array keeps undefined readable,
// since JSON.stringify([undefined]) gives "[null]".
Result<nlohmann::json> BidiDocument::Run(const std::string& expression,
                                         std::chrono::milliseconds timeout) {
    // The value comes as JSON text: one string to read, whatever its shape.
    Result<nlohmann::json> answer = client_->Call(
        "script.evaluate",
        {{"expression", "(async () => JSON.stringify([await (" + expression + ")]))()"},
         {"target", {{"realm", realm_}}},
         {"awaitPromise", true},
         {"resultOwnership", "none"}},
        context_, timeout);
    if (!answer.ok()) return answer.status();
    const Result<nlohmann::json> value = RemoteValue(answer.value(), "script.evaluate");
    if (!value.ok()) return value.status();
    const nlohmann::json& remote = value.value();
    // The wrapper always yields a string, so any other remote value is unexpected.
    if (remote.value("type", std::string()) != "string" || !remote.contains("value") ||
        !remote["value"].is_string()) {
        return Unexpected("script.evaluate");
    }
    const nlohmann::json values = ParseBrowserMessage(remote["value"].get<std::string>());
    // Anything but a one-element array is reported as unexpected.
    if (!values.is_array() || values.size() != 1) return Unexpected("script.evaluate");
    return values[0];
}

Status BidiDocument::Explained(const Status& failure) {
    // Only a closed target or a protocol error may mean the realm went; timeouts and interruptions
    // pass unchanged.
    if (failure.code() != kBrowserTargetClosed && failure.code() != kBrowserProtocolError) {
        return failure;
    }
    // A page exception is the page's own failure, not a lost realm.
    if (failure.code() == kBrowserProtocolError &&
        failure.message().find("The page could not be read") == 0) {
        return failure;
    }
    // The realm went: with its document, or with its tab.
    const Result<nlohmann::json> tree =
        client_->Call("browsingContext.getTree", {{"root", context_}, {"maxDepth", 0}}, context_);
    // A closed context returns its kBrowserTargetClosed, and any other tree failure keeps the
    // first failure. If the tree answers, the tab still exists, so the lost realm is taken as a
    // navigation or reload.
    if (!tree.ok()) return tree.status().code() == kBrowserTargetClosed ? tree.status() : failure;
    return Status(kBrowserNavigated,
                  "The page changed (it navigated or reloaded) while it was being saved: "
                  "save it again once it has loaded.");
}

Result<std::string> BidiDocument::EvaluateString(const std::string& expression) {
    Result<nlohmann::json> value = Evaluate(expression);
    if (!value.ok()) return value.status();
    // The failure names the expression that gave the wrong type.
    if (!value.value().is_string()) return Unexpected(expression);
    return value.value().get<std::string>();
}

Result<std::string> BidiDocument::Url() { return EvaluateString("document.URL"); }

Result<std::string> BidiDocument::BaseUrl() { return EvaluateString("document.baseURI"); }

Result<std::string> BidiDocument::Name() { return EvaluateString("document.title"); }

Result<std::string> BidiDocument::ReadyState() { return EvaluateString("document.readyState"); }

Result<std::string> BidiDocument::Doctype() { return EvaluateString(DoctypeExpression()); }

Result<std::size_t> BidiDocument::ElementCount() {
    Result<nlohmann::json> count = Evaluate(kElementCountExpression);
    if (!count.ok()) return count.status();
    if (!count.value().is_number_integer()) return Unexpected("document.all.length");
    const std::int64_t elements = count.value().get<std::int64_t>();
    // A negative count is read as the page having no element collection.
    if (elements < 0) return Status(kNoElementCollection, {});
    // Later ElementOuterHtml calls read against this count.
    texts_.Restart(static_cast<std::size_t>(elements));
    if (live_state_) {
        // Reading the live state walks the whole page, as serialising it does.
        const auto walking = std::chrono::duration_cast<std::chrono::milliseconds>(
            kSerialiseTimePerElement * static_cast<std::size_t>(elements));
        // The deadline grows with the page: the call timeout plus kSerialiseTimePerElement per
        // element. Were that 2 ms, a 10 s timeout with 5000 elements would give 20 s.
        if (const Status prepared = PrepareLiveState(client_->call_timeout() + walking);
            !prepared.ok()) {
            // Explained turns a realm lost during preparation into kBrowserNavigated or
            // kBrowserTargetClosed.
            return Explained(prepared);
        }
    }
    return static_cast<std::size_t>(elements);
}

Result<nlohmann::json> BidiDocument::ClosedShadowRoots(std::chrono::milliseconds timeout) {
    // No script reaches a closed shadow root; the browser serialises an element's shadow root
    // whatever its mode when asked. A closed root inside another is found in the next round.
    nlohmann::json roots = nlohmann::json::array();
    // `known` holds every root id already taken, so each closed root is added once.
    std::set<std::string> known;
    for (;;) {
        // Each round passes the roots found so far as arguments. The serialization options return
        // each host's shadow root, whatever its mode, without serialising child nodes.
        Result<nlohmann::json> answer = client_->Call(
            "script.callFunction",
            {{"functionDeclaration", std::string(kShadowHostsScript)},
             {"target", {{"realm", realm_}}},
             {"arguments", roots},
             {"awaitPromise", false},
             {"resultOwnership", "none"},
             {"serializationOptions", {{"maxDomDepth", 0}, {"includeShadowTree", "all"}}}},
            context_, timeout);
        if (!answer.ok()) return answer.status();
        const Result<nlohmann::json> hosts = RemoteValue(answer.value(), "the shadow roots");
        if (!hosts.ok()) return hosts.status();
        if (hosts.value().value("type", std::string()) != "array") {
            return Unexpected("the shadow roots");
        }
        bool found = false;
        for (const nlohmann::json& host : hosts.value().value("value", nlohmann::json::array())) {
            if (!host.is_object()) continue;
            const nlohmann::json shadow = host.value("value", nlohmann::json::object())
                                              .value("shadowRoot", nlohmann::json::object());
            if (!shadow.is_object()) continue;
            const std::string id = shadow.value("sharedId", std::string());
            const std::string mode =
                shadow.value("value", nlohmann::json::object()).value("mode", std::string());
            // Roots that are open, lack a shared id or are already known are skipped.
            if (id.empty() || mode != "closed" || !known.insert(id).second) continue;
            roots.push_back({{"sharedId", id}});
            found = true;
        }
        // The loop ends after the first round that adds no new root.
        if (!found) return roots;
    }
}

Status BidiDocument::PrepareLiveState(std::chrono::milliseconds timeout) {
    Result<nlohmann::json> roots = ClosedShadowRoots(timeout);
    if (!roots.ok()) return roots.status();
    // The closed roots go to the live-state script, and its answer is checked only for a page
    // exception.
    Result<nlohmann::json> answer =
        client_->Call("script.callFunction",
                      {{"functionDeclaration", std::string(kLiveStateScript)},
                       {"target", {{"realm", realm_}}},
                       {"arguments", std::move(roots).value()},
                       {"awaitPromise", false},
                       {"resultOwnership", "none"}},
                      context_, timeout);
    if (!answer.ok()) return answer.status();
    if (const Result<nlohmann::json> changed = RemoteValue(answer.value(), "the live state");
        !changed.ok()) {
        return changed.status();
    }
    return Status::Ok();
}

Result<std::string> BidiDocument::ElementOuterHtml(std::size_t index) {
    // ElementTexts reads the element in pieces of kPieceCharacters, and with the live state when
    // it is on.
    return texts_.OuterHtml(index, kPieceCharacters, live_state_);
}

Result<std::size_t> BidiDocument::FrameCount() {
    Result<nlohmann::json> count = Evaluate("window.frames.length");
    if (!count.ok()) return count.status();
    // A non-integer or negative frame count is unexpected.
    if (!count.value().is_number_integer() || count.value().get<std::int64_t>() < 0) {
        return Unexpected("window.frames.length");
    }
    return static_cast<std::size_t>(count.value().get<std::int64_t>());
}

Result<std::unique_ptr<Document>> BidiDocument::Frame(std::size_t index) {
    return FrameOfWindow("window.frames[" + std::to_string(index) + "] ?? null", index);
}

Result<std::unique_ptr<Document>> BidiDocument::MarkedFrame(std::size_t number) {
    // The window of the element the reading marked, while it is in the page and shows one.
    return FrameOfWindow(
        "(() => { const e = globalThis.kestruneLive && "
        "globalThis.kestruneLive.frames[" +
            std::to_string(number) +
            "]; return e && e.isConnected && e.contentWindow ? e.contentWindow "
            ": null; })()",
        number);
}

Result<std::unique_ptr<Document>> BidiDocument::FrameOfWindow(const std::string& expression,
                                                              std::size_t index) {
    // A window travels as the browsing context it shows, of this origin or another.
    Result<nlohmann::json> answer = client_->Call("script.evaluate",
                                                  {{"expression", expression},
                                                   {"target", {{"realm", realm_}}},
                                                   {"awaitPromise", false},
                                                   {"resultOwnership", "none"}},
                                                  context_);
    // Explained tells a navigation or closed tab apart, as for other reads.
    if (!answer.ok()) return Explained(answer.status());
    const nlohmann::json remote = answer.value().value("result", nlohmann::json::object());
    // Null or any non-window value gives a failure that names the frame index.
    if (remote.value("type", std::string()) != "window") {
        return Status(kBrowserProtocolError,
                      "The page has no frame " + std::to_string(index) + " (any more).");
    }
    const std::string frame =
        remote.value("value", nlohmann::json::object()).value("context", std::string());
    if (frame.empty()) return Unexpected("window.frames");
    // The frame document shares the client and the response store, and gets its own sandbox realm
    // in the frame's context.
    Result<std::unique_ptr<BidiDocument>> document = BidiDocument::Open(client_, frame, responses_);
    if (!document.ok()) return document.status();
    return std::unique_ptr<Document>(std::move(document).value());
}
