// workbook_graph.cpp: links between sheets, and planning an evaluation in dependency order.
//
// Index:
//   reading a sheet's links
//   workbook_links, sheet_graph, append_workbook_dependents
//   sheet_order
//   plan_evaluation: the cells' graph; plan_evaluation_from_edges: its strong components
//                    (no recursion), the steps
#include "formula/graph/workbook_graph.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "formula/calc/eval_batch.h"
#include "formula/calc/formula_cache.h"
#include "formula/calc/formula_store.h"
#include "formula/graph/dependency_graph.h"
#include "formula/parse/ref_rewrite.h"
#include "model/workbook.h"

// ---------------------------------------------------------------------------
// reading a sheet's links

// The sheet a reference reads, as the evaluator resolves it; -1 for none or its own sheet.
static int64_t ref_target(const SheetsByName& by_name, uint32_t own, const FormulaRef& r) {
    int64_t t = sheet_named(by_name, r.sheet_first);
    if (t < 0 && r.is_range && r.sheet_first) t = sheet_named(by_name, r.sheet_second);
    return t == (int64_t)own ? -1 : t;
}

// The link of one reference of the formula at `reader`, when it reads another sheet.
static void add_sheet_link(const Workbook& wb, const SheetsByName& by_name, uint32_t sheet_index, const FormulaRef& r,
                           CellKey reader, std::vector<SheetLink>& out) {
    int64_t t = ref_target(by_name, sheet_index, r);
    if (t < 0) return;
    const Sheet& target = wb.sheets[(size_t)t];
    uint32_t row_max = r.is_range ? r.row_max : r.row_min, col_max = r.is_range ? r.col_max : r.col_min;
    if (row_max < target.origin_row || col_max < target.origin_col) return;
    SheetLink link;
    link.target = (uint32_t)t;
    link.row_min = std::max(r.row_min, target.origin_row) - target.origin_row;
    link.col_min = std::max(r.col_min, target.origin_col) - target.origin_col;
    link.row_max = row_max - target.origin_row;
    link.col_max = col_max - target.origin_col;
    link.reader = EvalCell{sheet_index, reader.row, reader.col};
    out.push_back(link);
}

// The links of one formula text, from its own tree. Only a text naming a sheet reads another
// sheet.
static void read_text_links(Workbook& wb, const SheetsByName& by_name, uint32_t sheet_index, CellKey cell,
                            const SharedText& text, std::vector<FormulaRef>& refs, std::vector<SheetLink>& out) {
    if (!text || !std::memchr(text->data(), '!', text->size())) return;
    std::optional<SharedAst> tree = get_or_parse_ast(engine_cache(wb.ast_cache), nullptr, text);
    if (!tree || !*tree) return;
    refs.clear();
    collect_formula_refs(**tree, refs);
    for (const FormulaRef& r : refs) add_sheet_link(wb, by_name, sheet_index, r, cell, out);
}

// The sheet's formula store (which the graph and the evaluation build anyway) gives each
// formula's references: its shape's, read at its base, as the dependency graph reads them; a
// shape without a sheet name in its references reads no other sheet, and its texts are not
// read. Texts without a shape (every text with shapes off) are read alone.
static void read_sheet_links(Workbook& wb, const SheetsByName& by_name, uint32_t sheet_index,
                             std::vector<SheetLink>& out) {
    out.clear();
    const Sheet& sheet = wb.sheets[sheet_index];
    std::vector<FormulaRef> refs;
    const FormulaStore& store = kept_formula_store(wb, sheet_index);
    std::vector<uint8_t> named(store.shapes.size(), 0);  // by shape: a reference of it names a sheet
    for (size_t i = 0; i < store.shapes.size(); ++i)
        for (const ShapeRef& r : store.shapes[i]->refs)
            if (r.sheet_first || r.sheet_second) named[i] = 1;
    for (size_t e = 0; e < store.cells.size(); ++e) {
        const StoreCell& c = store.cells[e];
        const auto& [cell, text] = sheet.formulas.entry_at(e);
        if (c.shape == NO_STORE_SHAPE) {
            if (!CellKeyMap<SharedText>::entry_erased(sheet.formulas.entry_at(e)))
                read_text_links(wb, by_name, sheet_index, cell, text, refs, out);
            continue;
        }
        if (!named[c.shape] || !store.shapes[c.shape]->tree) continue;
        for (const ShapeRef& r : store.shapes[c.shape]->refs)
            add_sheet_link(wb, by_name, sheet_index, shape_ref_at(r, c.base_row, c.base_col), cell, out);
    }
}

