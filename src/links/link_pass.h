#pragma once

// Hands out a document's HTML text line by line, each line with its scripts commented out and
// its HREF links rewritten: relative links made absolute against the document, style sheets
// replaced by local copies in the document's resource folder.

#include <string>

#include "links/line_reader.h"
#include "links/local_copy.h"

struct PageContext;

// Returns the next logical line at `cursor` (empty for a blank line, and when no text is left)
// with scripts commented out and every double-quoted HREF value rewritten, and moves the cursor
// past every physical line it took. A line cut after "HREF" or "HREF=", or inside a value, is
// joined with the next, with nothing in between. A relative value becomes absolute (root-relative
// ones against the context's site root); a value that holds "://" stays; a fragment or a value
// with a scheme of its own (mailto:, javascript:) stays and is not fetched. A value whose URL
// ends in ".css" becomes the reference to its local copy when the store makes one (from the
// browser even when no download is allowed), else stays absolute. Shows nothing; a style sheet
// that cannot be stored only keeps its URL.
std::string RewriteHrefLinks(TextCursor& cursor, PageContext& context,
                             const DocumentResources& resources);
