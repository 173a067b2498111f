#pragma once

// Pictures for pages served to a real browser in tests.

#include <string>

// A 1x1 PNG followed by `marker`, which decoders ignore, so that every stored copy of a picture
// can be traced to the one resource it must hold.
std::string MarkedPng(const std::string& marker);
