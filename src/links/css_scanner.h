#pragma once

// Finds the references a style sheet makes to other files (url() values, the sheets @import rules
// name, the pictures of image-set()) the way a browser's CSS tokenizer reads them: comments and
// strings are skipped, escapes decoded, and a function is only a function when its whole name
// says so. One forward pass, linear in the sheet's size; no backtracking. Not a CSS parser: it
// neither checks nor understands the rules around the references.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct CssReference {
    enum class Kind {
        kUrl,     // a url() value, or a string of an image-set(): a picture, a font, a cursor
        kImport,  // the style sheet an @import rule names, as a string or a url()
    };
    Kind kind = Kind::kUrl;
    // The value as the browser reads it: escapes decoded, the blanks around an unquoted url()
    // gone. May be empty.
    std::string url;
};

// Returns the text to put in place of a reference's value (a URL, plain text), or nothing to leave
// the reference as written.
using CssRewrite = std::function<std::optional<std::string>(const CssReference&)>;

// Calls `rewrite` for each reference of `css`, in order, and writes each value it gives as a
// double-quoted CSS string in place of the reference's value. Returns the sheet rewritten, or
// nothing when every reference stayed as written (the caller keeps the bytes it has). A string or
// comment left open at the end, or a url() that the browser would take as bad, gives no reference.
std::optional<std::string> RewriteCssReferences(std::string_view css, const CssRewrite& rewrite);

// `value` as a double-quoted CSS string that reads back as `value`.
std::string CssString(std::string_view value);
