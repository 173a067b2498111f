/*
 * Checks how DataFolder chooses the program's data folder from the environment, and how
 * EnterDataFolder makes that folder and moves the current directory into it. The program's own
 * variable comes first, and a relative value is resolved against the current directory. An
 * absolute XDG_DATA_HOME comes next, with the program's subfolder added. HOME/.local/share is the
 * last choice. An empty or relative XDG value counts as unset. With nothing usable the answer is
 * empty. A failed enter keeps the current directory and names the folder, or HOME when there is
 * none.
 */
#include "app/data_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "testsupport/scoped_environment.h"
#include "testsupport/scoped_temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(DataFolderTest, TakesTheFirstFolderTheEnvironmentGives) {
    const ScopedTempDir temp;
    const std::string root = temp.path().string();
    struct Case {
        const char* name;
        // nullopt unsets the variable, while an empty string sets it to nothing. The cases expect
        // both to be passed over in the same way.
        std::optional<std::string> kestrune_home;  // nullopt: unset
        std::optional<std::string> xdg_data_home;
        std::optional<std::string> home;
        std::string expected;
    };
    const Case cases[] = {
        {"own variable first", root + "/own", root + "/data", root + "/home", root + "/own"},
        {"own variable relative", std::string("rel/own"), std::nullopt, root + "/home",
         (fs::current_path() / "rel/own").string()},
        {"XDG data folder", std::nullopt, root + "/data", root + "/home", root + "/data/kestrune"},
        {"empty own variable", std::string(), root + "/data", root + "/home",
         root + "/data/kestrune"},
        {"home", std::nullopt, std::nullopt, root + "/home", root + "/home/.local/share/kestrune"},
        {"empty XDG data folder", std::nullopt, std::string(), root + "/home",
         root + "/home/.local/share/kestrune"},
        {"relative XDG data folder", std::nullopt, std::string("data"), root + "/home",
         root + "/home/.local/share/kestrune"},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, ""},
        {"empty home", std::nullopt, std::nullopt, std::string(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new ScopedEnvironment in each turn puts the variables back at its end, so no case sees
        // the values of the one before it.
        ScopedEnvironment environment;
        const auto set = [&environment](const char* name, const std::optional<std::string>& value) {
            if (value) {
                environment.Set(name, *value);
            } else {
                environment.Unset(name);
            }
        };
        set("KESTRUNE_HOME", c.kestrune_home);
        set("XDG_DATA_HOME", c.xdg_data_home);
        set("HOME", c.home);
        EXPECT_EQ(DataFolder(), c.expected);
    }
}

TEST(EnterDataFolderTest, MakesTheFolderAndMakesItTheCurrentDirectory) {
    const ScopedTempDir temp;
    // EnterDataFolder changes the current directory of the whole process, so that directory is
    // restored when the test ends.
    const ScopedCurrentDirectory restore(temp.path());
    ScopedEnvironment environment;
    environment.Set("KESTRUNE_HOME", (temp.path() / "a" / "b").string());

    const Result<std::string> entered = EnterDataFolder();

    ASSERT_TRUE(entered.ok()) << entered.status().message();
    EXPECT_EQ(entered.value(), (temp.path() / "a" / "b").string());
    EXPECT_TRUE(fs::equivalent(fs::current_path(), temp.path() / "a" / "b"));
    // A second start finds it there.
    EXPECT_TRUE(EnterDataFolder().ok());
}

TEST(EnterDataFolderTest, AFolderThatCannotBeMadeIsNamedAndTheDirectoryStays) {
    const ScopedTempDir temp;
    const ScopedCurrentDirectory restore(temp.path());
    // A plain file where a parent folder should be makes creating the data folder fail.
    std::ofstream(temp.path() / "file") << "not a folder";
    ScopedEnvironment environment;
    environment.Set("KESTRUNE_HOME", (temp.path() / "file" / "kestrune").string());

    const Result<std::string> entered = EnterDataFolder();

    EXPECT_FALSE(entered.ok());
    EXPECT_NE(entered.status().message().find((temp.path() / "file" / "kestrune").string()),
              std::string::npos)
        << entered.status().message();
    EXPECT_TRUE(fs::equivalent(fs::current_path(), temp.path()));

    // With all three unset there is no folder to choose at all, and the refusal names HOME.
    environment.Unset("KESTRUNE_HOME");
    environment.Unset("XDG_DATA_HOME");
    environment.Unset("HOME");
    const Result<std::string> nowhere = EnterDataFolder();
    EXPECT_FALSE(nowhere.ok());
    EXPECT_NE(nowhere.status().message().find("HOME"), std::string::npos);
}

}  // namespace
