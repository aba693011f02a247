// formula_suggest.cpp: the suggestion list's matches and keys.
#include "grid/formula_suggest.h"

#include <algorithm>

#include "formula/parse/tokens.h"

// Turns the word before the cursor into a short list of built-in names, and one frame's keys or
// click into a highlight move, a dismissal or an accepted match. find_suggestions fills a
// Suggestions whose name pointers refer to the static list built here, step_suggestions reads it
// and updates the shared SuggestionMemory, and accept_suggestion splices the chosen name into the
// text. The text has to stay unchanged between finding and accepting, because word_start and
// cursor are byte offsets into it.
const std::vector<std::string>& builtin_name_list() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (unsigned id = 0; id < BUILTIN_FUNCTION_COUNT; ++id)
            if (std::optional<std::string_view> n = builtin_function_name(id)) v.emplace_back(*n);
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    }();
    return names;
}

static bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
static bool word_char(char c) { return ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '.'; }

bool find_suggestions(std::string_view text, size_t cursor, bool enabled, const SuggestionMemory& memory,
                      Suggestions& out) {
    out.count = 0;
    if (!enabled || text.empty() || text[0] != '=') return false;
    cursor = std::min(cursor, text.size());
    size_t start = cursor;
    while (start > 0 && word_char(text[start - 1])) --start;
    if (start == cursor || !ascii_letter(text[start])) return false;
    out.key.assign(text.substr(start, cursor - start));
    for (char& c : out.key)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    // The dismissal holds for this exact word: after Escape on SU, typing M makes the key SUM and
    // the list opens again.
    if (memory.dismissed && *memory.dismissed == out.key) return false;
    const std::vector<std::string>& names = builtin_name_list();
    // In byte order the names sharing a prefix are adjacent and start at the lower bound, so the
    // loop can stop at the first name that differs.
    auto it = std::lower_bound(names.begin(), names.end(), out.key);
    for (; it != names.end() && out.count < SUGGESTION_LIMIT && it->compare(0, out.key.size(), out.key) == 0; ++it)
        out.names[out.count++] = &*it;
    out.word_start = start;
    out.cursor = cursor;
    return out.count > 0;
}

SuggestionOutcome step_suggestions(const Suggestions& s, SuggestionMemory& memory, SuggestionKeys keys,
                                   std::optional<uint32_t> clicked) {
    SuggestionOutcome o;
    if (s.count == 0) return o;
    // The highlight is kept between frames while the list may shrink: a stored 5 with 3 matches
    // becomes 2. The early return above keeps count - 1 from wrapping.
    uint32_t index = std::min(memory.highlighted, s.count - 1);
    if (keys.up && index > 0) --index;
    if (keys.down && index + 1 < s.count) ++index;
    if (keys.escape) {
        memory.dismissed = s.key;
        memory.highlighted = 0;
        o.handled = true;
        return o;
    }
    if (clicked && *clicked < s.count)
        o.accepted = *clicked;
    else if (keys.tab || keys.enter)
        o.accepted = index;
    if (o.accepted) {
        memory.highlighted = 0;
        o.handled = true;
        return o;
    }
    memory.highlighted = index;
    o.handled = keys.up || keys.down;
    return o;
}

size_t accept_suggestion(std::string& text, const Suggestions& s, uint32_t index) {
    std::string name = *s.names[index] + "(";
    text.replace(s.word_start, s.cursor - s.word_start, name);
    return s.word_start + name.size();
}
