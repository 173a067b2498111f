/*
 * Reads the live document of a page or frame over a DevTools session. A DevToolsSession wraps one
 * session id on a shared client: either one it attached itself, which it detaches when destroyed,
 * or one the browser auto-attached; Prepare enables the Page domain and auto-attach once per
 * session. DevToolsDocument::Open makes an isolated world in one frame, and every later read runs
 * Runtime.evaluate in that context by value, singly or batched through CallMany. Its
 * DevToolsUrlCache fetches resources with Page.getResourceContent after asking the document
 * whether each finished loading. Before a live-state reading, closed shadow roots are gathered as
 * remote objects in one group, passed to the live-state script and released afterwards.
 */
#include "platform/devtools/devtools_document.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <utility>

#include "platform/automation/document_scripts.h"
#include "platform/automation/page_scripts.h"
#include "platform/devtools/devtools_browser.h"

namespace {

// The name of the isolated world every document is read in.
constexpr const char* kWorldName = "kestrune";

// The bytes a Page.getResourceContent answer holds, or nothing when it holds none.
std::optional<std::string> ContentOf(const nlohmann::json& content) {
    // Missing or non-string content means the browser holds no body; base64Encoded marks content
    // whose bytes are decoded here.
    const auto text = content.find("content");
    if (text == content.end() || !text->is_string()) return std::nullopt;
    if (content.value("base64Encoded", false)) return DecodeBase64(text->get<std::string>());
    return text->get<std::string>();
}

Status Unexpected(const std::string& what) {
    return Status(kBrowserProtocolError, "The browser gave an unexpected answer to " + what + ".");
}

// The remote objects the live state is read with, released together.
constexpr const char* kLiveStateObjects = "kestrune-live-state";

// The id of the remote object at `field` of a call's `answer`.
Result<std::string> ObjectIdIn(const Result<nlohmann::json>& answer, const char* field,
                               const std::string& what) {
    if (!answer.ok()) return answer.status();
    // A missing field, or a remote object without objectId (a primitive or null result), leaves id
    // empty, reported as an unexpected answer naming `what`.
    std::string id = answer.value().value(field, nlohmann::json::object()).value("objectId", "");
    if (id.empty()) return Unexpected(what);
    return id;
}

// The page's exception in a Runtime.evaluate or Runtime.callFunctionOn `answer`, when it threw.
std::optional<Status> PageException(const nlohmann::json& answer) {
    const auto exception = answer.find("exceptionDetails");
    if (exception == answer.end()) return std::nullopt;
    // The thrown value's description, when it is an object and has one, replaces the summary text.
    std::string text = exception->value("text", std::string("an exception"));
    if (const auto thrown = exception->find("exception");
        thrown != exception->end() && thrown->is_object()) {
        text = thrown->value("description", text);
    }
    return Status(kBrowserProtocolError, "The page could not be read: " + text);
}

// The value of a Runtime.evaluate or Runtime.callFunctionOn `answer`, or the page's exception.
Result<nlohmann::json> ValueOf(nlohmann::json answer, const std::string& what) {
    if (std::optional<Status> thrown = PageException(answer)) return *std::move(thrown);
    const auto remote = answer.find("result");
    // With returnByValue the value sits in result.value; a result without one, such as undefined,
    // gives null JSON rather than a failure.
    if (remote == answer.end() || !remote->is_object()) return Unexpected(what);
    // Moved out: the value may be a whole page's text.
    const auto value = remote->find("value");
    return value != remote->end() ? std::move(*value) : nlohmann::json();
}

// The backend node ids of the closed shadow roots in the tree of `node` (a DOM.describeNode
// answer with its whole depth), shadow trees within shadow trees included; the documents of
// frames are their own.
std::vector<std::int64_t> ClosedShadowRootsIn(const nlohmann::json& node) {
    // Walked with an explicit stack rather than recursion, so a deeply nested tree does not deepen
    // the native stack.
    std::vector<std::int64_t> roots;
    std::vector<const nlohmann::json*> pending = {&node};
    while (!pending.empty()) {
        const nlohmann::json& current = *pending.back();
        pending.pop_back();
        if (!current.is_object()) continue;
        if (const auto shadows = current.find("shadowRoots");
            shadows != current.end() && shadows->is_array()) {
            for (const nlohmann::json& shadow : *shadows) {
                if (!shadow.is_object()) continue;
                const std::string type = shadow.value("shadowRootType", std::string());
                // User-agent roots are skipped together with everything inside them, as they are
                // never pushed.
                if (type == "user-agent") continue;
                if (type == "closed" && shadow.contains("backendNodeId") &&
                    shadow["backendNodeId"].is_number_integer()) {
                    roots.push_back(shadow["backendNodeId"].get<std::int64_t>());
                }
                // Open and closed roots alike are walked, so closed roots nested in either are
                // found; frame documents are never pushed and stay out.
                pending.push_back(&shadow);
            }
        }
        if (const auto children = current.find("children");
            children != current.end() && children->is_array()) {
            for (const nlohmann::json& child : *children) pending.push_back(&child);
        }
    }
    return roots;
}

}  // namespace

