// formula_cache.cpp: the formula-text hash and the parsed-formula cache.
#include "formula/formula_cache.h"

#include <cstring>

// Keeps formula work from being repeated: each text is parsed once, equal programs are stored
// once, and a text already resolved is found again by its address. A parse is looked up in the
// optional shared map, then in the cache's own map, and only then made and stored. Programs are
// interned by content, so their hash and equality must agree on which fields count. The caches are
// created on first mutable access, while const access to a missing one reads a common empty cache.
// Resolved formulas sit in a vector, with an open-addressed table of entry numbers beside it.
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
    // The last 1 to 7 bytes are padded with zeros to a full word; "ABS(A1)" is 7 bytes and goes
    // through here alone.
    if (i < s.size()) {
        uint64_t w = 0;
        std::memcpy(&w, s.data() + i, s.size() - i);
        add(w);
    }
    // One more fixed word, so that even an empty text is mixed once and does not hash to 0.
    add(0xff);
    return h;
}

// found tells a miss from a stored parse without a tree: both return nullopt, but only the miss
// sets found to false. Without it such a text would be parsed again on every call.
static std::optional<SharedAst> find_parse(AstCache& cache, const AstMap* shared, std::string_view text, bool& found) {
    found = true;
    // The shared map is only read; new parses go to the cache's own map.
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
    // Stored even when r holds no tree, so the next lookup finds that outcome.
    cache.map.insert_or_assign(text, r);
    return r;
}

std::optional<SharedAst> get_or_parse_ast(AstCache& cache, const AstMap* shared, std::string_view text) {
    bool found;
    std::optional<SharedAst> r = find_parse(cache, shared, text, found);
    if (found) return r;
    r = parse_formula(text);
    cache.parse_count += 1;
    // The view may not outlive the call, so the key gets its own copy of the text.
    cache.map.insert_or_assign(make_shared_text(std::string(text)), r);
    return r;
}

bool program_ops_equal(const ProgramOp& a, const ProgramOp& b) {
    if (a.tag != b.tag) return false;
    switch (a.tag) {
    // Compares bits, as ProgramHash does: 0.0 and -0.0 stay different constants, and a NaN equals
    // itself when its bits match.
    case ProgramOpTag::PushConst: return std::memcmp(&a.constant, &b.constant, sizeof(double)) == 0;
    case ProgramOpTag::PushCell: return a.row_offset == b.row_offset && a.col_offset == b.col_offset;
    case ProgramOpTag::SumRange:
        return a.row_offset == b.row_offset && a.col_offset == b.col_offset && a.row_offset_end == b.row_offset_end &&
               a.col_offset_end == b.col_offset_end;
    case ProgramOpTag::Call1:
    case ProgramOpTag::Round: return a.function == b.function;
    default: return true;
    }
}

// Must mix only fields that program_ops_equal compares; otherwise equal programs could hash apart
// and be stored twice.
size_t ProgramHash::operator()(const SharedProgram& p) const {
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&](uint64_t x) { h = (h ^ x) * 0x100000001b3ull; h ^= h >> 29; };
    mix(p->ops.size());
    for (const ProgramOp& op : p->ops) {
        mix((uint64_t)op.tag);
        if (op.tag == ProgramOpTag::PushConst) {
            uint64_t bits;
            std::memcpy(&bits, &op.constant, 8);
            mix(bits);
        } else if (op.tag == ProgramOpTag::PushCell) {
            // The cast to uint32_t stops a negative column from spreading its sign into the row
            // half: row 2, column -1 packs as 0x00000002ffffffff.
            mix(((uint64_t)(uint32_t)op.row_offset << 32) | (uint32_t)op.col_offset);
        } else if (op.tag == ProgramOpTag::SumRange) {
            mix(((uint64_t)(uint32_t)op.row_offset << 32) | (uint32_t)op.col_offset);
            mix(((uint64_t)(uint32_t)op.row_offset_end << 32) | (uint32_t)op.col_offset_end);
        } else if (op.tag == ProgramOpTag::Call1 || op.tag == ProgramOpTag::Round) {
            mix(op.function);
        }
    }
    return (size_t)h;
}

