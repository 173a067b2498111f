#pragma once

// A document of a page or frame in a Chromium-family browser, read over the DevTools protocol in
// an isolated world of its own (a page's scripts can redefine document.title or outerHTML in
// their world, not in ours). Made by DevToolsBrowser::OpenDocument and by Frame(); not for use
// after the browser connection has been dropped by everyone else (it keeps the connection alive).

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation/document_scripts.h"
#include "platform/devtools/devtools_client.h"
#include "platform/document.h"
#include "platform/url_cache.h"

class DevToolsDocument;

// An attached DevTools session. One we attached ourselves is detached when the last document
// using it goes; one the browser attached for us (a frame of another site) goes with its page's.
class DevToolsSession {
  public:
    // Attaches to the target `target_id` (a page or a frame) with a flattened session.
    static Result<std::shared_ptr<DevToolsSession>> Attach(std::shared_ptr<DevToolsClient> client,
                                                           const std::string& target_id);
    // A session the browser attached on its own (auto-attach); it is not detached by us.
    DevToolsSession(std::shared_ptr<DevToolsClient> client, std::string session_id);
    ~DevToolsSession();
    DevToolsSession(const DevToolsSession&) = delete;
    DevToolsSession& operator=(const DevToolsSession&) = delete;

    // Sends `method` in this session.
    Result<nlohmann::json> Call(const std::string& method, nlohmann::json params = nullptr);
    // Enables the page domain (for the resource contents) and attaches the frames of other sites
    // as they appear; once per session.
    Status Prepare();

    DevToolsClient& client() { return *client_; }
    const std::shared_ptr<DevToolsClient>& shared_client() const { return client_; }
    const std::string& id() const { return id_; }

  private:
    std::shared_ptr<DevToolsClient> client_;
    std::string id_;
    bool owned_ = false;
    bool prepared_ = false;
};

// The resources one frame loaded, read with Page.getResourceContent in the frame's own session.
class DevToolsUrlCache : public UrlCache {
  public:
    DevToolsUrlCache(std::shared_ptr<DevToolsSession> session, std::string frame_id);
    std::optional<std::string> CachedContent(const std::string& url) override;
    // The same for several, in three round trips whatever their number: whether each finished
    // loading, then the browser's copies, then (only for those it did not give) the style
    // engine's text of a sheet.
    std::vector<std::optional<std::string>> CachedContents(
        const std::vector<std::string>& urls) override;

  private:
    friend class DevToolsDocument;
    // The style sheet at `url` as the document's style engine holds it, its rules one a line: the
    // browser lets a sheet's bytes go once it has parsed them (unless it was watched while the
    // page loaded). Nothing for a sheet of another origin, whose rules the page cannot read.
    std::optional<std::string> StyleSheetText(const std::string& url);
    // False while the resource at `url` is still loading, and when its load failed (an error
    // status): the browser then holds no copy of it.
    bool LoadFinished(const std::string& url);

    std::shared_ptr<DevToolsSession> session_;
    std::string frame_id_;
    DevToolsDocument* document_ = nullptr;  // the document whose resources these are
};

class DevToolsDocument : public Document {
  public:
    // Chromium gives an answer of a megabyte in several times what it takes for four of 256 KB:
    // a page's text comes in pieces of this size, several asked for at once.
    static constexpr std::size_t kDefaultPieceCharacters = 128 * 1024;

    // The document of the frame `frame_id` (a page's main frame id is its target id) in
    // `session`, read in a fresh isolated world.
    static Result<std::unique_ptr<DevToolsDocument>> Open(std::shared_ptr<DevToolsSession> session,
                                                          const std::string& frame_id);

    Result<std::string> Url() override;
    Result<std::string> BaseUrl() override;
    Result<std::string> Name() override;
    Result<std::string> ReadyState() override;
    Result<std::string> Doctype() override;
    Result<std::size_t> ElementCount() override;
    Result<std::string> ElementOuterHtml(std::size_t index) override;
    Result<std::size_t> FrameCount() override;
    Result<std::unique_ptr<Document>> Frame(std::size_t index) override;
    UrlCache& Cache() override { return cache_; }
    void ReadLiveState(bool on) override { live_state_ = on; }
    // The live state's reading marks the frames.
    bool MarksFrames() override { return live_state_; }
    Result<std::unique_ptr<Document>> MarkedFrame(std::size_t number) override;

    // The value of the JavaScript `expression` evaluated in the document's isolated world.
    Result<nlohmann::json> Evaluate(const std::string& expression);
    Result<nlohmann::json> Evaluate(const std::string& expression,
                                    std::chrono::milliseconds timeout);
    // The values of all `expressions`, sent at once, within one deadline.
    std::vector<Result<nlohmann::json>> EvaluateMany(const std::vector<std::string>& expressions);

    // An element text longer than this many UTF-16 units is read in pieces of this size, each
    // its own call; its frames read alike. Tests make it small.
    void set_piece_characters(std::size_t characters) {
        piece_characters_ = std::max<std::size_t>(characters, 2);
    }

    // Closed shadow roots looked for in a description of the document's whole tree, as for a
    // browser that cannot serialise them; its frames alike. Tests compare the two ways.
    void set_closed_roots_from_tree(bool on) { closed_roots_from_tree_ = on; }

  private:
    DevToolsDocument(std::shared_ptr<DevToolsSession> session, std::string frame_id,
                     std::int64_t context_id);
    Result<std::string> EvaluateString(const std::string& expression);
    // Readies the isolated world to write the live state into element texts (the closed shadow
    // roots are handed to it through the DOM domain); `timeout` bounds each call.
    Status PrepareLiveState(std::chrono::milliseconds timeout);
    // The closed shadow roots of the document as the live state script takes them: remote
    // objects of the isolated world ([{"objectId": ...}]), released with the live state's.
    Result<nlohmann::json> ClosedShadowRoots(std::chrono::milliseconds timeout);
    // The same, found in a description of the document's whole tree.
    Result<nlohmann::json> ClosedShadowRootsOfTree(std::chrono::milliseconds timeout);
    // Adds the node `backend_node_id` to `roots` as a remote object of the isolated world.
    Status AddRoot(std::int64_t backend_node_id, std::chrono::milliseconds timeout,
                   nlohmann::json& roots);
    // The document of the frame shown by the element the JavaScript `expression` gives (null
    // when there is none), frame `index` in what it says.
    Result<std::unique_ptr<Document>> FrameOfElement(const std::string& expression,
                                                     std::size_t index);

    std::shared_ptr<DevToolsSession> session_;
    std::string frame_id_;
    std::int64_t context_id_;
    std::size_t piece_characters_ = kDefaultPieceCharacters;
    std::size_t element_count_ = 0;  // as ElementCount last found it
    bool live_state_ = false;
    bool closed_roots_from_tree_ = false;
    ElementTexts texts_;
    DevToolsUrlCache cache_;
};
