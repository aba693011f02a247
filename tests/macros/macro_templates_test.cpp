// New-macro starters written through a scripted save dialog, VS Code started
// from a private PATH, and the gallery's presets and runs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "macros/macro_templates.h"
#include "macros/python_macro_file.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// PATH for the scope: a folder of the test's, with a fake "code" when asked.
struct PrivatePath {
    // Puts a folder with at most one program in it first and alone on the PATH, so whether code is
    // found does not depend on the machine. setenv changes the whole process, so the effect
    // reaches child processes and lasts until the destructor runs.
    TempDir bin;
    std::string old;
    explicit PrivatePath(bool with_code) {
        old = getenv("PATH") ? getenv("PATH") : "";
        if (with_code) {
            // One argument per line, then a marker, so a half-written file is never read.
            write_file_text(bin.path / "code", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
                                               "/bin/mv \"$0.args\" \"$0.done\"\n");
            // Without the execute permission the fake could not be started as a program.
            chmod((bin.path / "code").c_str(), 0755);
        }
        setenv("PATH", bin.path.c_str(), 1);
    }
    // The body runs before the members are destroyed, so PATH is restored before its folder is
    // deleted.
    ~PrivatePath() { setenv("PATH", old.c_str(), 1); }
    // The arguments the fake received, once it has finished.
    std::string received() const {
        fs::path done = bin.path / "code.done";
        // The editor is started without waiting for it, so this polls for up to 500 * 10 ms = 5
        // seconds. If the marker never appears, the text returned cannot match a path and shows
        // the reason in the failure.
        for (int i = 0; i < 500 && !fs::exists(done); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(done) ? read_file_text(done) : "(never started)";
    }
};

// Stands in for the save dialog: it records what it was asked and returns the prepared answer,
// where an empty answer means the user cancelled. The function from dialog() holds a pointer to
// this object, so the object must outlive it.
struct SaveScript {
    std::optional<fs::path> answer;
    std::vector<FileDialogFilter> filters;
    std::string proposed;
    int calls = 0;
    SaveFileDialog dialog() {
        return [this](const std::vector<FileDialogFilter>& f, const std::string& name) {
            ++calls;
            filters = f;
            proposed = name;
            return answer;
        };
    }
};

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

}  // namespace

TEST(MacroStarters, WrittenOverExistingFilesAndOpenedInVsCode) {
    struct Case {
        bool is_python;
        const char* file;
        const char* filter;
        size_t bytes;
        const char* first;
    };
    for (const Case& c : {Case{false, "macro.zzz", "Lua macro (*.zzz)", 290,
                               "-- Tessarolune Lua macro (.zzz) \xE2\x80\x94 runs against the open workbook."},
                          Case{true, "macro.py", "Python macro (*.py)", 305, "# /// script"}}) {
        PrivatePath path(true);
        TempDir dir;
        fs::path target = dir.path / c.file;
        // The old content is far longer than either starter (290 and 305 bytes), so a write that
        // failed to truncate the file would leave a tail of x and fail the size check.
        write_file_text(target, std::string(5000, 'x'));
        write_file_text(dir.path / "tessarolune.pyi", "old stub");
        Workbook wb = new_workbook_record();
        SaveScript save;
        save.answer = target;
        create_macro_from_template(wb, c.is_python, save.dialog());
        ASSERT_EQ(save.filters.size(), 1u);
        EXPECT_EQ(save.filters[0].name, c.filter);
        EXPECT_EQ(save.proposed, c.file);
        std::string text = read_file_text(target);
        // The size is counted in bytes, so the em dash in the Lua starter's first line counts as
        // three.
        EXPECT_EQ(text.size(), c.bytes) << c.file;
        EXPECT_EQ(text, macro_starter_text(c.is_python));
        EXPECT_EQ(first_line(text), c.first);
        // The Python starter also writes its stub beside the macro and replaces an older one; the
        // Lua starter must leave that file alone.
        EXPECT_EQ(read_file_text(dir.path / "tessarolune.pyi"), c.is_python ? std::string(macro_stub_text()) : "old stub");
        EXPECT_EQ(wb.last_macro_path, target);
        EXPECT_FALSE(wb.error_notice) << *wb.error_notice;
        // The fake prints one line per argument, so a single line proves that the path was the
        // only one.
        EXPECT_EQ(path.received(), target.string() + "\n");
    }
    std::string py(macro_starter_text(true));
    EXPECT_NE(py.find("# dependencies = [\"polars\"]\n# ///\n"), std::string::npos);
}

TEST(MacroStarters, CancelAndWriteFailures) {
    PrivatePath path(true);
    Workbook wb = new_workbook_record();
    SaveScript save;
    // No answer has been set yet, so the dialog reports a cancel.
    create_macro_from_template(wb, false, save.dialog());
    EXPECT_EQ(save.calls, 1);
    EXPECT_FALSE(wb.last_macro_path || wb.error_notice) << "a cancel does nothing";

    TempDir dir;
    // The parent folder does not exist, so the write fails and the notice ends with the system's
    // own text for it.
    save.answer = dir.path / "missing" / "macro.py";
    create_macro_from_template(wb, true, save.dialog());
    EXPECT_EQ(wb.error_notice, "Couldn't write " + save.answer->string() + ": No such file or directory");
    EXPECT_FALSE(wb.last_macro_path);
    EXPECT_FALSE(fs::exists(path.bin.path / "code.done")) << "nothing to open";

    // A folder that refuses the stub keeps the macro.
    fs::create_directory(dir.path / "tessarolune.pyi");
    save.answer = dir.path / "m.py";
    // The notice from the failed write is cleared by hand, so that the check below speaks only for
    // the next call.
    wb.error_notice.reset();
    create_macro_from_template(wb, true, save.dialog());
    EXPECT_FALSE(wb.error_notice);
    EXPECT_EQ(wb.last_macro_path, dir.path / "m.py");
    EXPECT_EQ(read_file_text(dir.path / "m.py"), macro_starter_text(true));
}

