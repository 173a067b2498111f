#pragma once

// Notices through the freedesktop notification service (org.freedesktop.Notifications) on the
// session bus. Needs a QCoreApplication (or QApplication), but no display: batch runs use it too.
// Not for questions or for messages that must be seen: a desktop may have no notification service,
// and then nothing is shown.

#include <chrono>
#include <functional>
#include <string>

struct DesktopNotice;

// How long a notice that offers its action keeps the run alive, at most. Notices offering it are
// marked transient, so that the service closes them, and so ends the wait, once they have been on
// screen.
inline constexpr std::chrono::seconds kNoticeActionWait{30};

struct NoticeOptions {
    // What the action does with the notice's archive path.
    std::function<void(const std::string& archive_path)> show_archive;
    // What the action does with the notice's page address, when it has one.
    std::function<void(const std::string& page_address)> open_page = {};
    // True once the run is being stopped: the wait ends at once. Empty: never.
    std::function<bool()> cancelled = {};
    std::chrono::milliseconds action_wait = kNoticeActionWait;
};

// Shows `notice`. When it has an archive path and the service offers actions, the notice offers
// "Show in Folder", or "Open Page" when it has a page address (also as its default action, taken
// by clicking it), and the call waits until the user takes it (then calls `options.show_archive`,
// or `options.open_page`, before it returns), the notice closes, the
// run is cancelled or `options.action_wait` has passed. Without a session bus or a notification
// service it returns at once, having shown nothing.
void ShowDesktopNotice(const DesktopNotice& notice, const NoticeOptions& options);
