/*
 * Helpers shared by the capture tests: they read and check files under the work folder, and wrap
 * SavePage so that each save runs with the fixture's fakes. After each save the wrapper checks
 * that the document was released once, that the current directory is unchanged, and that nothing
 * was written in that other folder.
 */
#include "capture/capture_fixture.h"

#include <unistd.h>

#include <cstdio>

#include "testsupport/file_bytes.h"

std::string CaptureTest::Suffix(char letter) {
    char digits[8];
    // For thread id 1234567 and letter 'a', this gives "_a34567". The modulo keeps the number to
    // at most five digits, so it and the terminator fit in the 8-byte buffer.
    std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(gettid() % 100000));
    return std::string("_") + letter + digits;
}

std::string CaptureTest::Read(const std::filesystem::path& relative) const {
    return ReadFileBytes(work_.path() / relative);
}

bool CaptureTest::Exists(const std::filesystem::path& relative) const {
    return std::filesystem::exists(work_.path() / relative);
}

std::string CaptureTest::Save(std::unique_ptr<FakeDocument> document, bool no_download,
                              const std::string& base_name, bool wait_complete) {
    document->releases = &releases_;
    if (document->cache == nullptr) document->cache = &cache_;
    const int releases_before = releases_;
    std::string page_file = SavePage(std::move(document), work_.path(), no_download, base_name,
                                     wait_complete, services_);
    EXPECT_EQ(releases_, releases_before + 1) << "the document must be released exactly once";
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), elsewhere_.path()));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere_.path())) << "a save wrote outside its folder";
    return page_file;
}