TEST(OpenInVsCode, PathIsTheOnlyArgumentWhateverItHolds) {
    // The names hold spaces, both kinds of quotes and shell operators. If the path went through a
    // shell unquoted, it would be split or partly run; here it must arrive as one unchanged
    // argument. The files are never created, so opening does not depend on their existence.
    for (const char* name : {"plain.zzz", "with space.zzz", "it's \"quoted\".py", "a & b; rm -rf x | y $(z).zzz"}) {
        PrivatePath path(true);
        Workbook wb = new_workbook_record();
        fs::path file = path.bin.path / name;
        open_in_vscode(wb, file);
        EXPECT_FALSE(wb.error_notice) << name;
        EXPECT_EQ(path.received(), file.string() + "\n") << name;
    }
    // The folder is empty this time, so the launch fails even on a machine with VS Code installed.
    PrivatePath none(false);
    Workbook wb = new_workbook_record();
    open_in_vscode(wb, "/tmp/m.zzz");
    EXPECT_EQ(wb.error_notice, "Couldn't launch VS Code \xE2\x80\x94 `code` isn't on PATH. In VS Code, run 'Shell "
                               "Command: Install \"code\" command in PATH'.");
}

TEST(TemplateGallery, PresetsAndEntries) {
    const char* names[] = {"Classic Blue", "Forest", "Slate", "Amber", "Plain"};
    // Names are checked in order because a workbook stores its preset as an index; a further
    // preset needs a further name in the list above.
    for (int i = 0; i < TEMPLATE_STYLE_PRESET_COUNT; ++i) EXPECT_STREQ(TEMPLATE_STYLE_PRESETS[i].name, names[i]);
    EXPECT_STREQ(TEMPLATE_STYLE_PRESETS[2].style_line, "STYLE = { accent = \"#333F4F\", fill = \"#D6DCE4\", input = \"#8497B0\" }");
    EXPECT_STREQ(TEMPLATE_STYLE_PRESETS[4].style_line, "STYLE = { plain = true }");
    EXPECT_STREQ(TEMPLATE_STYLE_PRESETS[4].accent, "");
    // Index 4 is Plain itself and anything beyond falls back to it. The last value does not fit in
    // a signed 32-bit integer, so a signed conversion would turn it negative.
    for (uint32_t i : {4u, 5u, 7u, 4000000000u}) EXPECT_STREQ(template_style_preset(i).name, "Plain") << i;
    EXPECT_STREQ(template_style_preset(0).name, "Classic Blue");

    std::vector<std::string> got;
    for (const MacroTemplate& t : macro_templates()) got.push_back(std::string(t.name) + (t.is_python ? " (py)" : ""));
    // The order matters beyond display, since the next test picks its templates by index 0 and 5.
    EXPECT_EQ(got, (std::vector<std::string>{"DCF valuation", "Linear regression", "M&A accretion / dilution",
                                             "Merger arb spread", "Black-Scholes (formulas)",
                                             "Black-Scholes & Greeks (solve IV) (py)",
                                             "Flight fuel & CO\xE2\x82\x82 (OpenAP) (py)"}));
}

TEST(TemplateGallery, LuaRunsWithTheChosenPresetPythonWithout) {
    const MacroTemplate& dcf = macro_templates()[0];
    // Each build starts from a new workbook, so differences between the results come from the
    // preset alone.
    auto build = [&](uint32_t preset) {
        Workbook wb = new_workbook_record();
        new_workbook(wb);
        wb.template_style_preset = preset;
        run_macro_template(wb, std::string(dcf.name), false, dcf.source);
        EXPECT_FALSE(wb.error_notice) << *wb.error_notice;
        return wb;
    };
    Workbook classic = build(0), plain = build(7);
    EXPECT_FALSE(classic.sheets[0].styles.empty());
    EXPECT_TRUE(plain.sheets[0].styles.empty()) << "7 acts as Plain";
    // The preset decides only the styling; the column widths set by the template stay the same
    // under Plain.
    EXPECT_EQ(plain.sheets[0].column_widths, classic.sheets[0].column_widths);
    EXPECT_EQ(plain.undo_stack.size(), 1u) << "one undo step";
    ASSERT_TRUE(plain.status_line);
    EXPECT_NE(plain.status_line->find("DCF valuation"), std::string::npos);

    // A Python tool reaches the runner with its source unchanged, whatever the preset.
    std::string seen;
    // The runner functions are shared by the whole process, so the originals are copied here and
    // put back at the end.
    PythonRunnerCalls saved = python_runner_calls();
    // Replaces the real Python process: it reads the macro from the run folder, removes that
    // folder and returns an empty outcome.
    python_runner_calls().run_process = [&](const PythonRunRequest& r, const std::atomic<bool>&) {
        seen = read_file_text(r.run_dir / "macro.py");
        fs::remove_all(r.run_dir);
        return PythonMacroOutcome{};
    };
    const MacroTemplate& tool = macro_templates()[5];
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.template_style_preset = 2;
    run_macro_template(wb, std::string(tool.name), true, tool.source);
    ASSERT_TRUE(wb.python_run);
    EXPECT_EQ(wb.python_run->macro_name, tool.name);
    // Receiving the outcome comes before seen is read, because the fake fills seen before it
    // returns that outcome.
    EXPECT_TRUE(channel_receive(wb.python_run->outcome));
    wb.python_run.reset();
    python_runner_calls() = saved;
    EXPECT_EQ(seen, tool.source);
}
