#pragma once

// Where a notice's action leads: the archived page shown to the user. Kept apart from the notices
// so that a viewer of archived pages can take its place.

#include <string>

// Shows the archive at `archive_path` in the user's file manager, selected in its folder, through
// the file manager's own service on the session bus (org.freedesktop.FileManager1); without one,
// opens the archive's folder with xdg-open. Returns without waiting for the file manager.
void ShowArchivedPage(const std::string& archive_path);
