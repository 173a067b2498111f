#pragma once

// Reads a document's HTML text line by line, with every script block wrapped in an HTML comment
// so that the saved copy never runs the page's scripts. A script block may span lines: the page
// context's InsideScript carries an open block from one line to the next, so the lines of one
// document must be read in order with one context, cleared before its first line.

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

// Wraps every script block of `line` in "<!-- " ... " -->" and blanks each "-->" inside a block,
// so that nothing in the script ends the comment early. Tags are found in any letter case; any
// tag whose name begins with "script" counts. Reads and updates context.InsideScript: a block
// left open at the end of the line is continued on the next one.
void CommentOutScripts(std::string& line, PageContext& context);
