// formula_cache.cpp: the formula-text hash and the parsed-formula cache.
//
// Index:
//   formula_text_hash
//   get_or_parse_ast
//   relative forms, shapes, resolve_formula_shape, merge_ast_cache
//   programs
//   engine_cache
#include "formula/calc/formula_cache.h"

#include <algorithm>
#include <cstring>

#include "formula/eval/vm.h"
#include "formula/parse/ref_rewrite.h"

// Each full 8-byte word is folded in by rotate, xor and multiply, then a tail of 1 to 7 bytes
// padded with zeros, then a closing 0xff. An 11-byte text takes three rounds; an empty one takes
// only the last. The length itself is not mixed in, so equal hashes still need the texts compared.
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

// The shared cache is only read: a hit there is returned without being copied into this cache. An
// empty result is a remembered parse failure, so a bad text is parsed once per cache.
std::optional<SharedAst> get_or_parse_ast(AstCache& cache, const AstCache* shared, const SharedText& text) {
    if (shared && !shared->map.empty()) {
        auto it = shared->map.find(*text);
        if (it != shared->map.end()) return it->second;
    }
    auto it = cache.map.find(*text);
    if (it != cache.map.end()) return it->second;
    std::optional<SharedAst> r = parse_formula(*text);
    cache.parse_count += 1;
    cache.map.insert_or_assign(text, r);
    return r;
}

// ---------------------------------------------------------------------------
// relative forms, shapes, resolve_formula_shape, merge_ast_cache

static SharedShape make_shape(const std::vector<FormulaToken>& tokens, uint32_t base_row, uint32_t base_col) {
    auto shape = std::make_shared<FormulaShape>();
    shape->tree = parse_formula_tokens(tokens, base_row, base_col);
    // A form that does not parse still yields a shape, with no tree and no program, so the failure
    // is cached like a success.
    if (shape->tree) {
        collect_shape_refs(**shape->tree, shape->refs);
        shape->program = compile_shape_program(**shape->tree, base_row, base_col, shape->program_per_text);
    }
    return shape;
}

// The pointer handed out does not own the shape; it holds only while some cache entry keeps the
// shape alive.
static ShapeAt shape_at(const ShapedText& e) { return {e.shape.get(), e.base_row, e.base_col}; }

ShapeAt resolve_formula_shape(AstCache& cache, const AstCache* shared, const SharedText& text) {
    if (shared)
        if (const ShapedText* e = find_by_text_identity(shared->texts, text.get())) return shape_at(*e);
    // Room is made before probing, because growing the table afterwards would make the probed
    // place stale.
    reserve_text_identity_table(cache.texts, 1);
    uint64_t place = text_identity_place(cache.texts, text.get());
    // The table stores the entry index plus one, with 0 for a free place: a value of 3 means
    // entries[2].
    if (uint32_t e = cache.texts.table[place]) return shape_at(cache.texts.entries[e - 1]);
    ShapedText added{text, nullptr, 0, 0};
    // The form alone first: the tokens are wanted only for a form not seen before.
    std::string_view body = formula_body(*text);
    if (formula_relative_key(body, cache.scratch_form, added.base_row, added.base_col)) {
        if (shared) {
            auto it = shared->shapes.find(cache.scratch_form);
            if (it != shared->shapes.end()) added.shape = it->second;
        }
        if (!added.shape) added.shape = shape_of_form(cache, cache.scratch_form, *text, added.base_row, added.base_col);
    } else {
        cache.parse_count += 1;  // the tokenizer's failure, once per text
    }
    // Taken before the move below, which may leave added.shape empty. A text with no relative form
    // is stored too, with a null shape, so it is not tried again.
    ShapeAt at{added.shape.get(), added.base_row, added.base_col};
    add_at_text_identity_place(cache.texts, place, std::move(added));  // nothing added since the probe
    return at;
}

// The text must have this form at the given base cell, since a new form is parsed from the text
// and not from the form. Later texts of the same form reuse that shape whatever their own base.
const SharedShape& shape_of_form(AstCache& cache, std::string_view form, std::string_view text, uint32_t base_row,
                                 uint32_t base_col) {
    // resolve_formula_shape passes scratch_form itself, which needs no copy. A view starting at
    // its data must cover all of it, as the lookup uses the whole string.
    if (form.data() != cache.scratch_form.data()) cache.scratch_form.assign(form);  // found without a new string
    auto [it, inserted] = cache.shapes.try_emplace(cache.scratch_form);
    if (inserted) {
        tokenize_formula_into(formula_body(text), cache.scratch_tokens);
        it->second = make_shape(cache.scratch_tokens, base_row, base_col);
        cache.parse_count += 1;
    }
    return it->second;  // map values stay put while the map grows
}

