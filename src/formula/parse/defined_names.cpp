// defined_names.cpp: simple names expanded to what they stand for.
//
// Index:
//   defined_name_reference
//   name scanning, expand_defined_names
//   expand_sheet_defined_names, expand_new_defined_names
//   rename_defined_names_sheet, remove_defined_names_sheet
#include "formula/parse/defined_names.h"

#include "formula/parse/ref_rewrite.h"
#include "formula/parse/tokens.h"
#include "platform/ascii_text.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "model/sheet_name.h"

// ---- defined_name_reference --------------------------------------------------------------------

std::optional<std::string> defined_name_reference(const DefinedName& name) {
    // The tokens decide: one may be a constant or a cell, two a minus and a number, three a range
    // on one sheet. Anything else, such as A1+1, gives no reference, and lookup then passes that
    // entry over.
    std::string_view text = formula_body(name.text);
    std::optional<std::vector<FormulaToken>> toks = tokenize_formula(text);
    if (!toks || toks->empty()) return std::nullopt;
    const std::vector<FormulaToken>& t = *toks;
    auto constant = [](const FormulaToken& k) {
        return k.kind == TokenKind::Number || k.kind == TokenKind::Text || k.kind == TokenKind::Bool;
    };
    bool simple = false;
    if (t.size() == 1) simple = constant(t[0]) || t[0].kind == TokenKind::CellRef;
    else if (t.size() == 2) simple = t[0].kind == TokenKind::Op && t[0].op == FormulaOp::Sub && t[1].kind == TokenKind::Number;
    else if (t.size() == 3 && t[0].kind == TokenKind::CellRef && t[1].kind == TokenKind::Colon && t[2].kind == TokenKind::CellRef)
        // One sheet: the second corner names none or the same one.
        simple = !t[2].sheet || (t[0].sheet && same_sheet_name(*t[0].sheet, *t[2].sheet));
    if (!simple) return std::nullopt;
    // The parentheses keep the sign with its number whatever operator stands beside the name: with
    // -5 for Rate, =A1-Rate becomes =A1-(-5).
    if (t.size() == 2) return "(" + std::string(text) + ")";
    return std::string(text);
}

// ---- name scanning, expand_defined_names ---------------------------------------------------------

static bool name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '\\'; }
// Bytes from 0x80 up belong to multi-byte UTF-8 characters, so a word is not cut inside one. The
// cast is needed because plain char may be signed, which would make those bytes negative.
static bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '\\' || (unsigned char)c >= 0x80;
}
static bool same_ascii(std::string_view a, std::string_view b) { return ascii_equal_ignoring_case(a, b); }

// The simple name `word` stands for in the sheet's scope, the sheet's own first.
static const std::string* lookup(const std::vector<DefinedName>& names, const std::vector<std::optional<std::string>>& refs,
                                 std::string_view word, std::string_view sheet_name) {
    // The first workbook-wide match is only remembered, because a name of the sheet itself may
    // come later in the list and wins. With Rate as 5 for the workbook and 7 for Sheet2, formulas
    // on Sheet2 get 7 and those elsewhere 5. The result points into refs, so refs must outlive its
    // use.
    const std::string* global = nullptr;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!refs[i] || !same_ascii(names[i].name, word)) continue;
        if (names[i].scope.empty()) {
            if (!global) global = &*refs[i];
        } else if (same_sheet_name(names[i].scope, sheet_name)) {
            return &*refs[i];
        }
    }
    return global;
}

