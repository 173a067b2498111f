/*
 * Picks the browser page this run archives and copies its title and URL into the dialog's members,
 * making the default archive tree on the way. A failure from the browser is kept in the result
 * rather than stopping start-up.
 */
#include "app/start_up.h"

#include <optional>
#include <vector>

#include "app/main_dialog_data.h"
#include "archive/archive_tree.h"
#include "platform/browser.h"

StartUpResult StartUp(Browser* browser, const std::string& wanted,
                      const std::string& documents_folder, MainDialogMembers& dialog) {
    StartUpResult result;
    // The page in front is taken first, while it is still the one the user looked at.
    std::optional<PageEntry> in_front;
    if (browser != nullptr && wanted.empty()) {
        Result<PageEntry> foreground = browser->ForegroundPage();
        if (foreground.ok()) {
            in_front = std::move(foreground).value();
        } else {
            result.failure = foreground.status();
        }
    }

    CreateDefaultFolders(documents_folder);

    // Pages are listed even when the page in front could not be named, so that pages_unlisted can
    // tell the two failures apart; a listing failure then replaces the earlier reason.
    if (browser != nullptr) {
        const Result<std::vector<PageEntry>> pages = browser->Pages();
        if (!pages.ok()) {
            result.failure = pages.status();
            result.pages_unlisted = true;
        } else if (!wanted.empty() || in_front.has_value()) {
            bool by_id = false;
            if (!wanted.empty()) {
                // by_id holds for the whole scan: once any page's id equals wanted, URLs are not
                // searched, so wanted "abc" matches only that page even when other URLs contain
                // "abc".
                for (const PageEntry& page : pages.value()) by_id |= page.target_id == wanted;
            }
            const auto matches = [&](const PageEntry& page) {
                if (wanted.empty()) return page.target_id == in_front->target_id;
                if (by_id) return page.target_id == wanted;
                return page.url.find(wanted) != std::string::npos;
            };
            for (const PageEntry& page : pages.value()) {
                if (!matches(page)) continue;
                dialog.PageName = page.title;
                dialog.PageUrl = page.url;
                result.target_page = page.target_id;
                ++result.matches;
            }
        }
    }

    // This is set whether or not a browser was reached or a page matched.
    dialog.SaveImages = true;
    return result;
}