// ---------------------------------------------------------------------------
// workbook_links, sheet_graph, append_workbook_dependents

WorkbookLinks& workbook_links(Workbook& wb) {
    if (!wb.workbook_links) wb.workbook_links = std::make_shared<WorkbookLinks>();
    WorkbookLinks& l = *wb.workbook_links;
    size_t n = wb.sheets.size();
    bool same_sheets = l.names.size() == n;
    for (size_t i = 0; same_sheets && i < n; ++i) same_sheets = l.names[i] == wb.sheets[i].name;
    bool changed = !same_sheets;
    if (!same_sheets) {
        l.names.clear();
        for (const Sheet& s : wb.sheets) l.names.push_back(s.name);
        l.revisions.assign(n, UINT64_MAX);
        l.from.assign(n, {});
        l.graphs.assign(n, nullptr);
    }
    SheetsByName by_name;
    bool by_name_built = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (l.revisions[i] == wb.sheets[i].formula_revision) continue;
        if (!by_name_built) by_name = sheets_by_name(wb.sheets), by_name_built = true;
        read_sheet_links(wb, by_name, i, l.from[i]);
        l.revisions[i] = wb.sheets[i].formula_revision;
        changed = true;
    }
    if (!changed) return l;
    l.to.assign(n, {});
    l.reads.assign(n, {});
    for (uint32_t i = 0; i < n; ++i) {
        for (const SheetLink& link : l.from[i]) {
            SheetLinkTargets& t = l.to[link.target];
            uint64_t rows = (uint64_t)link.row_max - link.row_min + 1, cols = (uint64_t)link.col_max - link.col_min + 1;
            if (rows * cols <= MAX_LINK_POINT_CELLS) {
                for (uint32_t r = link.row_min; r <= link.row_max; ++r)
                    for (uint32_t c = link.col_min; c <= link.col_max; ++c) t.points[CellKey{r, c}].push_back(link.reader);
            } else {
                t.ranges.push_back(link);
            }
            std::vector<uint32_t>& reads = l.reads[i];
            if (std::find(reads.begin(), reads.end(), link.target) == reads.end()) reads.push_back(link.target);
        }
    }
    return l;
}

const DependencyGraph& sheet_graph(Workbook& wb, WorkbookLinks& l, uint64_t sheet) {
    std::shared_ptr<DependencyGraph>& g = l.graphs[sheet];
    if (!g || g->sheet_index != sheet || g->formula_revision != wb.sheets[sheet].formula_revision) {
        build_dependency_graph(wb, sheet);
        g = wb.dependency_graph;
    }
    return *g;
}

