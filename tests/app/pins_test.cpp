// Pinned files: where pins.json lives, reading it, the compact form written
// atomically, duplicates and short names.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/pins.h"
#include "platform/atomic_file.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// HOME is the temporary folder, APPDATA unset.
struct PinsHome {
    // The order of the members matters: home is initialised from dir.path, so dir has to come
    // first. Destruction runs in reverse, so both variables are released before the folder is.
    TempDir dir;
    ScopedEnv appdata{"APPDATA", std::nullopt};
    ScopedEnv home{"HOME", dir.path.string()};
    fs::path file() const { return dir.path / ".config" / "Tessarolune" / "pins.json"; }
};

}  // namespace

TEST(Pins, FileLocation) {
    {
        PinsHome h;
        EXPECT_EQ(pins_file_path(), h.file());
    }
    {
        // HOME is set as well, so the result shows which of the two wins; the APPDATA form has no
        // .config level.
        ScopedEnv appdata("APPDATA", "/roaming");
        ScopedEnv home("HOME", "/home/u");
        EXPECT_EQ(pins_file_path(), fs::path("/roaming/Tessarolune/pins.json")) << "APPDATA comes first";
    }
    {
        // Bytes that are not UTF-8 still name the folder.
        ScopedEnv appdata("APPDATA", std::nullopt);
        ScopedEnv home("HOME", "/home/\xE9t\xE9");
        EXPECT_EQ(pins_file_path(), fs::path("/home/\xE9t\xE9/.config/Tessarolune/pins.json"));
    }
    // Without either variable there is no location. The working folder is switched to an empty one
    // so that a file written to a relative path by mistake would be seen.
    TempDir cwd_dir;
    fs::path old_cwd = fs::current_path();
    fs::current_path(cwd_dir.path);
    {
        ScopedEnv appdata("APPDATA", std::nullopt);
        ScopedEnv home("HOME", std::nullopt);
        EXPECT_FALSE(pins_file_path());
        EXPECT_TRUE(load_pins().empty());
        save_pins({"/a.csv"});
        EXPECT_TRUE(fs::is_empty(cwd_dir.path)) << "nothing written anywhere";
    }
    // The working folder is process-wide, and it has to be left before cwd_dir is destroyed.
    fs::current_path(old_cwd);
}

TEST(Pins, Reading) {
    struct Case {
        const char* text;
        PinList want;
    };
    // Damage is handled at two levels: inside a valid array only the elements that are not strings
    // are dropped, a nested array with all it holds, while broken JSON, another top-level type or
    // invalid UTF-8 gives an empty list.
    const Case cases[] = {
        {R"(["a", 1, null, "b"])", {"a", "b"}},
        {R"({"a": "b"})", {}},
        {R"(["a", )", {}},
        {"not json", {}},
        {R"("just a string")", {}},
        {"[\"caf\xE9\"]", {}},  // not UTF-8
        {R"(["C:\\Users\\me\\q1.xlsx", ["nested"], "/x/\u00e9.csv"])", {"C:\\Users\\me\\q1.xlsx", "/x/\xC3\xA9.csv"}},
        {R"(["dup", "dup"])", {"dup", "dup"}},  // a hand-edited file keeps its duplicates
        {"", {}},
    };
    for (const Case& c : cases) {
        PinsHome h;
        fs::create_directories(h.file().parent_path());
        write_file_text(h.file(), c.text);
        EXPECT_EQ(load_pins(), c.want) << c.text;
    }
    PinsHome h;
    EXPECT_TRUE(load_pins().empty()) << "no file";
}