Result<std::shared_ptr<DevToolsSession>> DevToolsSession::Attach(
    std::shared_ptr<DevToolsClient> client, const std::string& target_id) {
    // flatten makes the session's messages travel on the browser connection tagged with its
    // sessionId, which is how Call reaches it.
    Result<nlohmann::json> attached =
        client->Call("Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}});
    if (!attached.ok()) {
        // A protocol error here is reported as the page being gone, naming the target id.
        if (attached.status().code() == kBrowserProtocolError) {
            return Status(kBrowserTargetClosed,
                          "The browser has no page " + target_id + " (any more).");
        }
        return attached.status();
    }
    const std::string id = attached.value().value("sessionId", std::string());
    if (id.empty()) return Unexpected("Target.attachToTarget");
    auto session = std::make_shared<DevToolsSession>(std::move(client), id);
    // Only a session attached here is detached on destruction; one built from an auto-attached
    // session id is left as it is.
    session->owned_ = true;
    return session;
}

DevToolsSession::DevToolsSession(std::shared_ptr<DevToolsClient> client, std::string session_id)
    : client_(std::move(client)), id_(std::move(session_id)) {}

DevToolsSession::~DevToolsSession() {
    // A session the browser already reported detached has nothing left to detach.
    if (!owned_ || client_->IsDetached(id_)) return;
    // The browser answers this itself, even for a page stuck in a dialog; a failure leaves a
    // session that closes with the connection.
    client_->Call("Target.detachFromTarget", {{"sessionId", id_}}, {},
                  std::min(client_->call_timeout(), std::chrono::milliseconds(2000)));
}

// Goes to this session with the client's default deadline.
Result<nlohmann::json> DevToolsSession::Call(const std::string& method, nlohmann::json params) {
    return client_->Call(method, std::move(params), id_);
}

Status DevToolsSession::Prepare() {
    // Prepared once per session; a failed step leaves prepared_ false, so the next Open tries both
    // steps again.
    if (prepared_) return Status::Ok();
    if (Result<nlohmann::json> enabled = Call("Page.enable"); !enabled.ok()) {
        return enabled.status();
    }
    // Frames of another site live in a process of their own and are reached through sessions
    // of their own. The setting is not inherited: each such session is prepared in turn.
    if (Result<nlohmann::json> auto_attach =
            Call("Target.setAutoAttach",
                 {{"autoAttach", true}, {"waitForDebuggerOnStart", false}, {"flatten", true}});
        !auto_attach.ok()) {
        return auto_attach.status();
    }
    prepared_ = true;
    return Status::Ok();
}

DevToolsUrlCache::DevToolsUrlCache(std::shared_ptr<DevToolsSession> session, std::string frame_id)
    : session_(std::move(session)), frame_id_(std::move(frame_id)) {}

std::optional<std::string> DevToolsUrlCache::CachedContent(const std::string& url) {
    // The browser gives what it has of a resource still loading, and a body it failed to load
    // (an error page) as if it were the resource: neither is a copy of it.
    if (!LoadFinished(url)) return std::nullopt;
    Result<nlohmann::json> answer =
        session_->Call("Page.getResourceContent", {{"frameId", frame_id_}, {"url", url}});
    // When the fetch fails, the text of a stylesheet from that URL is tried through the document
    // instead; with no document that gives nullopt too.
    if (!answer.ok()) return StyleSheetText(url);
    return ContentOf(answer.value());
}

std::vector<std::optional<std::string>> DevToolsUrlCache::CachedContents(
    const std::vector<std::string>& urls) {
    // Entries never fetched stay nullopt.
    std::vector<std::optional<std::string>> contents(urls.size());
    // Whether each finished loading, asked of the page in one expression.
    std::vector<bool> finished(urls.size(), true);
    if (document_ != nullptr) {
        std::string expression = "[";
        std::vector<std::size_t> asked;
        for (std::size_t i = 0; i < urls.size(); ++i) {
            // Only http and https URLs are asked, as in LoadFinished; `asked` holds each asked
            // URL's index so the k-th answer element maps back to it.
            if (!(urls[i].starts_with("http://") || urls[i].starts_with("https://"))) continue;
            if (!asked.empty()) expression += ',';
            expression += LoadFinishedExpression(urls[i]);
            asked.push_back(i);
        }
        expression += ']';
        if (!asked.empty()) {
            const Result<nlohmann::json> answer = document_->Evaluate(expression);
            const bool read =
                answer.ok() && answer.value().is_array() && answer.value().size() == asked.size();
            for (std::size_t k = 0; k < asked.size(); ++k) {
                // Only a literal true counts as finished; null or any other value does not.
                finished[asked[k]] = read && answer.value()[k] == true;
            }
        }
    }
    std::vector<std::pair<std::string, nlohmann::json>> calls;
    std::vector<std::size_t> called;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (!finished[i]) continue;
        calls.emplace_back("Page.getResourceContent",
                           nlohmann::json{{"frameId", frame_id_}, {"url", urls[i]}});
        called.push_back(i);
    }
    // All fetches go out in one round trip on this session under the client's single deadline;
    // `called` maps the k-th answer back to its URL.
    std::vector<Result<nlohmann::json>> answers =
        session_->client().CallMany(calls, session_->id());
    for (std::size_t k = 0; k < called.size() && k < answers.size(); ++k) {
        const std::size_t i = called[k];
        // Each failed fetch falls back to stylesheet text on its own, one evaluation per URL.
        if (!answers[k].ok()) {
            contents[i] = StyleSheetText(urls[i]);
            continue;
        }
        contents[i] = ContentOf(answers[k].value());
    }
    return contents;
}

