// command_line.h: the argument list, the mode search and the headless modes.
//
// Index:
//   has_option, option_index, option_value - exact whole-argument options
//   is_positional_arg, positional_workbook - the workbook of --run and --run-py
//   parse_depth                            - unsigned decimal depth arguments
//   CliMode, CLI_MODES                     - the modes in search order, usage and exit codes
//   ModeRequest, find_mode                 - the mode found and its arguments
//   run_mode                               - runs a found mode, returns the exit code
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/tags.h"

using ArgList = std::vector<std::string>;

bool has_option(const ArgList& args, std::string_view word);
std::optional<size_t> option_index(const ArgList& args, std::string_view word);
// The argument after the first occurrence of the word, whatever it looks like.
std::optional<std::string> option_value(const ArgList& args, std::string_view word);

// Whether args[k] may be the workbook of the mode word at `mode_index`: it does not
// begin with "--", is not the script (mode_index + 1) and is not the value of the first --save.
bool is_positional_arg(const ArgList& args, size_t k, size_t mode_index);
std::optional<std::string> positional_workbook(const ArgList& args, size_t mode_index);

// An optional "+", then digits only, without overflow; anything else is none.
std::optional<uint64_t> parse_depth(std::string_view text);

enum class CliMode : uint8_t {
    None,
    Bench,
    Run,
    RunPy,
    CheckBbg,
    Flds,
    ExportKpis,
    ExportBuilds,
    ExportStatements,
    ExportTraces,
    Trace,
    Tag,
    Tags,
    Mcp,
};

struct CliModeInfo {
    CliMode mode;
    std::string_view word;
    size_t required_args;  // arguments right after the mode word
    int missing_exit_code;
    std::string_view usage;  // without the newline; empty when nothing can be missing
};

inline constexpr size_t CLI_MODE_COUNT = 13;
// In search order: the first word present anywhere in the list wins.
extern const CliModeInfo CLI_MODES[CLI_MODE_COUNT];

inline constexpr uint64_t DEFAULT_TRACES_DEPTH = 4;
inline constexpr uint64_t DEFAULT_TRACE_DEPTH = 6;

struct ModeRequest {
    CliMode mode = CliMode::None;
    size_t index = 0;               // position of the mode word
    bool missing_argument = false;  // print the usage line and end
    // The first argument: bench file, script, workbook or query.
    std::string target;
    std::optional<std::string> workbook;  // --run, --run-py
    std::optional<std::string> save;      // --run, --run-py
    std::optional<std::string> security;  // --flds
    bool json = false;                    // --export-statements
    uint64_t max_depth = 0;               // --export-traces, --trace
    std::optional<std::string> period;    // --export-traces
    std::string sheet, cell, text;        // --trace, --tag
    std::optional<std::string> note;      // --tag
};

const CliModeInfo& cli_mode_info(CliMode mode);
ModeRequest find_mode(const ArgList& args);

// Lines of --tags: sheet, cell, tag, note, author and created, tab-separated; a
// backslash, tab, line feed or carriage return inside a field is written \\, \t, \n, \r.
std::string cell_tag_lines(const std::vector<CellTag>& tags);

// Runs a found mode (mode != None) and returns the process exit code.
int run_mode(const ModeRequest& req, const ArgList& args);
