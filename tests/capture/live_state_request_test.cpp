// A save asks each document it reads, frames included, for the live state exactly when modern
// page parts are asked for, before it reads the document's elements.

#include <gtest/gtest.h>

#include "capture/capture_fixture.h"

namespace {

// A document whose text tells whether its live state was asked for when its elements were counted.
class LiveStateDocument : public FakeDocument {
  public:
    LiveStateDocument(std::string page_url, std::string text, std::string frame_tag = "")
        : text_(std::move(text)), frame_tag_(std::move(frame_tag)) {
        url = std::move(page_url);
    }
    void ReadLiveState(bool on) override { live_ = on; }
    Result<std::size_t> ElementCount() override {
        elements = {"<html>" + text_ + (live_ ? " live" : " classic") + frame_tag_ + "</html>"};
        return FakeDocument::ElementCount();
    }

  private:
    std::string text_;
    std::string frame_tag_;
    bool live_ = false;
};

class LiveStateRequestTest : public CaptureTest {};

TEST_F(LiveStateRequestTest, EveryDocumentIsReadLiveOnlyWithModernParts) {
    const struct {
        bool modern_parts;
        std::string page;
        std::string frame;
    } cases[] = {
        {true, "<html>page live<frame src=\"p_files/f_htm.htm\"></html>",
         "<html>frame live</html>"},
        {false, "<html>page classic<frame src=\"p_files/f_htm.htm\"></html>",
         "<html>frame classic</html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modern_parts);
        services_.modern_parts = c.modern_parts;
        auto page = std::make_unique<LiveStateDocument>("http://host/dir/p.htm", "page",
                                                        "<frame src=\"f.htm\">");
        page->frames.push_back(
            std::make_unique<LiveStateDocument>("http://host/dir/f.htm", "frame"));

        ASSERT_EQ(Save(std::move(page), false, "p"), "p.htm");

        EXPECT_EQ(Read("p.htm"), c.page);
        EXPECT_EQ(Read("p_files/f_htm.htm"), c.frame);
    }
}

}  // namespace