bool DevToolsUrlCache::LoadFinished(const std::string& url) {
    // With no document, or for a URL that is not http(s), there is nothing to ask, and the URL is
    // taken as finished.
    if (document_ == nullptr || !(url.starts_with("http://") || url.starts_with("https://"))) {
        return true;
    }
    const std::string expression = LoadFinishedExpression(url);
    const Result<nlohmann::json> finished = document_->Evaluate(expression);
    // A failed evaluation counts as not finished, so nothing is fetched.
    return finished.ok() && finished.value() == true;
}

std::optional<std::string> DevToolsUrlCache::StyleSheetText(const std::string& url) {
    if (document_ == nullptr) return std::nullopt;
    const std::string expression = StyleSheetTextExpression(url);
    Result<nlohmann::json> text = document_->Evaluate(expression);
    if (!text.ok() || !text.value().is_string()) return std::nullopt;
    return text.value().get<std::string>();
}

Result<std::unique_ptr<DevToolsDocument>> DevToolsDocument::Open(
    std::shared_ptr<DevToolsSession> session, const std::string& frame_id) {
    // The session is prepared before the world is made; Prepare does its work only the first time
    // for a session.
    if (const Status prepared = session->Prepare(); !prepared.ok()) return prepared;
    // Every later read of this document runs in the context this creates in frame_id's frame under
    // kWorldName, apart from the globals of the page's own scripts.
    Result<nlohmann::json> world = session->Call(
        "Page.createIsolatedWorld", {{"frameId", frame_id}, {"worldName", kWorldName}});
    if (!world.ok()) return world.status();
    const auto context = world.value().find("executionContextId");
    if (context == world.value().end() || !context->is_number_integer()) {
        return Unexpected("Page.createIsolatedWorld");
    }
    return std::unique_ptr<DevToolsDocument>(
        new DevToolsDocument(std::move(session), frame_id, context->get<std::int64_t>()));
}

