#pragma once

// The script that reads what only the live page holds, run in a document's isolated world before
// its elements are read: typed form values, shadow roots, canvas pictures and adopted style
// sheets. Not for pages read the classic way, whose element texts are their outerHTML alone.

// A JavaScript function declaration, called (Runtime.callFunctionOn) with the document's closed
// shadow roots as its arguments. It leaves `globalThis.kestruneLive.outer(element)` in the world:
// the element's outer HTML with the live state written into it, which is exactly the element's
// outerHTML when its subtree holds none of it; and `globalThis.kestruneLive.frames`, the frame and
// iframe elements showing a document, each at the number its text carries in
// kFrameMarkerAttribute. It returns the number of elements it changes.
extern const char kLiveStateScript[];