bool ProgramEq::operator()(const SharedProgram& a, const SharedProgram& b) const {
    // Also keeps the loop below from reading past the end of b.
    if (a->ops.size() != b->ops.size()) return false;
    for (size_t i = 0; i < a->ops.size(); ++i)
        if (!program_ops_equal(a->ops[i], b->ops[i])) return false;
    return true;
}

SharedProgram intern_program(ProgramCache& cache, std::vector<ProgramOp> ops) {
    auto p = std::make_shared<FormulaProgram>();
    p->ops = std::move(ops);
    SharedProgram candidate = std::move(p);
    // When an equal program is already there, insert returns that one and the candidate is
    // dropped.
    auto [it, inserted] = cache.interned.insert(candidate);
    return *it;
}

template <class T>
static T& created_cache(EngineCache<T>& handle) {
    // Static because the handle keeps a pointer to it; a copy made through it is a new cache with
    // the same contents.
    static const EngineCacheOps<T> ops{[](const T& c) { return new T(c); }, [](T* c) { delete c; }};
    if (!handle) handle = EngineCache<T>(new T(), &ops);
    return *handle;
}

template <class T>
static const T& cache_or_empty(const EngineCache<T>& handle) {
    static const T empty;
    return handle ? *handle : empty;
}

AstCache& engine_cache(EngineCache<AstCache>& handle) { return created_cache(handle); }
ProgramCache& engine_cache(EngineCache<ProgramCache>& handle) { return created_cache(handle); }
const AstCache& engine_cache(const EngineCache<AstCache>& handle) { return cache_or_empty(handle); }
const ProgramCache& engine_cache(const EngineCache<ProgramCache>& handle) { return cache_or_empty(handle); }

static uint64_t text_address_hash(const std::string* text) {
    uint64_t h = (uint64_t)(uintptr_t)text * 0x9e3779b97f4a7c15ull;
    // Addresses are aligned, so the low bits of the product carry little; the shift brings high
    // bits down to where the table mask looks.
    return h ^ (h >> 31);
}

// Matches the string object, not its characters: an equal text at another address is not found.
// The returned pointer holds only until the next entry is added, which may move the vector.
const ResolvedFormula* find_resolved_formula(const ResolvedFormulaTable& t, const std::string* text) {
    if (t.table.empty()) return nullptr;
    uint64_t mask = t.table.size() - 1;
    // Ends because add_resolved_formula always leaves empty places in the table.
    for (uint64_t i = text_address_hash(text) & mask;; i = (i + 1) & mask) {
        uint32_t e = t.table[i];
        if (e == 0) return nullptr;
        if (t.entries[e - 1].text.get() == text) return &t.entries[e - 1];
    }
}

static void place_resolved(ResolvedFormulaTable& t, uint32_t entry) {
    uint64_t mask = t.table.size() - 1;
    uint64_t i = text_address_hash(t.entries[entry].text.get()) & mask;
    while (t.table[i] != 0) i = (i + 1) & mask;
    // Stored plus one, since 0 marks an empty place.
    t.table[i] = entry + 1;
}

void add_resolved_formula(ResolvedFormulaTable& t, ResolvedFormula r) {
    // The first entry for a text stays; a later one for the same address is ignored.
    if (!r.text || find_resolved_formula(t, r.text.get())) return;
    t.entries.push_back(std::move(r));
    // Keeps the table under half full: 64 places hold 31 entries, and the 32nd makes it 128.
    if ((t.entries.size() + 1) * 2 > t.table.size()) {
        size_t size = t.table.empty() ? 64 : t.table.size() * 2;
        // The size must stay a power of two for the masks. A new mask moves the places, so every
        // entry is placed again, the new one included.
        t.table.assign(size, 0);
        for (uint32_t e = 0; e < t.entries.size(); ++e) place_resolved(t, e);
    } else {
        place_resolved(t, (uint32_t)t.entries.size() - 1);
    }
}