void append_workbook_dependents(Workbook& wb, WorkbookLinks& links, EvalCell cell, std::vector<EvalCell>& out,
                                std::vector<CellKey>& scratch) {
    if (cell.sheet >= wb.sheets.size()) return;
    if (!wb.sheets[cell.sheet].formulas.empty()) {
        scratch.clear();
        append_direct_dependents(sheet_graph(wb, links, cell.sheet), CellKey{cell.row, cell.col}, scratch);
        for (CellKey k : scratch) out.push_back(EvalCell{cell.sheet, k.row, k.col});
    }
    const SheetLinkTargets& t = links.to[cell.sheet];
    if (!t.points.empty()) {
        auto it = t.points.find(CellKey{cell.row, cell.col});
        if (it != t.points.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    }
    for (const SheetLink& r : t.ranges)
        if (cell.row >= r.row_min && cell.row <= r.row_max && cell.col >= r.col_min && cell.col <= r.col_max)
            out.push_back(r.reader);
}

// ---------------------------------------------------------------------------
// strong components without recursion

// Tarjan's components of a graph given as successor lists (CSR), found with an explicit
// stack; `component` gets each node's component, numbered so that a component's successors
// have smaller numbers (sinks first). Returns the component count.
static uint32_t strong_components(uint32_t n, const std::vector<uint32_t>& start, const std::vector<uint32_t>& succ,
                                  std::vector<uint32_t>& component) {
    constexpr uint32_t UNSEEN = UINT32_MAX;
    std::vector<uint32_t> index(n, UNSEEN), low(n, 0);
    std::vector<uint8_t> on_stack(n, 0);
    std::vector<uint32_t> stack;
    struct Frame { uint32_t node, next; };
    std::vector<Frame> calls;
    component.assign(n, 0);
    uint32_t counter = 0, components = 0;
    for (uint32_t root = 0; root < n; ++root) {
        if (index[root] != UNSEEN) continue;
        calls.push_back({root, start[root]});
        index[root] = low[root] = counter++;
        stack.push_back(root);
        on_stack[root] = 1;
        while (!calls.empty()) {
            Frame& f = calls.back();
            uint32_t v = f.node;
            if (f.next < start[v + 1]) {
                uint32_t w = succ[f.next++];
                if (index[w] == UNSEEN) {
                    index[w] = low[w] = counter++;
                    stack.push_back(w);
                    on_stack[w] = 1;
                    calls.push_back({w, start[w]});
                } else if (on_stack[w]) {
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            if (low[v] == index[v]) {
                uint32_t w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    on_stack[w] = 0;
                    component[w] = components;
                } while (w != v);
                components += 1;
            }
            calls.pop_back();
            if (!calls.empty()) {
                uint32_t parent = calls.back().node;
                low[parent] = std::min(low[parent], low[v]);
            }
        }
    }
    return components;
}

// ---------------------------------------------------------------------------
// sheet_order

std::vector<std::vector<uint32_t>> sheet_order(Workbook& wb) {
    WorkbookLinks& l = workbook_links(wb);
    uint32_t n = (uint32_t)wb.sheets.size();
    // Edges from a sheet read to the sheet reading it.
    std::vector<uint32_t> start(n + 1, 0), succ;
    std::vector<std::vector<uint32_t>> readers(n);
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t t : l.reads[i]) readers[t].push_back(i);
    for (uint32_t i = 0; i < n; ++i) {
        start[i + 1] = start[i] + (uint32_t)readers[i].size();
        succ.insert(succ.end(), readers[i].begin(), readers[i].end());
    }
    std::vector<uint32_t> component;
    uint32_t count = strong_components(n, start, succ, component);
    std::vector<std::vector<uint32_t>> groups(count);
    for (uint32_t i = 0; i < n; ++i) groups[count - 1 - component[i]].push_back(i);
    return groups;
}

// ---------------------------------------------------------------------------
// plan_evaluation

std::vector<EvalStep> plan_evaluation(Workbook& wb, const std::vector<EvalCell>& cells) {
    uint32_t n = (uint32_t)cells.size();
    std::unordered_map<EvalCell, uint32_t, EvalCellHash> id;
    id.reserve(n);
    for (uint32_t i = 0; i < n; ++i) id.emplace(cells[i], i);
    std::vector<uint32_t> start(n + 1, 0), succ;
    std::vector<EvalCell> dependents;
    std::vector<CellKey> scratch;
    WorkbookLinks& links = workbook_links(wb);
    for (uint32_t i = 0; i < n; ++i) {
        dependents.clear();
        append_workbook_dependents(wb, links, cells[i], dependents, scratch);
        for (EvalCell d : dependents) {
            auto it = id.find(d);
            if (it != id.end()) succ.push_back(it->second);
        }
        start[i + 1] = (uint32_t)succ.size();
    }
    return plan_evaluation_from_edges(wb, cells, start, succ);
}

std::vector<EvalStep> plan_evaluation_from_edges(const Workbook& wb, const std::vector<EvalCell>& cells,
                                                 const std::vector<uint32_t>& start, const std::vector<uint32_t>& succ) {
    uint32_t n = (uint32_t)cells.size();
    std::vector<uint32_t> component;
    uint32_t count = strong_components(n, start, succ, component);

    // Components in dependency order: the highest number first.
    std::vector<uint32_t> comp_start(count + 1, 0), members(n);
    for (uint32_t i = 0; i < n; ++i) comp_start[count - component[i]] += 1;
    for (uint32_t c = 0; c < count; ++c) comp_start[c + 1] += comp_start[c];
    {
        std::vector<uint32_t> fill(comp_start.begin(), comp_start.end() - 1);
        for (uint32_t i = 0; i < n; ++i) members[fill[count - 1 - component[i]]++] = i;
    }
    auto order_of = [&](uint32_t node) { return count - 1 - component[node]; };

    // A cycle crossing sheets gets the error; one on a single sheet is the evaluator's.
    std::vector<uint8_t> crossing(count, 0);
    for (uint32_t c = 0; c < count; ++c) {
        uint32_t first = members[comp_start[c]];
        for (uint32_t k = comp_start[c] + 1; k < comp_start[c + 1]; ++k)
            if (cells[members[k]].sheet != cells[first].sheet) crossing[c] = 1;
    }
    // Stage: the sheet changes along a path add one; chain depth within a stage.
    std::vector<uint32_t> stage(count, 0), depth(count, 0);
    for (uint32_t c = 0; c < count; ++c)
        for (uint32_t k = comp_start[c]; k < comp_start[c + 1]; ++k) {
            uint32_t v = members[k];
            for (uint32_t e = start[v]; e < start[v + 1]; ++e) {
                uint32_t w = succ[e], d = order_of(w);
                if (d == c) continue;
                uint32_t s = stage[c] + (cells[w].sheet != cells[v].sheet ? 1 : 0);
                if (s > stage[d]) stage[d] = s;
            }
        }
    for (uint32_t c = 0; c < count; ++c)
        for (uint32_t k = comp_start[c]; k < comp_start[c + 1]; ++k) {
            uint32_t v = members[k];
            for (uint32_t e = start[v]; e < start[v + 1]; ++e) {
                uint32_t w = succ[e], d = order_of(w);
                if (d == c || cells[w].sheet != cells[v].sheet || stage[d] != stage[c]) continue;
                if (depth[c] + 1 > depth[d]) depth[d] = depth[c] + 1;
            }
        }

    struct Key {
        uint32_t stage, band, sheet;
        uint8_t evaluated;  // cycle steps first: the others read their errors
        bool operator==(const Key&) const = default;
    };
    // A band of a chain evaluates on demand within its batch: it stays well inside the depth limit.
    uint32_t band = std::max<uint32_t>(1, std::min<uint32_t>(MAX_BATCH_CHAIN, eval_depth_limit(wb.engine) / 8));
    auto key_of = [&](uint32_t c) {
        return Key{stage[c], depth[c] / band, cells[members[comp_start[c]]].sheet,
                   (uint8_t)(crossing[c] ? 0 : 1)};
    };
    auto before = [](const Key& a, const Key& b) {
        if (a.stage != b.stage) return a.stage < b.stage;
        if (a.band != b.band) return a.band < b.band;
        if (a.evaluated != b.evaluated) return a.evaluated < b.evaluated;
        return a.sheet < b.sheet;
    };
    // Cycle components may span sheets: one step per sheet of theirs.
    struct Item { Key key; uint32_t node; };
    std::vector<Item> items;
    items.reserve(n);
    for (uint32_t c = 0; c < count; ++c) {
        Key k = key_of(c);
        for (uint32_t m = comp_start[c]; m < comp_start[c + 1]; ++m) {
            uint32_t v = members[m];
            k.sheet = cells[v].sheet;
            items.push_back({k, v});
        }
    }
    // Stable: within a step the cells keep dependency order.
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) { return before(a.key, b.key); });
    std::vector<EvalStep> steps;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i == 0 || !(items[i].key == items[i - 1].key)) {
            EvalStep step;
            step.sheet = items[i].key.sheet;
            step.cycle = items[i].key.evaluated == 0;
            steps.push_back(std::move(step));
        }
        const EvalCell& c = cells[items[i].node];
        steps.back().cells.push_back(CellKey{c.row, c.col});
    }
    return steps;
}