// Copies the formula piecewise: `copied` is the end of the part of t already dealt with. For
// =A1*Rate+1 with Rate as 0.2, the match at 4 appends =A1* and 0.2, sets copied to 8, and the tail
// +1 follows after the loop. Inserted text goes to `out` only and is not scanned again, so names
// cannot expand endlessly.
static std::optional<std::string> expand_with(std::string_view t, const std::vector<DefinedName>& names,
                                              const std::vector<std::optional<std::string>>& refs,
                                              std::string_view sheet_name) {
    std::string out;
    bool changed = false;
    size_t copied = 0;
    for (size_t i = 0; i < t.size();) {
        char c = t[i];
        if (c == '"' || c == '\'') {  // texts and quoted sheet names
            // A doubled quote is an escaped one and is stepped over as a pair, so "say ""Rate"""
            // is skipped as one text. Without a closing quote, j reaches the end and the loop
            // stops.
            size_t j = i + 1;
            while (j < t.size() && !(t[j] == c && !(j + 1 < t.size() && t[j + 1] == c))) j += t[j] == c ? 2 : 1;
            i = j + 1;
            continue;
        }
        if (c == '[') {  // structured references and other workbooks
            size_t j = t.find(']', i);
            i = j == std::string_view::npos ? t.size() : j + 1;
            continue;
        }
        // A word counts only from its first character. This keeps the E of 1E5, the A of $A$1 and
        // the name in Sheet1!Rate from being taken as words of their own.
        bool after = i > 0 && (name_char(t[i - 1]) || t[i - 1] == '$' || t[i - 1] == '!');
        if (!name_start(c) || after) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < t.size() && name_char(t[j])) ++j;
        std::string_view word = t.substr(i, j - i);
        // A word before "(" is a function and one before "!" a sheet, even when a defined name is
        // spelled the same.
        bool call = j < t.size() && (t[j] == '(' || t[j] == '!');
        if (!call) {
            if (const std::string* ref = lookup(names, refs, word, sheet_name)) {
                out.append(t.substr(copied, i - copied));
                out += *ref;
                copied = j;
                changed = true;
            }
        }
        i = j;
    }
    if (!changed) return std::nullopt;
    out.append(t.substr(copied));
    return out;
}

// Gives one entry per name, empty where the name is not simple, because lookup reads names and
// refs by the same index.
static std::vector<std::optional<std::string>> references_of(const std::vector<DefinedName>& names) {
    std::vector<std::optional<std::string>> refs;
    refs.reserve(names.size());
    for (const DefinedName& n : names) refs.push_back(defined_name_reference(n));
    return refs;
}

std::optional<std::string> expand_defined_names(std::string_view formula, const std::vector<DefinedName>& names,
                                                std::string_view sheet_name) {
    if (names.empty()) return std::nullopt;
    return expand_with(formula, names, references_of(names), sheet_name);
}

// ---- expand_sheet_defined_names, expand_new_defined_names ------------------------------------------

// The references of the names, absent when none is simple.
static std::optional<std::vector<std::optional<std::string>>> simple_references(const std::vector<DefinedName>& names) {
    // An absent result lets the callers return before they touch a single formula; otherwise the
    // references are worked out once for all formulas.
    if (names.empty()) return std::nullopt;
    std::vector<std::optional<std::string>> refs = references_of(names);
    for (const auto& r : refs)
        if (r) return refs;
    return std::nullopt;
}

// Stores the expansion of one formula and keeps its text; false when it names no simple name.
static bool expand_formula(Sheet& sheet, CellKey key, SharedText& formula, const std::vector<DefinedName>& names,
                           const std::vector<std::optional<std::string>>& refs) {
    if (!formula) return false;
    std::optional<std::string> expanded = expand_with(*formula, names, refs, sheet.name);
    if (!expanded) return false;
    // The same shared text goes into the entry and into the cell, which is what already_expanded
    // compares. The entry has to be filled before `formula` is overwritten, or the text as written
    // would be lost.
    SharedText stored = make_shared_text(std::move(*expanded));
    sheet.named_formulas[key] = NamedFormula{stored, formula};
    formula = std::move(stored);
    return true;
}

// A formula still stored as the expansion of its text.
static bool already_expanded(const Sheet& sheet, CellKey key, const SharedText& formula) {
    // An entry alone is not enough: a cell written over since then still has one, but its text no
    // longer equals the stored expansion, so it is expanded anew.
    if (sheet.named_formulas.empty()) return false;
    auto it = sheet.named_formulas.find(key);
    return it != sheet.named_formulas.end() && it->second.expanded == formula;
}