DevToolsDocument::DevToolsDocument(std::shared_ptr<DevToolsSession> session, std::string frame_id,
                                   std::int64_t context_id)
    : session_(session),
      frame_id_(std::move(frame_id)),
      context_id_(context_id),
      texts_([this](const std::string& expression,
                    std::chrono::milliseconds timeout) { return Evaluate(expression, timeout); },
             session->client().call_timeout(),
             [this](const std::vector<std::string>& expressions) {
                 return EvaluateMany(expressions);
             }),
      cache_(std::move(session), frame_id_) {
    // Until this is set the cache has no document: it would take every URL as finished and have no
    // stylesheet fallback.
    cache_.document_ = this;
}

Result<nlohmann::json> DevToolsDocument::Evaluate(const std::string& expression) {
    return Evaluate(expression, session_->client().call_timeout());
}

Result<nlohmann::json> DevToolsDocument::Evaluate(const std::string& expression,
                                                  std::chrono::milliseconds timeout) {
    // returnByValue brings the result back as JSON, so no remote object is left behind to release.
    Result<nlohmann::json> answer = session_->client().Call(
        "Runtime.evaluate",
        {{"expression", expression}, {"contextId", context_id_}, {"returnByValue", true}},
        session_->id(), timeout);
    if (!answer.ok()) return answer.status();
    return ValueOf(std::move(answer).value(), "Runtime.evaluate");
}

std::vector<Result<nlohmann::json>> DevToolsDocument::EvaluateMany(
    const std::vector<std::string>& expressions) {
    std::vector<std::pair<std::string, nlohmann::json>> calls;
    calls.reserve(expressions.size());
    for (const std::string& expression : expressions) {
        // All go to this document's context and come back in order, one round trip for all of
        // them.
        calls.emplace_back("Runtime.evaluate", nlohmann::json{{"expression", expression},
                                                              {"contextId", context_id_},
                                                              {"returnByValue", true}});
    }
    std::vector<Result<nlohmann::json>> answers =
        session_->client().CallMany(calls, session_->id());
    for (Result<nlohmann::json>& answer : answers) {
        // Failed calls keep their status; each successful one becomes its value or the page's
        // exception on its own.
        if (answer.ok()) answer = ValueOf(std::move(answer).value(), "Runtime.evaluate");
    }
    return answers;
}

Result<std::string> DevToolsDocument::EvaluateString(const std::string& expression) {
    Result<nlohmann::json> value = Evaluate(expression);
    if (!value.ok()) return value.status();
    // Any non-string result fails, naming the expression as what was asked.
    if (!value.value().is_string()) return Unexpected(expression);
    return value.value().get<std::string>();
}

Result<std::string> DevToolsDocument::Url() { return EvaluateString("document.URL"); }

Result<std::string> DevToolsDocument::BaseUrl() { return EvaluateString("document.baseURI"); }

Result<std::string> DevToolsDocument::Name() { return EvaluateString("document.title"); }

Result<std::string> DevToolsDocument::ReadyState() { return EvaluateString("document.readyState"); }

Result<std::string> DevToolsDocument::Doctype() { return EvaluateString(DoctypeExpression()); }

