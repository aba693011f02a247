// The question before Save writes over a file whose comments, tables and the like a
// save drops, in the headless rig: its text, and what each of its three buttons does.
#include <gtest/gtest.h>

#include "app/gui/frame_steps.h"
#include "files/load/open_file.h"
#include "files/save/save_commands.h"
#include "platform/file_dialog.h"
#include "support/gui/gui_rig.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

TEST(UnkeptSaveWindow, AsksAndEachAnswerDoesWhatItSays) {
    TempDir dir;
    const fs::path path = dir.path / "book.xlsx";
    fs::copy_file(fs::path(QX_SOURCE_DIR) / "tests/files/fixtures/unkept.xlsx", path);
    const std::string original = read_file_text(path);
    // The save dialog is a replaceable global hook, so the table of functions is copied before the
    // test puts its own answer in.
    FileDialogs saved_dialogs = file_dialogs();
    const fs::path copy = dir.path / "copy.xlsx";
    file_dialogs().save = [&](const std::vector<FileDialogFilter>&, const std::string&) {
        return std::optional<fs::path>(copy);
    };
    // Overwrite has to come last: each round opens the same path and compares it with the bytes
    // read at the start, so a file rewritten earlier would fail the two cases that expect no
    // change.
    struct Case {
        const char* button;
        bool file_changed, copy_written;
    } cases[] = {{"Cancel", false, false}, {"Save a copy\xE2\x80\xA6", false, true}, {"Overwrite", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Clears the copy left by an earlier round; on a missing file this does nothing.
        fs::remove(copy);
        Workbook wb = new_workbook_record();
        open_file(wb, path);
        ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
        save_current_workbook(wb);
        ASSERT_TRUE(wb.unkept_save_prompt);
        // The window is drawn only while the prompt is set, so an answer that clears it leaves the
        // next frame without an Overwrite button.
        GuiRig rig([&](GuiHost& h) {
            if (wb.unkept_save_prompt) unkept_save_window(wb, h);
        });
        rig.frame(2);
        ASSERT_TRUE(rig.find("This file contains comments, hyperlinks, data validation, conditional formats and tables "
                             "that Tessarolune cannot keep. Saving will remove them."));
        ASSERT_TRUE(rig.find("Overwrite"));
        ASSERT_TRUE(rig.click(c.button));
        rig.frame();
        EXPECT_FALSE(wb.unkept_save_prompt);
        EXPECT_FALSE(rig.find("Overwrite")) << "the window is closed";
        EXPECT_EQ(read_file_text(path) != original, c.file_changed);
        EXPECT_EQ(fs::exists(copy), c.copy_written);
        // After saving a copy, the workbook belongs to the new file.
        if (c.copy_written) {
            EXPECT_EQ(*wb.path, copy);
        }
    }
    file_dialogs() = saved_dialogs;
}
