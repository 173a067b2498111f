/*
 * Tests CopyFromBrowserCache, which copies a cached resource into a page's resource folder and
 * returns the path it stored relative to the page folder, and FileExists. Each fixture test starts
 * with a fresh page folder holding an empty page_files folder and a FakeUrlCache. The fake's
 * contents map says what it serves and its lookups list records what was asked. The current
 * directory is moved to a second empty folder, so a stray relative write would show up there.
 * Tests check the returned path, the stored bytes, which lookups happened and that the folder
 * holds nothing else afterwards.
 */
#include "links/cache_copy.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/fake_url_cache.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scoped_temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A page folder holding an empty resource folder. The current directory is another folder, so
// that nothing can land there by mistake.
class CopyFromBrowserCacheTest : public testing::Test {
  protected:
    // Only page_files is created, so the missing-folder test sees other_files absent and can check
    // it is never made.
    CopyFromBrowserCacheTest() { fs::create_directory(Path("page_files")); }

    fs::path Path(const std::string& relative) const { return page_folder_.path() / relative; }
    // The page folder is passed as an absolute path and the resource folder as given, so results
    // read like page_files/site.css.
    std::string Copy(const std::string& url, const std::string& resource_folder) {
        return CopyFromBrowserCache(cache_, url, page_folder_.path(), resource_folder);
    }

    ScopedTempDir page_folder_;
    ScopedTempDir elsewhere_;
    // Members are built in declaration order, so elsewhere_ already exists when this member takes
    // its path.
    ScopedCurrentDirectory in_elsewhere_{elsewhere_.path()};
    // contents maps a URL to the bytes served for it; lookups lists every URL the copy asked for,
    // in order.
    FakeUrlCache cache_;
};

// The whole returned path comes back lower-cased: the folder argument Page_Files gives page_files,
// and the segment Site.CSS gives site.css.
TEST_F(CopyFromBrowserCacheTest, StoresTheCachedBytesUnderTheLowerCasedPath) {
    const std::string url = "http://host/CSS/Site.CSS";
    // The explicit length 10 keeps the NUL byte, and the CR LF, NUL and high byte check that the
    // copy is byte-exact with no text conversion.
    const std::string bytes = std::string("body{}\r\n\0\xFF", 10);
    cache_.contents[url] = bytes;

    EXPECT_EQ(Copy(url, "Page_Files"), "page_files/site.css");
    EXPECT_EQ(ReadFileBytes(Path("page_files/site.css")), bytes);
    // Exactly one lookup, for the URL as written, not lower-cased.
    EXPECT_EQ(cache_.lookups, std::vector<std::string>{url});
    // Nothing but the copy is left in the folder.
    EXPECT_EQ(FolderEntries(Path("page_files")), std::vector<std::string>{"site.css"});
    // The current directory stays empty, so no temporary or final file was written by a relative
    // path.
    EXPECT_TRUE(FolderEntries(elsewhere_.path()).empty());
}

// The cases cover a trailing slash on the folder, backslashes as separators in the URL, a bare
// name with no host, non-ASCII letters and the characters & and space, which are kept.
TEST_F(CopyFromBrowserCacheTest, NamesTheFileAfterTheLastSegment) {
    const struct {
        std::string url;
        std::string folder;
        std::string expected;
    } cases[] = {
        {"http://host/a/b/style.css", "page_files", "page_files/style.css"},
        {"http://host/a/b/style.css", "page_files/", "page_files/style.css"},
        {"http://host/a\\b\\style.css", "page_files", "page_files/style.css"},
        {"style.css", "page_files", "page_files/style.css"},
        // Letters of every script are lower-cased, not only ASCII ones.
        {"http://host/\xC3\x84RGER.CSS", "page_files", "page_files/\xC3\xA4rger.css"},
        {"http://host/a&b c.css", "page_files", "page_files/a&b c.css"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " into " + c.folder);
        // The content is present for each case, so only the naming is under test.
        cache_.contents[c.url] = "x";
        EXPECT_EQ(Copy(c.url, c.folder), c.expected);
        EXPECT_TRUE(fs::is_regular_file(Path(c.expected)));
        // Without this removal, the second case would be answered by the reuse path tested below
        // rather than by a fresh store.
        fs::remove(Path(c.expected));
    }
}

TEST_F(CopyFromBrowserCacheTest, RefusesNamesASavedPageCannotUse) {
    // The NUL case is built with length 15 so the string keeps its NUL byte. The DEL case is split
    // after \x7F because a following b would otherwise be read as part of the hex escape.
    const std::string urls[] = {
        "http://host/img.gif?v=2",
        "http://host/css/",
        "http://host/a\\",
        "http://host/a/.",
        "http://host/a/..",
        "http://host/x.css#top",
        "http://host/my%20x.css",
        "http://host/c:x.css",
        "http://host/*.css",
        "http://host/a\"b.css",
        "http://host/a<b.css",
        "http://host/a>b.css",
        "http://host/a|b.css",
        "http://host/a\tb.css",
        std::string("http://host/a\0b", 15),
        "http://host/a\x7F"
        "b.css",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        // Every URL has cache content, so an empty result comes from the name check, not from a
        // miss.
        cache_.contents[url] = "x";
        EXPECT_EQ(Copy(url, "page_files"), "");
    }
    // Refused before the cache is asked, and nothing is stored.
    EXPECT_TRUE(cache_.lookups.empty());
    EXPECT_TRUE(FolderEntries(Path("page_files")).empty());
}

