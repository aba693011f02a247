// formula_cache.h: the workbook's caches of parsed and compiled formulas,
// shared by every cell with the same formula text.
//
// Index:
//   formula_text_hash, FormulaTextHash, FormulaTextEq
//   TextIdentityTable, find_by_text_identity, add_by_text_identity   entries by their text's address
//   text_identity_place, add_at_text_identity_place    a miss and its add in one probe
//   ShapeRef, FormulaShape, ShapeAt, ShapedTextTable: one tree per relative form
//   AstMap, AstCache, get_or_parse_ast, resolve_formula_shape, merge_ast_cache
//   shape_of_form                the shape of a form worked out ahead, made once
//   engine_cache                 the cache a workbook holds, created on first use
//   ProgramOp, FormulaProgram, ProgramEntry, ProgramMap
//   ProgramCache
//   DependencyGraph (declared)
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formula/parse/ast.h"
#include "model/cell.h"
#include "model/engine_cache.h"

// The fixed multiply-rotate hash of formula texts: 8-byte words, the tail as one
// final word, then a 0xff terminator. Fixed so that every cache agrees on it.
uint64_t formula_text_hash(std::string_view text);

// Keys are the shared formula texts; lookups take any string view.
struct FormulaTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return (size_t)formula_text_hash(s); }
    size_t operator()(const SharedText& s) const { return (size_t)formula_text_hash(*s); }
};
struct FormulaTextEq {
    using is_transparent = void;
    static std::string_view view(std::string_view s) { return s; }
    static std::string_view view(const SharedText& s) { return *s; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const { return view(a) == view(b); }
};

// Text to its parse; an absent entry value records a parse failure.
using AstMap = std::unordered_map<SharedText, std::optional<SharedAst>, FormulaTextHash, FormulaTextEq>;

struct FormulaProgram;
using SharedProgram = std::shared_ptr<const FormulaProgram>;

// A reference of a shared tree, corners as written (RefPoint: relative parts are distances
// from the base of the text read); a cell has `first` only.
struct ShapeRef {
    bool is_range = false;
    RefPoint first, second;
    std::optional<std::string> sheet_first, sheet_second;
};

// What every text of one relative form shares. The form is the text's tokens with each
// relative row (column) written as its distance from the text's first relative row
// (column), which is the text's base: filled copies of a formula have one form, and a copy
// whose reference fell off the sheet (#REF!) has another.
struct FormulaShape {
    std::optional<SharedAst> tree;  // absent: the form does not parse
    std::vector<ShapeRef> refs;     // the tree's references, depth first, left to right
    SharedProgram program;          // the stack machine's program, the same at every base
    bool program_per_text = false;  // it compiles, but "$" parts give each text its own offsets
};
using SharedShape = std::shared_ptr<const FormulaShape>;

// A text's shape and the base it is read at; shape null when the text does not tokenize.
struct ShapeAt {
    const FormulaShape* shape = nullptr;
    uint32_t base_row = 0, base_col = 0;
};

struct ShapedText {
    SharedText text;  // held: the table is indexed by its address
    SharedShape shape;
    uint32_t base_row = 0, base_col = 0;
};

// Entries by the identity of their shared text (Entry::text, held so that no other text takes
// its address), open addressing: entry + 1, 0 empty; a power of two long.
template <class Entry>
struct TextIdentityTable {
    std::vector<Entry> entries;
    std::vector<uint32_t> table;
};

// Addresses share their low bits (allocation alignment): a full mix spreads them.
inline uint64_t text_identity_hash(const std::string* text) {
    uint64_t h = (uint64_t)(uintptr_t)text;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 33);
}

template <class Entry>
const Entry* find_by_text_identity(const TextIdentityTable<Entry>& t, const std::string* text) {
    if (t.table.empty()) return nullptr;
    uint64_t mask = t.table.size() - 1;
    for (uint64_t i = text_identity_hash(text) & mask;; i = (i + 1) & mask) {
        uint32_t e = t.table[i];
        if (e == 0) return nullptr;
        if (t.entries[e - 1].text.get() == text) return &t.entries[e - 1];
    }
}

// Capacity for `more` entries without growing the table again.
template <class Entry>
void reserve_text_identity_table(TextIdentityTable<Entry>& t, size_t more) {
    size_t want = t.entries.size() + more;
    if (want > t.entries.capacity()) t.entries.reserve(std::max(want, t.entries.capacity() * 2));
    size_t size = t.table.empty() ? 64 : t.table.size();
    while ((want + 1) * 2 > size) size *= 2;
    if (size == t.table.size()) return;
    t.table.assign(size, 0);
    for (uint32_t e = 0; e < t.entries.size(); ++e) {
        uint64_t i = text_identity_hash(t.entries[e].text.get()) & (size - 1);
        while (t.table[i] != 0) i = (i + 1) & (size - 1);
        t.table[i] = e + 1;
    }
}

// The table place of a text: its entry's (table[place] != 0) or the empty place it would be
// added at, so that a miss and the add that follows share one probe. The table must have
// capacity for one more entry, and nothing may be added before the place is used.
template <class Entry>
uint64_t text_identity_place(const TextIdentityTable<Entry>& t, const std::string* text) {
    uint64_t mask = t.table.size() - 1;
    for (uint64_t i = text_identity_hash(text) & mask;; i = (i + 1) & mask) {
        uint32_t e = t.table[i];
        if (e == 0 || t.entries[e - 1].text.get() == text) return i;
    }
}

template <class Entry>
Entry& add_at_text_identity_place(TextIdentityTable<Entry>& t, uint64_t place, Entry e) {
    t.entries.push_back(std::move(e));
    t.table[place] = (uint32_t)t.entries.size();
    return t.entries.back();
}