Result<std::size_t> DevToolsDocument::ElementCount() {
    // document.all is falsy by design: only a strict comparison tells it from a missing one.
    Result<nlohmann::json> count = Evaluate(kElementCountExpression);
    if (!count.ok()) return count.status();
    if (!count.value().is_number_integer()) return Unexpected("document.all.length");
    const std::int64_t elements = count.value().get<std::int64_t>();
    // A negative count is taken as the page having no element collection.
    if (elements < 0) return Status(kNoElementCollection, {});
    element_count_ = static_cast<std::size_t>(elements);
    texts_.Restart(element_count_);
    if (live_state_) {
        // Reading the live state walks the whole page, as serialising it does.
        const auto walking = std::chrono::duration_cast<std::chrono::milliseconds>(
            kSerialiseTimePerElement * element_count_);
        // The deadline grows with the page: the call timeout plus kSerialiseTimePerElement per
        // element, so 10,000 elements add ten thousand times that. A failure fails the count as a
        // whole, though element_count_ and texts_ are already updated.
        if (const Status prepared = PrepareLiveState(session_->client().call_timeout() + walking);
            !prepared.ok()) {
            return prepared;
        }
    }
    return element_count_;
}

Status DevToolsDocument::AddRoot(std::int64_t backend_node_id, std::chrono::milliseconds timeout,
                                 nlohmann::json& roots) {
    // Resolves the node into this document's world within the live-state group, so the one release
    // in PrepareLiveState frees it with the rest.
    Result<nlohmann::json> resolved = session_->client().Call("DOM.resolveNode",
                                                              {{"backendNodeId", backend_node_id},
                                                               {"executionContextId", context_id_},
                                                               {"objectGroup", kLiveStateObjects}},
                                                              session_->id(), timeout);
    Result<std::string> id = ObjectIdIn(resolved, "object", "DOM.resolveNode");
    if (!id.ok()) return id.status();
    // Appended in Runtime.callFunctionOn's argument form, so `roots` can be passed as `arguments`
    // unchanged.
    roots.push_back({{"objectId", std::move(id).value()}});
    return Status::Ok();
}

Result<nlohmann::json> DevToolsDocument::ClosedShadowRoots(std::chrono::milliseconds timeout) {
    // A closed shadow root is out of reach of every script; the browser, serialising the
    // elements that may host one, tells of it, and the DOM domain hands it to our world.
    if (closed_roots_from_tree_) return ClosedShadowRootsOfTree(timeout);
    nlohmann::json roots = nlohmann::json::array();
    std::set<std::int64_t> known;
    // Each pass passes the closed roots found so far to the script as arguments, and the loop ends
    // only when a pass adds no new root. Example: pass one finds closed root A; pass two, given A,
    // also reports B; pass three adds nothing and [A, B] is returned.
    for (;;) {
        // Deep serialisation to depth one with every shadow tree but no descendant nodes gives
        // each host with its shadowRoot's mode and backendNodeId.
        Result<nlohmann::json> answer = session_->client().Call(
            "Runtime.callFunctionOn",
            {{"functionDeclaration", std::string(kShadowHostsScript)},
             {"executionContextId", context_id_},
             {"arguments", roots},
             {"objectGroup", kLiveStateObjects},
             {"serializationOptions",
              {{"serialization", "deep"},
               {"maxDepth", 1},
               {"additionalParameters", {{"includeShadowTree", "all"}, {"maxNodeDepth", 0}}}}}},
            session_->id(), timeout);
        if (!answer.ok()) return answer.status();
        // A script that threw fails the whole search with the page's exception.
        if (std::optional<Status> thrown = PageException(answer.value())) return *std::move(thrown);
        const auto remote = answer.value().find("result");
        if (remote == answer.value().end() || !remote->is_object()) {
            return Unexpected("the shadow roots");
        }
        const auto serialized = remote->find("deepSerializedValue");
        // An answer without deepSerializedValue means the browser cannot serialise this way; the
        // search is done from the described tree instead.
        if (serialized == remote->end()) return ClosedShadowRootsOfTree(timeout);
        // Looked into in place: an answer holds every element that may host a root.
        const auto member = [](const nlohmann::json& object, const char* name) {
            const auto found = object.find(name);  // end() for what is no object
            return found != object.end() ? &*found : nullptr;
        };
        bool found = false;
        const nlohmann::json* hosts = member(*serialized, "value");
        if (hosts == nullptr || !hosts->is_array()) return Unexpected("the shadow roots");
        for (const nlohmann::json& host : *hosts) {
            // The shadow root is null for an element that hosts none.
            const nlohmann::json* element = member(host, "value");
            const nlohmann::json* shadow = element ? member(*element, "shadowRoot") : nullptr;
            const nlohmann::json* root = shadow ? member(*shadow, "value") : nullptr;
            const nlohmann::json* node = root ? member(*root, "backendNodeId") : nullptr;
            // Skipped: a host without a shadow root, an open root, and a root already in `known`.
            // The last check keeps a root from being added twice and lets the loop end.
            if (node == nullptr || !node->is_number_integer() ||
                root->value("mode", std::string()) != "closed" ||
                !known.insert(node->get<std::int64_t>()).second) {
                continue;
            }
            if (Status added = AddRoot(node->get<std::int64_t>(), timeout, roots); !added.ok()) {
                return added;
            }
            found = true;
        }
        // A pass that adds nothing ends the search; every root resolved so far is already in
        // `roots`.
        if (!found) return roots;
    }
}