// A name already in the folder is returned as is, so only the first URL is ever looked up and the
// file keeps the first bytes.
TEST_F(CopyFromBrowserCacheTest, ReusesAStoredFileWithoutLookingUp) {
    cache_.contents["http://host/a/style.css"] = "first";
    cache_.contents["http://host/b/STYLE.css"] = "second";

    // ASSERT because the later checks depend on the file having been stored.
    ASSERT_EQ(Copy("http://host/a/style.css", "page_files"), "page_files/style.css");
    EXPECT_EQ(Copy("http://host/a/style.css", "page_files"), "page_files/style.css");
    // Another URL with the same last segment, in any letter case, points at the same file.
    EXPECT_EQ(Copy("http://host/b/STYLE.css", "page_files"), "page_files/style.css");

    EXPECT_EQ(cache_.lookups, std::vector<std::string>{"http://host/a/style.css"});
    EXPECT_EQ(ReadFileBytes(Path("page_files/style.css")), "first");
}

// An existing folder with the resource's name also counts as stored: its path comes back even
// though the cache has no entry for that URL.
TEST_F(CopyFromBrowserCacheTest, ReusesAFolderOfTheSameName) {
    fs::create_directory(Path("page_files/img"));
    EXPECT_EQ(Copy("http://host/img", "page_files"), "page_files/img");
    EXPECT_TRUE(cache_.lookups.empty());
}

// A miss costs one lookup and leaves nothing behind, neither a final nor a temporary file.
TEST_F(CopyFromBrowserCacheTest, AResourceNotInTheCacheLeavesTheFolderUntouched) {
    EXPECT_EQ(Copy("http://host/missing.css", "page_files"), "");
    EXPECT_EQ(cache_.lookups, std::vector<std::string>{"http://host/missing.css"});
    EXPECT_TRUE(FolderEntries(Path("page_files")).empty());
}

// A resource folder that is absent or named by an empty string gives an empty result, and the copy
// does not create it.
TEST_F(CopyFromBrowserCacheTest, AMissingFolderGivesNothing) {
    cache_.contents["http://host/style.css"] = "x";
    EXPECT_EQ(Copy("http://host/style.css", "other_files"), "");
    EXPECT_EQ(Copy("http://host/style.css", ""), "");
    EXPECT_FALSE(fs::exists(Path("other_files")));
    EXPECT_TRUE(FolderEntries(Path("page_files")).empty());
}

// Limits the size of any file this process writes, for its lifetime.
class ScopedFileSizeLimit {
  public:
    // Only the soft limit is lowered and the hard limit is copied from the current values, so the
    // call needs no privilege and the destructor can raise it back.
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        // Past the limit a write fails with EFBIG instead of the process getting killed.
        previous_handler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is restored before the handler, so no write can pass the limit while SIGXFSZ would
    // again stop the process.
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        signal(SIGXFSZ, previous_handler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  private:
    // The limits in force before construction, put back by the destructor.
    rlimit previous_{};
    // The SIGXFSZ disposition returned by signal, put back by the destructor.
    sighandler_t previous_handler_;
};

// 100000 bytes against a limit of 1000 makes the write fail partway. The inner block ends the
// limit before the second copy.
TEST_F(CopyFromBrowserCacheTest, AFailedWriteLeavesNoPartialFile) {
    cache_.contents["http://host/big.css"] = std::string(100000, 'x');
    {
        const ScopedFileSizeLimit limit(1000);
        EXPECT_EQ(Copy("http://host/big.css", "page_files"), "");
    }
    EXPECT_TRUE(FolderEntries(Path("page_files")).empty());
    // A later save finds no stale file to reuse, and stores the whole resource.
    EXPECT_EQ(Copy("http://host/big.css", "page_files"), "page_files/big.css");
    EXPECT_EQ(ReadFileBytes(Path("page_files/big.css")).size(), 100000u);
}

// FileExists returns 1 or 0. It reports the link itself, so a dangling link counts. A trailing
// slash on a folder still counts, while a path through a regular file or a wildcard pattern does
// not.
TEST(FileExistsTest, FindsFilesFoldersAndLinks) {
    const ScopedTempDir folder;
    const fs::path root = folder.path();
    std::ofstream(root / "file.txt") << "x";
    fs::create_directory(root / "sub");
    // create_symlink takes the target first: the link named dangling points at gone, which is
    // never created.
    fs::create_symlink(root / "gone", root / "dangling");

    const struct {
        std::string path;
        int expected;
    } cases[] = {
        {(root / "file.txt").string(), 1},
        {(root / "sub").string(), 1},
        {(root / "sub/").string(), 1},
        {(root / "dangling").string(), 1},
        {(root / "missing.txt").string(), 0},
        {(root / "file.txt/inside").string(), 0},
        // No wildcards: a pattern names no file.
        {(root / "*.txt").string(), 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileExists(c.path), c.expected);
    }
}

}  // namespace
