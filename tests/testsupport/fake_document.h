#pragma once

// An in-memory browser document: every answer is a field the test sets, and every query can be
// made to fail.

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/document.h"
#include "platform/url_cache.h"

class FakeDocument : public Document {
  public:
    FakeDocument();
    ~FakeDocument() override;

    // A document whose whole text is the outer HTML of its one element.
    static std::unique_ptr<FakeDocument> WithHtml(std::string url, std::string name,
                                                  std::string html);

    Result<std::string> Url() override { return url; }
    // The document's URL unless a base URL is set.
    Result<std::string> BaseUrl() override { return base_url ? *base_url : url; }
    Result<std::string> Name() override { return name; }
    // Each query takes the next answer; the last one stays.
    Result<std::string> ReadyState() override;
    Result<std::string> Doctype() override { return doctype; }
    Result<std::size_t> ElementCount() override;
    Result<std::string> ElementOuterHtml(std::size_t index) override;
    Result<std::size_t> FrameCount() override;
    // Hands the frame over once; an index without a frame, a null frame, or a second request for
    // the same frame fails.
    Result<std::unique_ptr<Document>> Frame(std::size_t index) override;
    UrlCache& Cache() override;
    bool MarksFrames() override { return marks_frames; }
    // The frame at `number` of `frames`, as Frame gives it.
    Result<std::unique_ptr<Document>> MarkedFrame(std::size_t number) override {
        return Frame(number);
    }

    Result<std::string> url = std::string("http://host/dir/page.htm");
    std::optional<Result<std::string>> base_url;
    Result<std::string> name = std::string("Page");
    std::deque<Result<std::string>> ready_states;  // empty: always "complete"
    int ready_state_queries = 0;
    Result<std::string> doctype = std::string();
    std::vector<Result<std::string>> elements;
    std::optional<Status> element_count_failure;
    std::vector<std::unique_ptr<FakeDocument>> frames;
    // What asking for a null frame gives; a frame that cannot be reached when empty.
    std::optional<Status> frame_failure;
    std::optional<Status> frame_count_failure;
    // The element texts carry frame markers; `frames` are then in the order of their numbers.
    bool marks_frames = false;
    // The resources the document loaded; none when null.
    UrlCache* cache = nullptr;
    // Counts the document's releases when set.
    int* releases = nullptr;

  private:
    class EmptyCache : public UrlCache {
      public:
        std::optional<std::string> CachedContent(const std::string&) override { return {}; }
    };
    EmptyCache empty_cache_;
};