// Meant for formulas as read. Clearing named_formulas drops the texts kept by earlier expansions,
// and the cells would still hold the expanded form.
void expand_sheet_defined_names(std::vector<Sheet>& sheets, const std::vector<DefinedName>& names) {
    const auto refs = simple_references(names);
    if (!refs) return;
    for (Sheet& sheet : sheets) {
        sheet.named_formulas.clear();
        for (auto& [key, formula] : sheet.formulas) expand_formula(sheet, key, formula, names, *refs);
        // An expanded formula may read other cells than before, so the revision marks the sheet's
        // formulas as changed. A sheet without expansions keeps its revision.
        if (!sheet.named_formulas.empty()) sheet.formula_revision++;
    }
}

void expand_new_defined_names(Workbook& wb, uint64_t sheet_index, const std::vector<CellKey>& keys) {
    if (sheet_index >= wb.sheets.size()) return;
    const auto refs = simple_references(wb.defined_names);
    if (!refs) return;
    Sheet& sheet = wb.sheets[sheet_index];
    bool changed = false;
    for (CellKey key : keys) {
        auto it = sheet.formulas.find(key);
        // Keys without a formula are passed over. A key listed twice is expanded once, since the
        // second time it already holds its expansion.
        if (it == sheet.formulas.end() || already_expanded(sheet, key, it->second)) continue;
        // The call stands left of || on purpose: the other way round, the first change would
        // short-circuit the expansion of all later cells.
        changed = expand_formula(sheet, key, it->second, wb.defined_names, *refs) || changed;
    }
    if (changed) sheet.formula_revision++;
}

void expand_new_defined_names(Workbook& wb) {
    const auto refs = simple_references(wb.defined_names);
    if (!refs) return;
    // Entries of earlier runs are kept here, not cleared, so this can be run again before each
    // recalculation without losing the texts as written.
    for (Sheet& sheet : wb.sheets) {
        bool changed = false;
        for (auto& [key, formula] : sheet.formulas) {
            if (already_expanded(sheet, key, formula)) continue;
            changed = expand_formula(sheet, key, formula, wb.defined_names, *refs) || changed;
        }
        if (changed) sheet.formula_revision++;
    }
}

// ---- rename_defined_names_sheet, remove_defined_names_sheet ----------------------------------------

// A name's text with '=' in front, as the rewriting functions take it, and back.
static std::string body_of(std::string rendered) {
    return rendered.empty() || rendered[0] != '=' ? rendered : rendered.substr(1);
}

// Changes only the names: the formulas of the sheets are not touched here. Renaming Data to Input
// turns a scope of Data into Input and a text Data!A1 into Input!A1; a text for which the rewrite
// returns nothing stays as it is.
void rename_defined_names_sheet(std::vector<DefinedName>& names, std::string_view old_name, std::string_view new_name) {
    for (DefinedName& n : names) {
        if (!n.scope.empty() && same_sheet_name(n.scope, old_name)) n.scope = std::string(new_name);
        if (std::optional<std::string> r = rename_sheet_references("=" + n.text, old_name, new_name))
            n.text = body_of(std::move(*r));
    }
}

void remove_defined_names_sheet(std::vector<DefinedName>& names, std::string_view sheet_name) {
    std::vector<DefinedName> kept;
    kept.reserve(names.size());
    for (DefinedName& n : names) {
        if (!n.scope.empty() && same_sheet_name(n.scope, sheet_name)) continue;
        // Checking tokens instead of searching the text keeps a quoted "Data!A1" from counting as
        // a reference. A text that does not tokenize is kept unchanged.
        std::optional<std::vector<FormulaToken>> toks = tokenize_formula(formula_body(n.text));
        bool refers = false;
        if (toks)
            for (const FormulaToken& t : *toks) refers = refers || (t.kind == TokenKind::CellRef && t.sheet && same_sheet_name(*t.sheet, sheet_name));
        // As other programs do: the reference is gone, the name stays and gives #REF!.
        if (refers) n.text = "#REF!";
        // The element is moved from here, so `names` must be replaced by `kept` afterwards. The
        // remaining names keep their order, which lookup depends on when two share a spelling.
        kept.push_back(std::move(n));
    }
    names = std::move(kept);
}
