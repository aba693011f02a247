// What an opened file holds that a save does not write: noted by the loader, asked
// about before Save writes over the file, and gone from the file once overwritten.
#include <gtest/gtest.h>

#include "files/load/open_file.h"
#include "files/save/save_commands.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

// Follows the list of contents that a save would lose, from loading to overwriting. Opening a file
// fills the workbook's unkept_contents; while that list has entries, a save raises a prompt
// instead of writing, and the answer either drops the request or overwrites the file and empties
// the list. The cases use copies in a temporary folder wherever a file gets changed, so the
// fixtures stay as they are.
static fs::path fixture_path(const char* name) { return fs::path(QX_SOURCE_DIR) / "tests/files/fixtures" / name; }

TEST(UnkeptContents, LoaderNotesWhatASaveDrops) {
    TempDir dir;
    // The openpyxl fixture plus parts of the kinds openpyxl cannot write.
    fs::copy_file(fixture_path("unkept.xlsx"), dir.path / "all.xlsx");
    // Each added part holds just the letter x and nothing else in the package is changed to refer
    // to it, so the loader has to recognise these kinds without valid content.
    ASSERT_EQ(run_command("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'a'); "
                          "[z.writestr(n,'x') for n in ('xl/media/image1.png','xl/pivotTables/pivotTable1.xml',"
                          "'xl/vbaProject.bin')]\" '" + (dir.path / "all.xlsx").string() + "'"),
              0);
    // The order of contents matters, since the vectors are compared element by element: pictures
    // and pivot tables come before tables, and the macro project comes last.
    struct Case {
        fs::path file;
        std::vector<std::string> contents;
        const char* text;
    } cases[] = {
        {fixture_path("unkept.xlsx"),
         {"comments", "hyperlinks", "data validation", "conditional formats", "tables"},
         "comments, hyperlinks, data validation, conditional formats and tables"},
        {dir.path / "all.xlsx",
         {"comments", "hyperlinks", "data validation", "conditional formats", "pictures", "pivot tables", "tables",
          "a macro project"},
         "comments, hyperlinks, data validation, conditional formats, pictures, pivot tables, tables and a macro project"},
        {fixture_path("names.xlsx"), {}, ""},
        {fixture_path("styled.xlsx"), {}, ""},
        {corpus_dir() / "conditional_formatting_cf_tests.xlsx", {"conditional formats"}, "conditional formats"},
    };
    for (const Case& c : cases) {
        Workbook wb;
        open_file(wb, c.file);
        // The streamed message is evaluated only when the assertion fails, so error_notice is
        // dereferenced only when it holds a value.
        ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
        EXPECT_EQ(wb.unkept_contents, c.contents) << c.file;
        EXPECT_EQ(unkept_contents_text(wb.unkept_contents), c.text) << c.file;
    }
    EXPECT_EQ(unkept_contents_text({"comments", "tables"}), "comments and tables");
}

TEST(UnkeptContents, SaveOverTheFileAsksFirst) {
    TempDir dir;
    const fs::path path = dir.path / "book.xlsx";
    fs::copy_file(fixture_path("unkept.xlsx"), path);
    const std::string original = read_file_text(path);
    Workbook wb;
    open_file(wb, path);
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    ASSERT_TRUE(wb.path);
    save_current_workbook(wb);
    EXPECT_TRUE(wb.unkept_save_prompt);
    EXPECT_EQ(read_file_text(path), original);
    EXPECT_EQ(unkept_save_question(wb),
              "This file contains comments, hyperlinks, data validation, conditional formats and tables that "
              "Tessarolune cannot keep. Saving will remove them.");
    // Cancel clears the prompt and leaves the bytes alone. The workbook must still remember its
    // unkept contents, because the next save has to raise the question again for Overwrite to
    // answer.
    answer_unkept_save(wb, UnkeptSaveAnswer::Cancel);
    EXPECT_FALSE(wb.unkept_save_prompt);
    EXPECT_EQ(read_file_text(path), original);

    save_current_workbook(wb);
    answer_unkept_save(wb, UnkeptSaveAnswer::Overwrite);
    EXPECT_FALSE(wb.unkept_save_prompt);
    EXPECT_FALSE(wb.error_notice);
    EXPECT_NE(read_file_text(path), original);
    EXPECT_TRUE(wb.unkept_contents.empty());
    // The file holds none of them now: the next save writes at once.
    save_current_workbook(wb);
    EXPECT_FALSE(wb.unkept_save_prompt);
    // A fresh load shows that the contents are gone from the file itself, not just from the list
    // in memory.
    Workbook again;
    open_file(again, path);
    EXPECT_TRUE(again.unkept_contents.empty());
}