// The caller has checked that the text is not there yet.
template <class Entry>
void add_by_text_identity(TextIdentityTable<Entry>& t, Entry e) {
    reserve_text_identity_table(t, 1);
    t.entries.push_back(std::move(e));
    uint64_t mask = t.table.size() - 1;
    uint64_t i = text_identity_hash(t.entries.back().text.get()) & mask;
    while (t.table[i] != 0) i = (i + 1) & mask;
    t.table[i] = (uint32_t)t.entries.size();
}

using ShapedTextTable = TextIdentityTable<ShapedText>;

struct AstCache {
    AstMap map;
    uint64_t parse_count = 0;  // parses done through this cache (per text, or per form)
    std::unordered_map<std::string, SharedShape> shapes;  // by relative form
    ShapedTextTable texts;
    std::vector<FormulaToken> scratch_tokens;  // reused by resolve_formula_shape
    std::string scratch_form;
};

// The parsed formula of a text: the shared read-only map first, then the cache, else
// parse and remember (failures too). The result is a copy of the shared pointer, so it
// stays valid when later insertions rehash the map.
std::optional<SharedAst> get_or_parse_ast(AstCache& cache, const AstCache* shared, const SharedText& text);

// A text's shape: the shared read-only cache first, then this one, by the text's identity,
// else by its relative form, parsing and compiling each form once. The shape stays valid
// while either cache holds it (insertions never drop one).
ShapeAt resolve_formula_shape(AstCache& cache, const AstCache* shared, const SharedText& text);
// The shape of a relative form, made from `text` (a text of that form, whose base is given) when
// the cache has none yet, which counts a parse. The reference stays valid while the map grows.
const SharedShape& shape_of_form(AstCache& cache, std::string_view form, std::string_view text, uint32_t base_row,
                                 uint32_t base_col);

// Adds what `from` learnt that `into` lacks; entries `into` has are kept.
void merge_ast_cache(AstCache& into, AstCache&& from);

// The cache behind a workbook's handle (Workbook::ast_cache), created on first use; read
// through a const handle, an empty cache when none was created.
AstCache& engine_cache(EngineCache<AstCache>& handle);
const AstCache& engine_cache(const EngineCache<AstCache>& handle);

// Stack-machine ops. PushCell and SumRange offsets are relative to the base cell of the entry
// that runs the program, so filled copies of a formula compile to equal programs.
// Round pops the digits and the number (ROUND, ROUNDUP or ROUNDDOWN by function).
// TypedCell and ResultCell carry no data: they say how the PushCell right after them reads
// its cell (as a comparison operand or IF condition; as the formula's result), so the cell
// read stays a PushCell wherever programs are compared or their reads listed.
// A PushCell of another sheet names it by its place in the program's `sheets` (the names as
// written); the name is resolved as the tree road resolves it, each time the program runs.
// The Cmp ops pop two numbers and push 1 or 0. IF compiles to: condition, JumpIfFalse, the
// first branch, Else, the second branch, EndIf. JumpIfFalse pops the condition and goes on
// at its target (past the Else) when it is false; Else goes on past its EndIf. Targets are
// op indexes, fixed by where the Else and EndIf ops stand, so programs equal op by op have
// equal targets. ReturnFalse ends the program with FALSE (IF with two arguments).
enum class ProgramOpTag : uint8_t {
    PushConst, PushCell, Add, Sub, Mul, Div, Pow, Neg, Percent, Call1, SumRange, Round,
    TypedCell, ResultCell, CmpEq, CmpNe, CmpLt, CmpLe, CmpGt, CmpGe, JumpIfFalse, Else, EndIf, ReturnFalse,
};

struct ProgramOp {
    ProgramOpTag tag = ProgramOpTag::PushConst;
    BuiltinFunction function = 0;           // Call1, Round
    uint16_t sheet = 0;                     // PushCell: 0 its own sheet, else sheets[sheet - 1]
    int32_t row_offset = 0, col_offset = 0; // PushCell; SumRange's first corner
    int32_t row_offset_end = 0, col_offset_end = 0;  // SumRange's last corner
    uint32_t target = 0;                    // JumpIfFalse, Else: the op to go on at
    double constant = 0;                    // PushConst
};

struct FormulaProgram {
    std::vector<ProgramOp> ops;
    std::vector<std::string> sheets;  // the other sheets' names PushCell ops read
};

struct ProgramHash {
    size_t operator()(const SharedProgram& p) const;
};
struct ProgramEq {
    bool operator()(const SharedProgram& a, const SharedProgram& b) const;
};

// A text's compiled program (null: it takes the tree road) and the A1 row and column of
// the cell it was compiled for.
struct ProgramEntry {
    SharedProgram program;
    uint32_t base_row = 0, base_col = 0;
};

using ProgramMap = std::unordered_map<SharedText, ProgramEntry, FormulaTextHash, FormulaTextEq>;

struct ProgramCache {
    ProgramMap map;
    std::unordered_set<SharedProgram, ProgramHash, ProgramEq> interned;  // every distinct program once
};

// The interned program equal to ops, added when new.
SharedProgram intern_program(ProgramCache& cache, std::vector<ProgramOp> ops, std::vector<std::string> sheets = {});

// The cache behind a workbook's handle (Workbook::program_cache), as for AstCache.
ProgramCache& engine_cache(EngineCache<ProgramCache>& handle);
const ProgramCache& engine_cache(const EngineCache<ProgramCache>& handle);

struct DependencyGraph;
