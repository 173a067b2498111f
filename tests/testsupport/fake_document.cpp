/*
 * Answers each Document query from public fields. A query fails when its failure field is set,
 * ready states are consumed one by one, and frames are moved out to the caller.
 */
#include "testsupport/fake_document.h"

FakeDocument::FakeDocument() = default;

// When releases is set, each destroyed document adds one, frames handed out included, so tests can
// count releases.
FakeDocument::~FakeDocument() {
    if (releases != nullptr) ++*releases;
}

std::unique_ptr<FakeDocument> FakeDocument::WithHtml(std::string url, std::string name,
                                                     std::string html) {
    auto document = std::make_unique<FakeDocument>();
    document->url = std::move(url);
    document->name = std::move(name);
    document->elements.push_back(std::move(html));
    return document;
}

Result<std::string> FakeDocument::ReadyState() {
    ++ready_state_queries;
    if (ready_states.empty()) return std::string("complete");
    Result<std::string> state = ready_states.front();
    // The last answer is never popped: with ready_states {"loading", "complete"}, queries give
    // loading, complete, complete and so on.
    if (ready_states.size() > 1) ready_states.pop_front();
    return state;
}

Result<std::size_t> FakeDocument::ElementCount() {
    if (element_count_failure) return *element_count_failure;
    return elements.size();
}

Result<std::string> FakeDocument::ElementOuterHtml(std::size_t index) {
    if (index >= elements.size()) return Status(-1, "no such element");
    return elements[index];
}

Result<std::size_t> FakeDocument::FrameCount() {
    if (frame_count_failure) return *frame_count_failure;
    return frames.size();
}

Result<std::unique_ptr<Document>> FakeDocument::Frame(std::size_t index) {
    // Handing a frame over leaves a null in its slot, so a second request returns frame_failure
    // when that is set; an out-of-range index never returns it.
    if (index < frames.size() && frames[index] == nullptr && frame_failure) return *frame_failure;
    if (index >= frames.size() || frames[index] == nullptr) {
        return Status(-1, "the frame cannot be reached");
    }
    return std::unique_ptr<Document>(std::move(frames[index]));
}

UrlCache& FakeDocument::Cache() {
    if (cache != nullptr) return *cache;
    return empty_cache_;
}
