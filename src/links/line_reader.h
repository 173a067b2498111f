#pragma once

// Reads a document's HTML text line by line, made inert so that the saved copy never runs the
// page's code: every script block is wrapped in an HTML comment and every other way in for code is
// renamed out of the way. A script block, a comment or a tag may span lines: the page context
// carries what is open from one line to the next, so the lines of one document must be read in
// order with one context, cleared before its first line.

#include <string>
#include <string_view>

struct PageContext;

// The unread rest of a document's HTML text. Reading a line moves it past the line and its break.
using TextCursor = std::string_view;

// Returns the next logical line at `cursor`, without its line break, with scripts commented out,
// and moves the cursor past it. A line ends at a carriage return; one line feed right after it
// belongs to the break, and one line feed right before it is dropped. Text without a carriage
// return is one line. With `join`, a line that ends in "<" or "</" has the following lines
// appended until it does not (or the text is used up), so a tag cut after its "<" is whole
// before scripts are looked for. Returns an empty string when nothing is left.
std::string ReadHtmlLine(TextCursor& cursor, bool join, PageContext& context);

// The prefix that puts an attribute out of a browser's reach; removing it gives the page's own
// attribute back.
inline constexpr std::string_view kInertAttributePrefix = "data-kestrune-";

// Makes `line` inert, reading markup as browsers do:
// - every script block is wrapped in "<!-- " ... " -->", each "-->" inside it blanked so that
//   nothing in the script ends the comment early; any tag whose name begins with "script" counts,
//   in any letter case. A block inside an HTML comment, a raw-text element (style, title, ...) or
//   an attribute value is not markup and stays as it is;
// - event-handler attributes ("onload"), javascript: sources of frames and iframes, and srcdoc
//   documents that hold scripts get kInertAttributePrefix before their names, values unchanged;
// - a meta tag's declared character set (charset="...", or the charset of an http-equiv
//   Content-Type) becomes "utf-8", the encoding the page is saved in.
// Reads and updates the context: a block, comment, raw-text element or tag left open at the end
// of the line is continued on the next one.
void CommentOutScripts(std::string& line, PageContext& context);
