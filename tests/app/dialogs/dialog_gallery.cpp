// Shows each dialog of the program with sample contents and saves a picture of each as PNG, for a
// person to look at: kestrune_dialog_gallery <output folder>. Runs in a temporary home of its own.

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/dialogs/about_dialog.h"
#include "app/dialogs/main_dialog.h"
#include "app/dialogs/new_folder.h"
#include "app/dialogs/settings_dialog.h"
#include "app/dialogs/wait_for_page.h"
#include "archive/archive_tree.h"
#include "testsupport/isolated_home.h"
#include "testsupport/recording_user_interface.h"

namespace fs = std::filesystem;

namespace {

// Shows `dialog`, waits until it is drawn, and saves what the screen shows of it.
bool Snap(ExchangeDialog& dialog, const fs::path& file) {
    // The dialog's own setup runs before it is shown, so the picture shows it after that setup.
    dialog.OnInitDialog();
    dialog.show();
    // Snap returns false when the window is never exposed, for example with no screen to draw on.
    if (!QTest::qWaitForWindowExposed(&dialog)) return false;
    // This pause gives painting time to finish after the window first appears.
    QTest::qWait(200);
    QPixmap picture = dialog.screen()->grabWindow(dialog.winId());
    // When the screen gives no picture of the window, the widget renders itself instead.
    if (picture.isNull()) picture = dialog.grab();
    dialog.hide();
    const bool saved = picture.save(QString::fromStdString(file.string()), "PNG");
    std::cout << file.string() << ": " << picture.width() << " x " << picture.height()
              << (saved ? "" : " (not saved)") << '\n';
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    const IsolatedHome home;
    // QApplication removes the options meant for Qt from argc and argv, so the usage check comes
    // after it.
    QApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: kestrune_dialog_gallery <output folder>\n";
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    // The current directory moves into the temporary home, so what the dialogs write by relative
    // path stays there.
    fs::current_path(home.path());
    const std::string documents = (home.path() / "Documents").string();
    CreateDefaultFolders(documents);
    // A nested folder under Daily archive gives the folder tree more than one level to show.
    fs::create_directory(home.path() / "Documents/Daily archive/Recipes");

    RecordingUserInterface ui;
    MainDialogMembers start;
    // A long page name, and a URL with query and fragment, show how the main dialog lays out text
    // too long for its fields.
    start.PageName = "Kestrel - Wikipedia, the free encyclopedia: falcons of the genus Falco";
    start.PageUrl =
        "https://en.wikipedia.org/wiki/Kestrel?utm_source=newsletter&utm_medium=email"
        "&utm_campaign=birds-of-prey-2026#Description_and_behaviour";
    start.SaveImages = true;
    // The save callback does nothing and returns 0, and no folder chooser is given, since no
    // button is pressed.
    MainDialog main_dialog(start, MainDialogServices{.ui = ui,
                                                     .documents_folder = documents,
                                                     .save = [](const SaveChoices&) { return 0; },
                                                     .choose_folder = {}});
    AboutDialog about;
    NewFolder new_folder;
    new_folder.Name = "NEWFOLDER";
    Oskel_PWF_Complete wait;
    wait.InputText = start.PageUrl;
    Dravo_Settings settings;
    settings.InitSaveImages = true;
    settings.InitPagePreview = true;

    // "&=" lets every dialog be tried even after one fails; the exit code is 1 if any picture was
    // not saved.
    bool ok = Snap(main_dialog, out / "main_dialog.png");
    ok &= Snap(about, out / "about_dialog.png");
    ok &= Snap(new_folder, out / "new_folder.png");
    ok &= Snap(wait, out / "wait_for_page.png");
    ok &= Snap(settings, out / "settings_dialog.png");
    return ok ? 0 : 1;
}