// The compact array, folders made; Python's own JSON reader reads the same paths back.
TEST(Pins, WritingCompactAndReadBack) {
    PinsHome h;
    // The last path holds a byte that is not UTF-8. It is stored as U+FFFD and so does not come
    // back equal, which is why only the first three are compared after loading.
    PinList pins = {"/data/q1.xlsx", "C:\\Users\\me", "/d/caf\xC3\xA9 \"x\".csv", "/bad/\xFF.csv"};
    save_pins(pins);
    std::string text = read_file_text(h.file());
    EXPECT_EQ(text, "[\"/data/q1.xlsx\",\"C:\\\\Users\\\\me\",\"/d/caf\xC3\xA9 \\\"x\\\".csv\",\"/bad/\xEF\xBF\xBD.csv\"]");
    PinList back = load_pins();
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[0], pins[0]);
    EXPECT_EQ(back[1], pins[1]);
    EXPECT_EQ(back[2], pins[2]);
    if (have_program("python3")) {
        std::string out;
        ASSERT_EQ(run_command("python3 -c \"import json,sys; print('|'.join(json.load(open(sys.argv[1], encoding='utf-8'))))\" '" +
                                  h.file().string() + "'",
                              &out),
                  0);
        EXPECT_EQ(out, "/data/q1.xlsx|C:\\Users\\me|/d/caf\xC3\xA9 \"x\".csv|/bad/\xEF\xBF\xBD.csv\n");
    }
    // An empty list is written out as an empty array; the file is not removed.
    save_pins({});
    EXPECT_EQ(read_file_text(h.file()), "[]");
}

// A write that fails midway leaves the previous file byte for byte.
TEST(Pins, FailedSaveKeepsTheOldFile) {
    PinsHome h;
    save_pins({"/a.csv", "/b.csv"});
    std::string before = read_file_text(h.file());
    // Every write now fails as on a full disk. The replacement is shared state, so it is reset
    // right after the save, before anything else writes through it.
    atomic_file_calls().write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    save_pins({"/c.csv"});
    reset_atomic_file_calls();
    EXPECT_EQ(read_file_text(h.file()), before);
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(h.file().parent_path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary file left behind";
}

// One list grows through all the steps. A refused path leaves it unchanged, so the spelling added
// first stays: "/data/sub", not "/data/sub/".
TEST(Pins, DuplicatesByComponents) {
    PinList pins;
    EXPECT_TRUE(add_pin(pins, "/data/q1.xlsx"));
    EXPECT_FALSE(add_pin(pins, "/data/q1.xlsx")) << "the same file twice";
    EXPECT_FALSE(add_pin(pins, "/data/./q1.xlsx"));
    EXPECT_TRUE(add_pin(pins, "/data/Q1.xlsx")) << "letter case counts";
    EXPECT_TRUE(add_pin(pins, "/data/sub"));
    EXPECT_FALSE(add_pin(pins, "/data/sub/")) << "a trailing separator";
    EXPECT_EQ(pins, (PinList{"/data/q1.xlsx", "/data/Q1.xlsx", "/data/sub"}));
}

TEST(Pins, ShortNames) {
    // These sit on either side of the limit: 26 characters stay whole, while 27 are cut to the
    // first 25 plus an ellipsis, 26 again.
    std::string n26(26, 'a'), n27 = std::string(25, 'b') + "cd";
    struct Case {
        fs::path path;
        std::string want;
    };
    // The last row is 13 + 2 + 11 = 26 characters but 28 bytes and stays whole, so the length is
    // counted in characters. A trailing separator is ignored, and the root, which has no last
    // component, is shown as it is.
    const Case cases[] = {
        {"/x/" + n26 + "", n26},
        {"/x/" + n27, std::string(25, 'b') + "\xE2\x80\xA6"},
        {"/x/folder/", "folder"},
        {"/", "/"},
        {"/x/\xFF.csv", "\xEF\xBF\xBD.csv"},
        {"/x/" + std::string(13, 'a') + "\xC3\xA9\xC3\xA9" + std::string(11, 'z'), std::string(13, 'a') + "\xC3\xA9\xC3\xA9" + std::string(11, 'z')},
    };
    for (const Case& c : cases) EXPECT_EQ(pin_short_name(c.path), c.want) << c.path;
}
