#pragma once

// A document of a page or frame in a browser spoken to over WebDriver BiDi (Firefox), read in a
// sandbox realm of the program's own: a page's scripts can redefine document.title or outerHTML
// in their realm, not in ours. The realm belongs to one document: once the page navigates, every
// read fails with kBrowserNavigated instead of reading another document. Made by
// BidiBrowser::OpenDocument and by Frame(); keeps the browser connection alive.

#include <chrono>
#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation/document_scripts.h"
#include "platform/bidi/bidi_client.h"
#include "platform/bidi/bidi_responses.h"
#include "platform/document.h"
#include "platform/url_cache.h"

class BidiDocument;

// The resources one document loaded, as the browser holds them: the body the browser kept of
// the response (BidiResponses: only for what loaded while the program was connected), else
// fetched in the sandbox from the browser's cache alone (same origin only), else a style sheet's
// rules as the page holds them.
class BidiUrlCache : public UrlCache {
  public:
    explicit BidiUrlCache(BidiDocument& document) : document_(document) {}
    std::optional<std::string> CachedContent(const std::string& url) override;

  private:
    BidiDocument& document_;
};

class BidiDocument : public Document {
  public:
    // The document of the browsing context `context`, in a fresh look at its sandbox realm; its
    // resources first from `responses` where it is given (made on the same client).
    static Result<std::unique_ptr<BidiDocument>> Open(
        std::shared_ptr<BidiClient> client, const std::string& context,
        std::shared_ptr<BidiResponses> responses = nullptr);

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

    // The value of the JavaScript `expression` in the document's sandbox, as JSON (a promise
    // waited for); the page's exception as a failure.
    Result<nlohmann::json> Evaluate(const std::string& expression);
    Result<nlohmann::json> Evaluate(const std::string& expression,
                                    std::chrono::milliseconds timeout);

    const std::string& context() const { return context_; }

  private:
    friend class BidiUrlCache;
    BidiDocument(std::shared_ptr<BidiClient> client, std::string context, std::string realm,
                 std::shared_ptr<BidiResponses> responses);
    // Readies the sandbox to write the live state into element texts.
    Status PrepareLiveState(std::chrono::milliseconds timeout);
    // The closed shadow roots of the document as shared node references, roots within roots
    // included.
    Result<nlohmann::json> ClosedShadowRoots(std::chrono::milliseconds timeout);
    // The document of the frame whose window `expression` gives, or null; `index` names it.
    Result<std::unique_ptr<Document>> FrameOfWindow(const std::string& expression,
                                                    std::size_t index);
    Result<nlohmann::json> Run(const std::string& expression, std::chrono::milliseconds timeout);
    Result<std::string> EvaluateString(const std::string& expression);
    // A failed read said as what it means: the tab closed, the page navigated, or else.
    Status Explained(const Status& failure);

    std::shared_ptr<BidiClient> client_;
    std::string context_;
    std::string realm_;
    std::shared_ptr<BidiResponses> responses_;
    ElementTexts texts_;
    BidiUrlCache cache_;
    bool live_state_ = false;
};