Result<nlohmann::json> DevToolsDocument::ClosedShadowRootsOfTree(
    std::chrono::milliseconds timeout) {
    // A browser that cannot serialise shadow roots describes the whole tree instead, its text
    // and all: slower, to the same end.
    DevToolsClient& client = session_->client();
    // Not by value, so the document comes back as a remote object in the live-state group, which
    // is released with the rest.
    Result<nlohmann::json> document = client.Call("Runtime.evaluate",
                                                  {{"expression", "document"},
                                                   {"contextId", context_id_},
                                                   {"returnByValue", false},
                                                   {"objectGroup", kLiveStateObjects}},
                                                  session_->id(), timeout);
    const Result<std::string> document_id = ObjectIdIn(document, "result", "document");
    if (!document_id.ok()) return document_id.status();
    // Depth -1 describes the whole tree, and pierce includes shadow roots with their types and
    // backend node ids.
    Result<nlohmann::json> described = client.Call(
        "DOM.describeNode", {{"objectId", document_id.value()}, {"depth", -1}, {"pierce", true}},
        session_->id(), timeout);
    if (!described.ok()) return described.status();
    nlohmann::json roots = nlohmann::json::array();
    for (const std::int64_t root :
         ClosedShadowRootsIn(described.value().value("node", nlohmann::json::object()))) {
        // A root that cannot be resolved fails the whole search.
        if (Status added = AddRoot(root, timeout, roots); !added.ok()) return added;
    }
    return roots;
}

Status DevToolsDocument::PrepareLiveState(std::chrono::milliseconds timeout) {
    // Releases the whole live-state group on every way out, after the live-state script has used
    // the objects; the release's own answer is ignored.
    struct ReleaseObjects {
        DevToolsSession& session;
        ~ReleaseObjects() {
            session.Call("Runtime.releaseObjectGroup", {{"objectGroup", kLiveStateObjects}});
        }
    } release{*session_};

    // The roots are gathered first because they are the live-state script's arguments.
    Result<nlohmann::json> roots = ClosedShadowRoots(timeout);
    if (!roots.ok()) return roots.status();
    Result<nlohmann::json> prepared =
        session_->client().Call("Runtime.callFunctionOn",
                                {{"functionDeclaration", std::string(kLiveStateScript)},
                                 {"executionContextId", context_id_},
                                 {"arguments", std::move(roots).value()},
                                 {"returnByValue", true}},
                                session_->id(), timeout);
    if (!prepared.ok()) return prepared.status();
    // Only a thrown exception matters here; the script's returned value is not used.
    if (const Result<nlohmann::json> changed = ValueOf(prepared.value(), "the live state");
        !changed.ok()) {
        return changed.status();
    }
    return Status::Ok();
}

