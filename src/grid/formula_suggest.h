// formula_suggest.h: function-name suggestions for the formula being typed: the
// word before the cursor, up to 8 built-in names that begin with it, and the keys
// the list takes (Up, Down, Tab, Enter, Escape) while it has matches.
//
// Index:
//   builtin_name_list
//   SuggestionMemory, Suggestions, find_suggestions
//   SuggestionKeys, SuggestionOutcome, step_suggestions, accept_suggestion
//
// Positions here are byte offsets into the UTF-8 text; the word is ASCII.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The built-in function names in byte order, each once; built on first use.
const std::vector<std::string>& builtin_name_list();

inline constexpr uint32_t SUGGESTION_LIMIT = 8;

// Shared by both formula editors for as long as the program runs.
struct SuggestionMemory {
    std::optional<std::string> dismissed;  // the upper-cased word Escape closed the list for
    uint32_t highlighted = 0;
};

struct Suggestions {
    const std::string* names[SUGGESTION_LIMIT] = {};
    uint32_t count = 0;
    size_t word_start = 0, cursor = 0;  // bytes: the word is [word_start, cursor)
    std::string key;                    // the word in upper case
};

// True, with the matches, when suggestions are on, the text is a formula, the word
// before the cursor starts with a letter, is not the dismissed one and some name
// begins with it.
bool find_suggestions(std::string_view text, size_t cursor, bool enabled, const SuggestionMemory& memory,
                      Suggestions& out);

struct SuggestionKeys {
    bool up = false, down = false, tab = false, enter = false, escape = false;
};
struct SuggestionOutcome {
    bool handled = false;               // the list took this frame's key or click
    std::optional<uint32_t> accepted;   // the match to put in the text
};
// Moves the highlight, dismisses on Escape, accepts a clicked line or, on Tab and
// Enter, the highlighted one.
SuggestionOutcome step_suggestions(const Suggestions& s, SuggestionMemory& memory, SuggestionKeys keys,
                                   std::optional<uint32_t> clicked);
// Replaces the word by NAME( and returns the cursor (bytes) just after the "(".
size_t accept_suggestion(std::string& text, const Suggestions& s, uint32_t index);
