#pragma once

// Rules for the file names a save makes from page titles, frame sources and resource URLs. Names
// are UTF-8: letters are decided per Unicode character, whatever its byte length, and no cut ever
// falls inside a character.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// Returns `name` with every character that is neither a letter of any script nor a digit nor "_"
// (nor ".", when `keep_dots`) replaced by one "_". A byte that is not part of a well-formed UTF-8
// character counts as one character.
std::string ReplaceNonNameCharacters(std::string_view name, bool keep_dots);

// Returns the length of the longest prefix of `text` that is at most `max_bytes` long and does not
// end inside a UTF-8 character.
std::size_t CharacterBoundaryAtOrBefore(std::string_view text, std::size_t max_bytes);

// Returns a fresh temporary name: "_", a letter, and the five lowest decimal digits of the calling
// thread's id, such as "_a01234". The letter is the first from "a" to "z" for which `folder` holds
// no entry of that name and `also_taken`, when given, does not call the name taken. Returns an
// empty string when all 26 are taken.
std::string TemporaryName(const std::filesystem::path& folder,
                          const std::function<bool(const std::string&)>& also_taken = {});
