// The frame's handling of the welcome screen's choices, and the quick-open root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "app/pins.h"
#include "app/welcome_actions.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

// The first source present decides: the folder of the workbook's file, then USERPROFILE, then
// HOME, then the current directory. A bare name such as Book.xlsx still counts as a file, so its
// empty parent is returned and USERPROFILE is not consulted.
TEST(WelcomeActions, QuickOpenRoot) {
    struct Case {
        std::optional<fs::path> file;
        std::optional<std::string> profile, home;
        fs::path want;
    };
    fs::path cwd = fs::current_path();
    const Case cases[] = {
        {fs::path("/work/q1/Book.xlsx"), "/p", "/h", "/work/q1"},  // the file's folder first
        {fs::path("Book.xlsx"), "/p", "/h", ""},                   // an empty parent: the empty path
        {std::nullopt, "/p", "/h", "/p"},
        {std::nullopt, std::nullopt, "/h", "/h"},
        {std::nullopt, std::nullopt, std::nullopt, cwd},
    };
    for (const Case& c : cases) {
        // Both variables are set or unset for each case, so the home folder of whoever runs the
        // tests cannot decide a result. They must stay in scope until quick_open_root has
        // returned.
        ScopedEnv profile("USERPROFILE", c.profile), home("HOME", c.home);
        Workbook wb = new_workbook_record();
        wb.path = c.file;
        EXPECT_EQ(quick_open_root(wb), c.want) << (c.file ? c.file->string() : "(no file)");
    }
}

TEST(WelcomeActions, EachActionInTurn) {
    TempDir dir;
    // HOME serves as both the quick-open root and the parent of .config/Tessarolune. USERPROFILE
    // would win over HOME, so it is unset.
    ScopedEnv appdata("APPDATA", std::nullopt), home("HOME", dir.path.string()), profile("USERPROFILE", std::nullopt);
    fs::create_directories(dir.path / "books");
    write_file_text(dir.path / "books" / "q1.csv", "a,b\n1,2\n");

    Workbook wb = new_workbook_record();
    WelcomeActions a;
    a.new_file = true;
    apply_welcome_actions(wb, a);
    ASSERT_EQ(wb.sheets.size(), 1u) << "this tab becomes a one-sheet workbook";
    EXPECT_EQ(wb.sheets[0].name, "Sheet1");
    ASSERT_TRUE(wb.selection) << "typing goes to a cell at once";
    EXPECT_EQ(*wb.selection, (Selection{0, 0, 0, 0}));

    Workbook welcome = new_workbook_record();
    // A new value drops the flag of the previous step; otherwise new_file would be applied again
    // along with find_file.
    a = WelcomeActions{};
    a.find_file = true;
    apply_welcome_actions(welcome, a);
    ASSERT_TRUE(welcome.quick_open);
    // The one file lies in books, a level below the root, so the count also shows that the search
    // descends into folders.
    ASSERT_EQ(welcome.quick_open->files.size(), 1u) << "HOME is the root";

    welcome = new_workbook_record();
    a = WelcomeActions{};
    a.open_pinned_folder = dir.path / "books";
    apply_welcome_actions(welcome, a);
    ASSERT_TRUE(welcome.quick_open) << "quick open on the pinned folder";
    ASSERT_EQ(welcome.quick_open->files.size(), 1u);
    EXPECT_EQ(welcome.quick_open->files[0], dir.path / "books" / "q1.csv");

    // pins_changed saves the workbook's list; a pinned file then loads in place.
    welcome = new_workbook_record();
    welcome.pinned_files = PinList{dir.path / "books" / "q1.csv"};
    a = WelcomeActions{};
    a.pins_changed = true;
    a.open_pinned_file = dir.path / "books" / "q1.csv";
    apply_welcome_actions(welcome, a);
    // The text is compared byte for byte, which holds while the temporary path has no character
    // that JSON must escape.
    EXPECT_EQ(read_file_text(dir.path / ".config" / "Tessarolune" / "pins.json"),
              "[\"" + (dir.path / "books" / "q1.csv").string() + "\"]");
    ASSERT_EQ(welcome.sheets.size(), 1u) << "loaded into this sheet-less workbook";
    EXPECT_FALSE(welcome.error_notice);
    EXPECT_TRUE(welcome.pending_open_requests.empty());

    // Without a loaded list nothing is written.
    fs::remove(dir.path / ".config" / "Tessarolune" / "pins.json");
    // The file was removed just before, so its presence afterwards could only come from this call.
    Workbook none = new_workbook_record();
    a = WelcomeActions{};
    a.pins_changed = true;
    apply_welcome_actions(none, a);
    EXPECT_FALSE(fs::exists(dir.path / ".config" / "Tessarolune" / "pins.json"));
}
