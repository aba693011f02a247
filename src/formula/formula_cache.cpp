// formula_cache.cpp: the formula-text hash and the parsed-formula cache.
#include "formula/formula_cache.h"

#include <cstring>

uint64_t formula_text_hash(std::string_view s) {
    constexpr uint64_t K = 0x517cc1b727220a95ull;
    uint64_t h = 0;
    auto add = [&](uint64_t word) { h = (((h << 5) | (h >> 59)) ^ word) * K; };
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        add(w);
    }
    if (i < s.size()) {
        uint64_t w = 0;
        std::memcpy(&w, s.data() + i, s.size() - i);
        add(w);
    }
    add(0xff);
    return h;
}

static std::optional<SharedAst> find_parse(AstCache& cache, const AstMap* shared, std::string_view text, bool& found) {
    found = true;
    if (shared && !shared->empty()) {
        auto it = shared->find(text);
        if (it != shared->end()) return it->second;
    }
    auto it = cache.map.find(text);
    if (it != cache.map.end()) return it->second;
    found = false;
    return std::nullopt;
}

std::optional<SharedAst> get_or_parse_ast(AstCache& cache, const AstMap* shared, const SharedText& text) {
    bool found;
    std::optional<SharedAst> r = find_parse(cache, shared, *text, found);
    if (found) return r;
    r = parse_formula(*text);
    cache.parse_count += 1;
    cache.map.insert_or_assign(text, r);
    return r;
}

std::optional<SharedAst> get_or_parse_ast(AstCache& cache, const AstMap* shared, std::string_view text) {
    bool found;
    std::optional<SharedAst> r = find_parse(cache, shared, text, found);
    if (found) return r;
    r = parse_formula(text);
    cache.parse_count += 1;
    cache.map.insert_or_assign(make_shared_text(std::string(text)), r);
    return r;
}