// On duplicates the entry already in the target wins. A text moved over keeps the shape it had, so
// after a merge two shape objects can stand for one form; equal forms do not imply equal pointers.
void merge_ast_cache(AstCache& into, AstCache&& from) {
    for (auto& [text, tree] : from.map) into.map.try_emplace(text, std::move(tree));
    for (auto& [form, shape] : from.shapes) into.shapes.try_emplace(form, std::move(shape));
    for (ShapedText& e : from.texts.entries)
        if (!find_by_text_identity(into.texts, e.text.get())) add_by_text_identity(into.texts, std::move(e));
    // The moved-from entries are hollow, so the table that still leads to them is dropped.
    from.texts = ShapedTextTable{};
}

// ---------------------------------------------------------------------------
// programs

// Same tag, constants with the same bit pattern, same offsets and sheet, same function id.
static bool program_ops_equal(const ProgramOp& a, const ProgramOp& b) {
    if (a.tag != b.tag) return false;
    switch (a.tag) {
    // Bits rather than values: 0.0 and -0.0 stay distinct, and a NaN matches its own pattern, in
    // step with the hash.
    case ProgramOpTag::PushConst: return std::memcmp(&a.constant, &b.constant, sizeof(double)) == 0;
    case ProgramOpTag::PushCell: return a.row_offset == b.row_offset && a.col_offset == b.col_offset && a.sheet == b.sheet;
    case ProgramOpTag::SumRange:
        return a.row_offset == b.row_offset && a.col_offset == b.col_offset && a.row_offset_end == b.row_offset_end &&
               a.col_offset_end == b.col_offset_end;
    case ProgramOpTag::Call1:
    case ProgramOpTag::Round: return a.function == b.function;
    default: return true;
    }
}

// Must mix nothing that ProgramEq ignores, or equal programs could land in different buckets. A
// new tag with an operand needs a case both here and in program_ops_equal.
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
            // The casts to 32 bits keep a negative column from sign-extending over the row half:
            // row -1, column 2 gives 0xFFFFFFFF00000002.
            mix(((uint64_t)(uint32_t)op.row_offset << 32) | (uint32_t)op.col_offset);
            mix(op.sheet);
        } else if (op.tag == ProgramOpTag::SumRange) {
            mix(((uint64_t)(uint32_t)op.row_offset << 32) | (uint32_t)op.col_offset);
            mix(((uint64_t)(uint32_t)op.row_offset_end << 32) | (uint32_t)op.col_offset_end);
        } else if (op.tag == ProgramOpTag::Call1 || op.tag == ProgramOpTag::Round) {
            mix(op.function);
        }
    }
    for (const std::string& name : p->sheets) mix(std::hash<std::string>{}(name));
    return (size_t)h;
}

bool ProgramEq::operator()(const SharedProgram& a, const SharedProgram& b) const {
    if (a->ops.size() != b->ops.size() || a->sheets != b->sheets) return false;
    for (size_t i = 0; i < a->ops.size(); ++i)
        if (!program_ops_equal(a->ops[i], b->ops[i])) return false;
    return true;
}

SharedProgram intern_program(ProgramCache& cache, std::vector<ProgramOp> ops, std::vector<std::string> sheets) {
    auto p = std::make_shared<FormulaProgram>();
    p->ops = std::move(ops);
    p->sheets = std::move(sheets);
    SharedProgram candidate = std::move(p);
    // If an equal program is already interned, the candidate is dropped and the earlier pointer
    // returned, so within one cache equal programs share one pointer.
    auto [it, inserted] = cache.interned.insert(candidate);
    return *it;
}

// ---------------------------------------------------------------------------
// engine_cache

template <class T>
static T& created_cache(EngineCache<T>& handle) {
    // The handle keeps the address of this table, hence static: one per cache type, outliving the
    // call.
    static const EngineCacheOps<T> ops{[](const T& c) { return new T(c); }, [](T* c) { delete c; }};
    if (!handle) handle = EngineCache<T>(new T(), &ops);
    return *handle;
}

template <class T>
static const T& cache_or_empty(const EngineCache<T>& handle) {
    // Reading through a const handle creates nothing; handles without a cache share this one empty
    // instance per type.
    static const T empty;
    return handle ? *handle : empty;
}

AstCache& engine_cache(EngineCache<AstCache>& handle) { return created_cache(handle); }
ProgramCache& engine_cache(EngineCache<ProgramCache>& handle) { return created_cache(handle); }
const AstCache& engine_cache(const EngineCache<AstCache>& handle) { return cache_or_empty(handle); }
const ProgramCache& engine_cache(const EngineCache<ProgramCache>& handle) { return cache_or_empty(handle); }