Result<std::string> DevToolsDocument::ElementOuterHtml(std::size_t index) {
    // Reads through texts_ with this document's piece size and live-state setting.
    return texts_.OuterHtml(index, piece_characters_, live_state_);
}

Result<std::size_t> DevToolsDocument::FrameCount() {
    Result<nlohmann::json> count = Evaluate("window.frames.length");
    if (!count.ok()) return count.status();
    // A negative or non-integer count is an unexpected answer, not zero frames.
    if (!count.value().is_number_integer() || count.value().get<std::int64_t>() < 0) {
        return Unexpected("window.frames.length");
    }
    return static_cast<std::size_t>(count.value().get<std::int64_t>());
}

Result<std::unique_ptr<Document>> DevToolsDocument::Frame(std::size_t index) {
    // The element whose content window is window.frames[index], as a remote object.
    const std::string expression =
        "(() => { const w = window.frames[" + std::to_string(index) +
        "]; if (!w) return null;"
        " for (const e of document.querySelectorAll('iframe, frame, object, embed'))"
        " { if (e.contentWindow === w) return e; } return null; })()";
    return FrameOfElement(expression, index);
}

Result<std::unique_ptr<Document>> DevToolsDocument::MarkedFrame(std::size_t number) {
    // The element the reading marked, while it is in the page and shows a document.
    const std::string expression =
        "(() => { const e = globalThis.kestruneLive && globalThis.kestruneLive.frames[" +
        std::to_string(number) + "]; return e && e.isConnected && e.contentWindow ? e : null; })()";
    return FrameOfElement(expression, number);
}

Result<std::unique_ptr<Document>> DevToolsDocument::FrameOfElement(const std::string& expression,
                                                                   std::size_t index) {
    // Not by value: the element must come back as a remote object for DOM.describeNode.
    Result<nlohmann::json> answer = session_->Call(
        "Runtime.evaluate",
        {{"expression", expression}, {"contextId", context_id_}, {"returnByValue", false}});
    if (!answer.ok()) return answer.status();
    const nlohmann::json remote = answer.value().value("result", nlohmann::json::object());
    const std::string object_id = remote.value("objectId", std::string());
    // A null result has no objectId, meaning the frame asked for is not there.
    if (object_id.empty()) {
        return Status(kBrowserProtocolError,
                      "The page has no frame " + std::to_string(index) + " (any more).");
    }
    Result<nlohmann::json> described =
        session_->Call("DOM.describeNode", {{"objectId", object_id}});
    // Released whether or not the description worked, and the release's own failure is ignored.
    session_->Call("Runtime.releaseObject", {{"objectId", object_id}});
    if (!described.ok()) return described.status();
    const std::string frame_id =
        described.value().value("node", nlohmann::json::object()).value("frameId", std::string());
    if (frame_id.empty()) return Unexpected("DOM.describeNode");

    // A frame of another site was attached to its own session; its frame id is its target id.
    std::shared_ptr<DevToolsSession> session = session_;
    // A cross-site frame's target id is its frame id, so this lookup finds its own session;
    // otherwise the frame shares this document's session. A session made here is not owned, so
    // destroying it leaves the frame attached.
    if (const std::string own = session_->client().SessionOfTarget(frame_id); !own.empty()) {
        session = std::make_shared<DevToolsSession>(session_->shared_client(), own);
    }
    Result<std::unique_ptr<DevToolsDocument>> frame =
        DevToolsDocument::Open(std::move(session), frame_id);
    if (!frame.ok()) return frame.status();
    // The frame reads with the same piece size and closed-root method as this document.
    frame.value()->set_piece_characters(piece_characters_);
    frame.value()->set_closed_roots_from_tree(closed_roots_from_tree_);
    return std::unique_ptr<Document>(std::move(frame).value());
}
