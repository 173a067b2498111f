#pragma once

// The scripts a browser document is read with, whatever carries them (a protocol's "evaluate" or
// "call function", or a browser extension): each an anonymous JavaScript function in a .js file
// of scripts/, embedded by the build. They run in a world of the program's own (an isolated
// world, a sandbox), so that nothing the page's scripts did to its globals changes what they see,
// and each gives a value that travels as JSON.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// The document's type declaration as the browser serialises it, or "". No arguments.
extern const char kDoctypeScript[];

// (index, elements, characters, pieceCharacters, liveState): the outer HTML of the elements of
// `document.all` from `index` on, at most `elements` of them and a little more than `characters`
// UTF-16 units, kept in the world as `globalThis.kestruneBatch` for kTextPieceScript; each text
// longer than `pieceCharacters` given as its length instead. With `liveState`, each text as
// kLiveStateScript writes it.
extern const char kElementBatchScript[];

// (batchIndex, piece, pieceCharacters): [from, end, text], piece `piece` of the text kept at
// `batchIndex`, cut every `pieceCharacters` UTF-16 units, or one before where that would part the
// two halves of a character. Each piece is found from its number alone, so pieces may be asked
// for together.
extern const char kTextPieceScript[];

// (...closedRoots): the elements of the document, of its open shadow roots and of the closed ones
// given that may host a shadow root and show none a script can see (a closed one, or none). A
// shadow root is had by custom elements and a few HTML elements alone. The browser, asked to
// serialise them with their shadow roots, tells which hold a closed one; a closed root within
// another is found in the next round.
extern const char kShadowHostsScript[];

// (...closedRoots): reads what only the live page holds, run in a document's world before its
// elements are read: typed form values, shadow roots, canvas pictures and adopted style sheets.
// It leaves `globalThis.kestruneLive.outer(element)` in the world: the element's outer HTML with
// the live state written into it, which is exactly the element's outerHTML when its subtree
// holds none of it; and `globalThis.kestruneLive.frames`, the frame and iframe elements showing a
// document, each at the number its text carries in kFrameMarkerAttribute. It returns the number
// of elements it changes. Only the elements on the way from the root to a changed element are
// serialised by it; every other subtree is the browser's own outerHTML, so that a page without
// live state reads byte for byte alike. Copies made to serialise a start tag live in a document
// without a browsing context: nothing in them loads or runs.
extern const char kLiveStateScript[];

// (url): true once the resource at `url` has come whole and not with an error status.
extern const char kLoadFinishedScript[];
// (url): the rules of the style sheet at `url` one a line, or null.
extern const char kStyleSheetTextScript[];
// (url): a promise of the bytes of the resource at `url` as base64, from the browser's cache
// alone (a fetch that may not reach the network can only ask for the document's own origin), or
// null.
extern const char kCachedFetchScript[];

// An expression that calls the script `function` with `arguments` (a JSON array), each written as
// a JavaScript literal.
std::string ScriptCall(std::string_view function, const nlohmann::json& arguments);
