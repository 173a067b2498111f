#pragma once

// Stores the frames, images and backgrounds that one line of a page's text refers to, and points
// the line's references at the local copies.

#include <string>

#include "links/line_reader.h"

struct PageSaveState;

// Rewrites, in `line`, the source value of each frame tag (saving the frame's document as a page
// of its own) and, unless downloads are off, the source of each image tag and each background
// value, replacing a value by the path of its local copy when one could be made; a value that
// cannot be stored stays as it is. While a tag's value is incomplete, further lines are read from
// `cursor` through the link pass and joined to the line, without a break. Shows nothing.
void ResourceTagPass(std::string& line, TextCursor& cursor, PageSaveState& save);
