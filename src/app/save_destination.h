#pragma once

// Where a save goes: the archive folder, its subfolder and the period. The main dialog opens with
// the start values (the documents folder's "Daily archive", INTERNET, daily) and the stored
// defaults over them; --batch and --open take those choices, with the command line's over them.

#include <optional>
#include <string>
#include <vector>

#include "archive/archive_naming.h"
#include "base/status.h"

struct StoredDefaults;

// What the command line chose over the stored defaults.
struct DestinationChoices {
    std::optional<std::string> folder = std::nullopt;
    std::optional<std::string> subfolder = std::nullopt;
    std::optional<ArchivePeriod> period = std::nullopt;
};

struct SaveDestination {
    std::string folder;     // ends in "/"
    std::string subfolder;  // as listed; empty when the folder has none
    ArchivePeriod period = ArchivePeriod::kDaily;
};

// The destination of a save from `documents_folder` (empty when there is none), the `stored`
// defaults and the command line's `given` choices. The subfolder is the first listed one that
// begins with the wanted name (the stored default, else INTERNET), without regard to case; a
// given subfolder must be listed by its whole name. Fails, with the message for the user, when
// the folder is missing, cannot be looked up or has subfolders of which none is chosen, or when
// the given subfolder is not among them.
Result<SaveDestination> ResolveSaveDestination(const std::string& documents_folder,
                                               const StoredDefaults& stored,
                                               const DestinationChoices& given);
