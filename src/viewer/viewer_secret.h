#pragma once

// The secret every address of the viewer carries, so that other users of the machine, who can
// reach its loopback port too, cannot read someone's archives through it.

#include <optional>
#include <string>
#include <string_view>

// 32 lowercase hexadecimal digits from 16 random bytes of the kernel (getrandom); nothing when the
// kernel gives none.
std::optional<std::string> MakeViewerSecret();

// True when `given` equals `secret`; the time taken does not depend on where they differ.
bool SecretMatches(std::string_view given, std::string_view secret);
