#pragma once

// What a run started from the desktop tells the user once its save has ended: a notice for the
// desktop's notification service. The program decides what a notice says; an adapter shows it.
// Not for messages that need an answer: those go through the user interface.

#include <functional>
#include <string>

struct DesktopNotice {
    std::string summary;  // one line: "Saved <page title>", or what could not be saved
    std::string body;     // plain text: where the page went, or why it was not saved
    // The archive that now holds the page; the notice then offers to show it. Empty: a notice
    // without that action.
    std::string archive_path;
    // The page's address in the archive viewer, when one ran as the save ended: the action then
    // opens the page there rather than the archive's folder. Empty: no viewer.
    std::string page_address;

    bool operator==(const DesktopNotice&) const = default;
};

// Shows `notice` on the desktop, and does nothing where the desktop has no notification service.
// A notice with an archive path may keep the run alive, for a bounded time, so that the user can
// take its action; it returns once the user took it, the notice closed or that time passed.
using DesktopNotifier = std::function<void(const DesktopNotice& notice)>;
