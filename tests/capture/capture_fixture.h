#pragma once

// A save in a fresh work folder, with fakes for everything outside the core. The current
// directory is another folder, which a save must leave alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "capture/page_save.h"
#include "platform/curl/curl_url_parser.h"
#include "testsupport/fake_document.h"
#include "testsupport/fake_downloader.h"
#include "testsupport/fake_url_cache.h"
#include "testsupport/recording_user_interface.h"
#include "testsupport/scoped_temp_dir.h"

class CaptureTest : public testing::Test {
  protected:
    // "_" + letter + the five digits this thread's temporary names end in.
    static std::string Suffix(char letter);
    // The bytes of a file in the work folder.
    std::string Read(const std::filesystem::path& relative) const;
    bool Exists(const std::filesystem::path& relative) const;

    // Saves `document` as the Save command does, counting its releases.
    std::string Save(std::unique_ptr<FakeDocument> document, bool no_download = false,
                     const std::string& base_name = "", bool wait_complete = false);

    ScopedTempDir work_;
    ScopedTempDir elsewhere_;
    ScopedCurrentDirectory in_elsewhere_{elsewhere_.path()};
    RecordingUserInterface ui_;
    FakeDownloader downloader_;
    FakeUrlCache cache_;
    int pauses_ = 0;
    int releases_ = 0;
    CurlUrlParser url_parser_;
    CaptureServices services_{ui_, downloader_, url_parser_,
                              [this](std::chrono::milliseconds) { ++pauses_; }};
};
