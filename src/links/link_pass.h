#pragma once

// Hands out a document's HTML text line by line, each line with its scripts commented out and
// its HREF links rewritten: relative links made absolute against the document, style sheets
// replaced by local copies in the document's resource folder.

#include <string>

#include "links/line_reader.h"

class ResourceDownloader;
class UrlCache;

// Where and how one document's resources are stored. Borrowed, never owned.
struct DocumentResources {
    // The document's URL: relative references resolve against it.
    std::string document_url;
    // The folder that receives the document's resources, relative to the current directory.
    std::string resource_folder;
    // True when nothing may be downloaded: style sheets then come from the cache only, and images
    // and backgrounds are left alone.
    bool no_download = false;
    // The resources the document loaded. Null when none may be looked up: nothing is fetched.
    UrlCache* cache = nullptr;
    ResourceDownloader* downloader = nullptr;
};

// Returns the next logical line at `cursor` (empty for a blank line, and when no text is left)
// with scripts commented out and every double-quoted HREF value rewritten, and moves the cursor
// past every physical line it took. A line cut after "HREF" or "HREF=", or inside a value, is
// joined with the next, with nothing in between. A relative value becomes absolute; a value that
// holds "://" stays; a fragment or a value with a scheme of its own (mailto:, javascript:) stays
// and is not fetched. A value whose URL ends in ".css" becomes the path of its local copy when
// one can be made (the cache is tried even when no download is allowed), else stays absolute.
// Values are markup: the URL fetched is the decoded value; what is written is markup again.
// Shows nothing; a style sheet that cannot be stored only keeps its URL.
std::string RewriteHrefLinks(TextCursor& cursor, const DocumentResources& resources);
