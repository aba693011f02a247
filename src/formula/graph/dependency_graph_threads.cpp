// dependency_graph_threads.cpp: the same-sheet dependency graph built on the evaluation's
// workers, giving the graph and the shape tables the one-thread path gives.
//
// The texts' and points' tables are filled by region as one thread fills them
// (ordered_probe_table.h), by the tasks in dependency_graph_tables.cpp.
//
// Index:
//   runs of the formula map: listed, inserted, their forms resolved, their pairs made
//   phases: the workers' tasks, each phase planned by the worker that ends the last one
//   dependency_graph_workers, build_graph_threaded
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "formula/calc/eval_batch.h"
#include "formula/graph/dependency_graph.h"
#include "formula/graph/dependency_graph_threads.h"
#include "formula/parse/form_template.h"
#include "formula/parse/tokens.h"

// ---------------------------------------------------------------------------
// runs of the formula map
//
// Runs are many and small, taken in order by whichever worker is free (a busy machine
// stalls some workers). The workers list the formula map's entries run by run, then key
// the texts of listed runs, resolve the runs' forms to shapes in order, as
// the one-thread path meets them, and make the pairs of resolved runs.

// Each text is two loads apart from the list (its string, its bytes): fetch both some texts
// before they are read.
static inline void prefetch_ahead(const ListedFormula* listed, size_t i, size_t end) {
    if (i + 8 < end && listed[i + 8].text) __builtin_prefetch(listed[i + 8].text);
    if (i + 4 < end && listed[i + 4].text) __builtin_prefetch(listed[i + 4].text->data());
}

static void wait_for_stage(std::atomic<uint32_t>& stage, uint32_t want);
static void set_stage(std::atomic<uint32_t>& stage, uint32_t to);

// The map's live entries in its order. With none erased, a run's entries are those of its
// range of entry numbers, copied by whichever worker takes it; otherwise the caller lists
// them all before the workers start.
static void list_entries(ThreadedGraph& tg, size_t first, size_t end) {
    const CellKeyMap<SharedText>& map = tg.sheet->formulas;
    for (size_t i = first; i < end; ++i) {
        const auto& e = map.entry_at(i);
        tg.listed[i] = ListedFormula{e.first, &e.second, e.second.get()};
    }
}

static void list_all_entries(ThreadedGraph& tg) {
    size_t at = 0;
    for (const auto& e : tg.sheet->formulas) tg.listed[at++] = ListedFormula{e.first, &e.second, e.second.get()};
    for (StageFlag& f : tg.stage) f.stage.store(RUN_LISTED);
    tg.next_list.store(tg.runs.size());
}

static void list_runs(ThreadedGraph& tg) {
    for (size_t r; (r = tg.next_list.fetch_add(1)) < tg.runs.size();) {
        list_entries(tg, tg.runs[r].begin, tg.runs[r].end);
        set_stage(tg.stage[r].stage, RUN_LISTED);
    }
}

static void key_run(ThreadedGraph& tg, GraphRun& run) {
    // The texts' items are at most one a formula: each run faults in a slice of them now
    // rather than all workers at once, into one page table, while scattering.
    std::memset(&tg.texts.items[run.begin], 0, (run.end - run.begin) * sizeof(ProbeItem));
    run.inserted_formulas.resize(run.end - run.begin);
    run.text_counts.assign(tg.texts.regions, 0);
    const AstCache& cache = *tg.cache;
    std::string form;
    // Filled copies of a few forms interleave in the map's order: the forms met last are
    // tried before the run's map, which would hash each form; before that, the texts met last
    // with a new form, whose filled copies need no tokenizing. Form ids are the run's own.
    constexpr size_t RECENT_FORMS = 8;
    uint32_t recent[RECENT_FORMS];
    size_t recent_count = 0, recent_next = 0;
    thread_local FormTemplate templates[RECENT_FORMS];
    size_t template_count = 0, template_next = 0;
    RelativeRowDigits rows;
    for (size_t i = run.begin; i < run.end; ++i) {
        prefetch_ahead(tg.listed.get(), i, run.end);
        const std::string* text = tg.listed[i].text;
        InsertedFormula& k = run.inserted_formulas[i - run.begin];
        if (!text) continue;
        k.text = text;
        if (tg.warm)
            if (const ShapedText* e = find_by_text_identity(cache.texts, text)) {
                k.state = KeyState::Warm;
                k.shape = e->shape.get();
                k.base_row = e->base_row;
                k.base_col = e->base_col;
                continue;
            }
        k.home = (uint32_t)(text_identity_hash(text) & tg.text_mask);
        run.text_counts[probe_region(tg.texts, k.home)] += 1;
        const std::string_view body = formula_body(*text);
        k.state = KeyState::Form;
        k.form = UINT32_MAX;
        for (size_t r = 0; r < template_count; ++r) {
            const FormTemplate& t = templates[(template_next + RECENT_FORMS - 1 - r) % RECENT_FORMS];
            if (match_form_template(t, body, k.base_row, k.base_col)) {
                k.form = t.form;
                break;
            }
        }
        if (k.form != UINT32_MAX) continue;
        if (!formula_relative_key_rows(body, form, k.base_row, k.base_col, rows)) {
            k.state = KeyState::NoTokens;
            continue;
        }
        for (size_t r = 0; r < recent_count; ++r)
            if (*run.forms[recent[r]] == form) {
                k.form = recent[r];
                break;
            }
        if (k.form == UINT32_MAX) {
            auto [it, inserted] = run.form_ids.try_emplace(form, (uint32_t)run.forms.size());
            if (inserted) {
                run.forms.push_back(&it->first);
                run.form_first.push_back((uint32_t)(i - run.begin));
            }
            k.form = it->second;
            recent[recent_next] = k.form;
            recent_next = (recent_next + 1) % RECENT_FORMS;
            recent_count = std::min(recent_count + 1, RECENT_FORMS);
        }
        make_form_template(templates[template_next], body, rows, k.base_row, k.base_col, k.form);
        template_next = (template_next + 1) % RECENT_FORMS;
        template_count = std::min(template_count + 1, RECENT_FORMS);
    }
}

// On one thread, run after run: the shapes made in the order the one-thread path makes them
// (the first text of a form the cache did not know is never another cell's text).
static void resolve_run(ThreadedGraph& tg, GraphRun& run) {
    run.form_shapes.resize(run.forms.size());
    run.form_groups.resize(run.forms.size());
    for (size_t f = 0; f < run.forms.size(); ++f) {
        const InsertedFormula& k = run.inserted_formulas[run.form_first[f]];
        const SharedShape& shape = shape_of_form(*tg.cache, *run.forms[f], *k.text, k.base_row, k.base_col);
        run.form_shapes[f] = &shape;
        // Shapes take groups in turn as they are first met: the first few each a group.
        auto [it, inserted] = tg.shape_group.try_emplace(shape.get(), (uint32_t)(tg.shape_group.size() % tg.workers));
        run.form_groups[f] = it->second;
    }
}

static const FormulaShape* inserted_shape(const GraphRun& run, const InsertedFormula& k) {
    if (k.state == KeyState::Form) return run.form_shapes[k.form]->get();
    return k.state == KeyState::Warm ? k.shape : nullptr;
}

static void pair_run(ThreadedGraph& tg, GraphRun& run, SheetResolver& resolver) {
    run.build.pairs.reserve((run.end - run.begin) * 2);
    for (size_t i = run.begin; i < run.end; ++i) {
        const InsertedFormula& k = run.inserted_formulas[i - run.begin];
        const FormulaShape* shape = inserted_shape(run, k);
        if (shape && shape->tree)
            add_shape_refs(run.build, *tg.sheet, resolver, shape->refs, k.base_row, k.base_col, tg.listed[i].cell);
    }
}

static inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Runs follow each other within microseconds: look a while before sleeping, which costs a
// wake-up as long on a busy machine.
static void wait_for_stage(std::atomic<uint32_t>& stage, uint32_t want) {
    for (int i = 0; i < 2000; ++i) {
        if (stage.load(std::memory_order_acquire) >= want) return;
        relax();
    }
    for (uint32_t now = stage.load(std::memory_order_acquire); now < want; now = stage.load(std::memory_order_acquire))
        stage.wait(now, std::memory_order_acquire);
}

static void set_stage(std::atomic<uint32_t>& stage, uint32_t to) {
    stage.store(to);  // sequentially consistent: resolve_inserted_runs relies on it
    stage.notify_all();
}

// Resolving is passed along: whoever keys a run resolves every inserted run after the last
// resolved one, unless another worker is at it. That one looks again after letting go,
// and so sees any run inserted meanwhile (the inserted mark is stored before the other tries).
static void resolve_inserted_runs(ThreadedGraph& tg) {
    for (;;) {
        if (tg.resolving.exchange(true)) return;
        size_t r = tg.next_resolve;
        for (; r < tg.runs.size() && tg.stage[r].stage.load() >= RUN_INSERTED; ++r) {
            resolve_run(tg, tg.runs[r]);
            set_stage(tg.stage[r].stage, RUN_RESOLVED);
        }
        tg.next_resolve = r;
        tg.resolving.store(false);
        if (r == tg.runs.size() || tg.stage[r].stage.load() < RUN_INSERTED) return;
    }
}

// The next run to pair, taken only when it is resolved.
static bool take_resolved_run(ThreadedGraph& tg, size_t& r) {
    r = tg.next_pairs.load();
    while (r < tg.runs.size() && tg.stage[r].stage.load(std::memory_order_acquire) >= RUN_RESOLVED)
        if (tg.next_pairs.compare_exchange_weak(r, r + 1)) return true;
    return false;
}

// Capacity for the points while the last runs are inserted, sized for the pairs the runs paired so far
// suggest (the first at least): the phase after the runs makes it again when the count ends
// elsewhere. The dependents are given a little more than the guess: cut to the count, they
// keep their capacity, where growing them would copy them on one worker while the others wait.
static size_t guess_point_pairs(ThreadedGraph& tg) {
    wait_for_stage(tg.stage[0].stage, RUN_PAIRED);
    size_t runs = 0, pairs = 0, formulas = 0;
    for (; runs < tg.runs.size() && tg.stage[runs].stage.load(std::memory_order_acquire) == RUN_PAIRED; ++runs) {
        pairs += tg.runs[runs].build.pairs.size();
        formulas += tg.runs[runs].end - tg.runs[runs].begin;
    }
    return (size_t)((double)pairs * (double)tg.listed_count / (double)formulas);
}

// The first workers out of runs to key would wait for the last ones: they make the capacity, each
// a part (each clears its pages on one thread): the table, the dependents, and the precedents'
// keys and starts, at most one a pair, cut to the precedents once they are counted. One worker
// at least is left to pair the runs the guess waits for.
static constexpr uint32_t POINTS_AHEAD_PARTS = 3;

static uint32_t points_ahead_parts(const ThreadedGraph& tg) { return std::min(POINTS_AHEAD_PARTS, tg.workers - 1); }

static void allocate_points_ahead(ThreadedGraph& tg, uint32_t part) {
    if (part == 0) {
        tg.points_guess = guess_point_pairs(tg);
        set_stage(tg.points_guessed, 1);
        if (tg.points_guess) allocate_point_table(tg, tg.points_guess);
        return;
    }
    wait_for_stage(tg.points_guessed, 1);
    const size_t guess = tg.points_guess;
    if (!guess) return;
    const size_t capacity = guess + guess / 32 + 64;
    if (part == 1) allocate_point_dependents(tg, capacity);
    else allocate_point_keys_ahead(tg, capacity);
}

static void end_runs_work(ThreadedGraph& tg);

static void run_formulas(ThreadedGraph& tg, size_t worker) {
    SheetResolver resolver{*tg.sheets, tg.sheet_index, {}, false};
    auto pair = [&](size_t r) {
        pair_run(tg, tg.runs[r], resolver);
        set_stage(tg.stage[r].stage, RUN_PAIRED);
        end_runs_work(tg);
    };
    list_runs(tg);
    if (worker == 0) {
        // While the others key: capacity for an entry a formula, cut to the new texts once they
        // are counted. A warm cache's entries are being read meanwhile: that one waits.
        if (!tg.warm) {
            allocate_text_entries(tg, tg.listed_count);
            end_runs_work(tg);
        }
    }
    for (size_t r; (r = tg.next_key.fetch_add(1)) < tg.runs.size();) {
        // Runs resolved meanwhile are paired while the listing catches up.
        for (size_t p; tg.stage[r].stage.load(std::memory_order_acquire) < RUN_LISTED && take_resolved_run(tg, p);)
            pair(p);
        wait_for_stage(tg.stage[r].stage, RUN_LISTED);
        key_run(tg, tg.runs[r]);
        set_stage(tg.stage[r].stage, RUN_INSERTED);
        resolve_inserted_runs(tg);
    }
    if (const uint32_t part = tg.points_ahead.fetch_add(1); part < points_ahead_parts(tg)) {
        allocate_points_ahead(tg, part);
        end_runs_work(tg);
    }
    for (size_t r; (r = tg.next_pairs.fetch_add(1)) < tg.runs.size();) {
        wait_for_stage(tg.stage[r].stage, RUN_RESOLVED);
        pair(r);
    }
}

// ---------------------------------------------------------------------------
// phases

static void run_task(ThreadedGraph& tg, GraphTask t) {
    switch (t.kind) {
    case TaskKind::ScatterTexts: scatter_texts(tg, tg.runs[t.index]); break;
    case TaskKind::AllocateTextEntries: allocate_text_entries(tg, tg.texts.item_count); break;
    case TaskKind::FillTexts: fill_probe_region(tg.texts, t.index); break;
    case TaskKind::TextRoots: mark_new_texts(tg, t.index); break;
    case TaskKind::CountNewTexts: count_new_texts(tg.runs[t.index]); break;
    case TaskKind::TextEntries: write_text_entries(tg, tg.runs[t.index]); break;
    case TaskKind::TextShapes: write_text_shapes(tg, t.index); break;
    case TaskKind::TextSlots: write_text_slots(tg, t.index); break;
    case TaskKind::CountPairs: count_pairs(tg, tg.runs[t.index]); break;
    case TaskKind::AllocatePointTable: allocate_point_table(tg, tg.pairs); break;
    case TaskKind::AllocatePointDependents: allocate_point_dependents(tg, tg.pairs); break;
    case TaskKind::ScatterPairs: scatter_pairs(tg, tg.runs[t.index], t.index); break;
    case TaskKind::FillPoints: fill_probe_region(tg.points, t.index); break;
    case TaskKind::PointRoots: count_point_region(tg, t.index); break;
    case TaskKind::CountFirstPairs: count_first_pairs(tg.runs[t.index]); break;
    case TaskKind::AllocatePointKeys: allocate_point_keys(tg, t.index); break;
    case TaskKind::NumberPoints: number_points(tg, tg.runs[t.index]); break;
    case TaskKind::PointDependentsAndSlots: write_point_region(tg, t.index); break;
    case TaskKind::PointsOnOneThread: points_on_one_thread(tg); break;
    }
}

static void add_tasks(ThreadedGraph& tg, TaskKind kind, size_t count) {
    for (size_t i = 0; i < count; ++i) tg.tasks.push_back({kind, (uint32_t)i});
}

// A table's next tasks once its last ones are done; roots: the task kind of its step after
// the fill.
static void plan_fill(ThreadedGraph& tg, ProbeTable& p, TableStep& step, TaskKind fill, TaskKind roots) {
    if (step == TableStep::Waiting) {
        add_tasks(tg, fill, p.regions);
        step = TableStep::Filling;
        return;
    }
    plan_probe_refill(p);
    for (uint32_t r : p.refill) tg.tasks.push_back({fill, r});
    if (!p.refill.empty()) return;
    add_tasks(tg, roots, p.regions);
    step = TableStep::Roots;
}

// First planned after the runs; then after each phase by the last worker to arrive.
static void plan_next_phase(ThreadedGraph& tg, bool after_runs) {
    tg.tasks.clear();
    if (after_runs) {
        // The texts' items are counted by the runs; the points' table takes its size from
        // the pairs, all known now. The allocations go first: each is one worker's, the
        // other tasks spread over the others.
        std::vector<std::vector<uint32_t>*> counts;
        for (GraphRun& run : tg.runs) counts.push_back(&run.text_counts);
        lay_out_probe_items(tg.texts, counts);
        if (tg.warm) tg.tasks.push_back({TaskKind::AllocateTextEntries, 0});
        size_t most = 0;
        for (GraphRun& run : tg.runs) {
            run.pair_begin = tg.pairs;
            tg.pairs += run.build.pairs.size();
            most = std::max(most, run.build.pairs.size());
        }
        while ((1ull << tg.pair_bits) < most) ++tg.pair_bits;
        if (tg.pairs == 0) {
            tg.graph->points = PointDependents{};
            tg.points_step = TableStep::Done;
        } else if (tg.pairs >= PROBE_PLACED || ((uint64_t)tg.runs.size() << tg.pair_bits) >= PROBE_PLACED) {
            tg.tasks.push_back({TaskKind::PointsOnOneThread, 0});
            tg.points_step = TableStep::Done;
        } else {
            start_probe_table(tg.points, nullptr, point_table_size(tg.pairs));
            tg.points.items = plain_array<ProbeItem>(tg.pairs);
            // Made while the runs were inserted, from a guess: again when it was wrong.
            if (tg.graph->points.table.size() != point_table_size(tg.pairs))
                tg.tasks.push_back({TaskKind::AllocatePointTable, 0});
            if (tg.graph->points.deps.size() < tg.pairs) tg.tasks.push_back({TaskKind::AllocatePointDependents, 0});
            else tg.graph->points.deps.resize(tg.pairs);  // fits in the capacity made ahead
            add_tasks(tg, TaskKind::CountPairs, tg.runs.size());
        }
        add_tasks(tg, TaskKind::ScatterTexts, tg.runs.size());
        return;
    }
    // The texts' items were scattered in the phase after the runs; fills start now.
    switch (tg.texts_step) {
    case TableStep::Waiting:
    case TableStep::Filling: plan_fill(tg, tg.texts, tg.texts_step, TaskKind::FillTexts, TaskKind::TextRoots); break;
    case TableStep::Roots:
        add_tasks(tg, TaskKind::CountNewTexts, tg.runs.size());
        tg.texts_step = TableStep::Counting;
        break;
    case TableStep::Counting: {
        uint32_t entry = (uint32_t)tg.warm_entries;
        for (GraphRun& run : tg.runs) {
            run.entry_begin = entry;
            entry += run.new_texts;
            tg.cache->parse_count += run.failures;  // the tokenizer's failure, once per text
        }
        tg.cache->texts.entries.resize(entry);
        add_tasks(tg, TaskKind::TextEntries, tg.runs.size());
        tg.texts_step = TableStep::Numbering;
        break;
    }
    case TableStep::Numbering:
        // Groups no shape took would walk every run for nothing.
        add_tasks(tg, TaskKind::TextShapes, std::min<size_t>(tg.workers, tg.shape_group.size()));
        add_tasks(tg, TaskKind::TextSlots, tg.texts.regions);
        tg.texts_step = TableStep::Writing;
        break;
    case TableStep::Writing: tg.texts_step = TableStep::Done; break;
    case TableStep::Done: break;
    }
    if (tg.points_step != TableStep::Done && !tg.points.slots) {
        // Counted and allocated: the items are scattered next, the fills start after.
        std::vector<std::vector<uint32_t>*> counts;
        for (GraphRun& run : tg.runs) counts.push_back(&run.pair_counts);
        lay_out_probe_items(tg.points, counts);
        tg.points.slots = tg.graph->points.table.data();
        tg.region_distinct.assign(tg.points.regions, 0);
        add_tasks(tg, TaskKind::ScatterPairs, tg.runs.size());
    } else {
        switch (tg.points_step) {
        case TableStep::Waiting:
        case TableStep::Filling:
            plan_fill(tg, tg.points, tg.points_step, TaskKind::FillPoints, TaskKind::PointRoots);
            break;
        case TableStep::Roots:
            add_tasks(tg, TaskKind::AllocatePointKeys, 2);
            add_tasks(tg, TaskKind::CountFirstPairs, tg.runs.size());
            tg.points_step = TableStep::Counting;
            break;
        case TableStep::Counting: {
            uint32_t rank = 0, start = 0;
            for (GraphRun& run : tg.runs) {
                run.rank_begin = rank;
                run.start_begin = start;
                rank += run.first_pairs;
                start += run.first_tally;
            }
            add_tasks(tg, TaskKind::NumberPoints, tg.runs.size());
            tg.points_step = TableStep::Numbering;
            break;
        }
        case TableStep::Numbering:
            add_tasks(tg, TaskKind::PointDependentsAndSlots, tg.points.regions);
            tg.points_step = TableStep::Writing;
            break;
        case TableStep::Writing: tg.points_step = TableStep::Done; break;
        case TableStep::Done: break;
        }
    }
    tg.finished = tg.tasks.empty() && tg.texts_step == TableStep::Done && tg.points_step == TableStep::Done;
}

// The claim word: generation, task count, next task. Tasks are claimed only in the
// generation they were planned for, so a worker late from an earlier phase never takes one
// while the next phase is being planned.
constexpr uint32_t CLAIM_TASK_BITS = 24;
constexpr uint64_t CLAIM_TASK_MASK = (1ull << CLAIM_TASK_BITS) - 1;

static uint64_t claim_word(uint32_t generation, size_t count, size_t next) {
    return (uint64_t)(generation & 0xffff) << (2 * CLAIM_TASK_BITS) | (uint64_t)count << CLAIM_TASK_BITS | next;
}

// On the worker that ended the last phase: phases without tasks are planned through.
static void publish_next_phase(ThreadedGraph& tg, bool after_runs) {
    plan_next_phase(tg, after_runs);
    while (tg.tasks.empty() && !tg.finished) plan_next_phase(tg, false);
    if (tg.tasks.size() > CLAIM_TASK_MASK) {
        std::fprintf(stderr, "dependency graph: too many tasks in a phase\n");
        std::abort();
    }
    tg.tasks_done.store(0, std::memory_order_relaxed);
    tg.generation += 1;
    tg.claim.store(claim_word(tg.generation, tg.tasks.size(), 0), std::memory_order_release);
    set_stage(tg.phase, tg.generation);
}

static void end_runs_work(ThreadedGraph& tg) {
    if (tg.runs_work_left.fetch_sub(1, std::memory_order_acq_rel) == 1) publish_next_phase(tg, true);
}

// The tasks of the phase `generation` until none is left to take.
static void run_phase_tasks(ThreadedGraph& tg, uint32_t generation) {
    const uint64_t want = generation & 0xffff;
    for (uint64_t v = tg.claim.load(std::memory_order_acquire);;) {
        size_t count = (size_t)(v >> CLAIM_TASK_BITS & CLAIM_TASK_MASK), next = (size_t)(v & CLAIM_TASK_MASK);
        if ((v >> (2 * CLAIM_TASK_BITS)) != want || next >= count) return;
        if (!tg.claim.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
        run_task(tg, tg.tasks[next]);
        if (tg.tasks_done.fetch_add(1, std::memory_order_acq_rel) + 1 == count) publish_next_phase(tg, false);
        v = tg.claim.load(std::memory_order_acquire);
    }
}

static void graph_worker(ThreadedGraph& tg, size_t worker) {
    run_formulas(tg, worker);
    for (uint32_t seen = 0;;) {
        wait_for_stage(tg.phase, seen + 1);
        seen = tg.phase.load(std::memory_order_acquire);
        if (tg.finished) return;
        run_phase_tasks(tg, seen);
    }
}

// A worker that failed would leave the others waiting for its run.
static void graph_worker_entry(void* context, size_t worker) {
    try {
        graph_worker(*static_cast<ThreadedGraph*>(context), worker);
    } catch (...) {
        std::fprintf(stderr, "dependency graph worker failed\n");
        std::abort();
    }
}

// ---------------------------------------------------------------------------
// dependency_graph_workers, build_graph_threaded

unsigned dependency_graph_workers(const Workbook& wb, uint64_t sheet_index) {
    // Texts parsed alone fill the text-indexed map, which stays on one thread.
    if (!wb.engine.shapes) return 0;
    size_t formulas = wb.sheets[sheet_index].formulas.size();
    size_t min_formulas = wb.engine.parallel_graph_min_formulas;
    if (formulas < (min_formulas ? min_formulas : PARALLEL_GRAPH_MIN_FORMULAS)) return 0;
    // The probe tables mark their slots in the top bit.
    if (engine_cache(wb.ast_cache).texts.entries.size() + formulas >= PROBE_PLACED / 2) return 0;
    // Where evaluation would stay on one thread, so does this.
    size_t chunks = eval_batch_chunks(formulas, wb).size();
    return chunks > 1 ? (unsigned)chunks : 0;
}

void build_graph_threaded(Workbook& wb, uint64_t sheet_index, size_t workers, DependencyGraph& graph) {
    const Sheet& sheet = wb.sheets[sheet_index];
    AstCache& cache = engine_cache(wb.ast_cache);
    reserve_shaped_texts(cache, sheet.formulas.size());  // as the one-thread path: no growth while filling
    ThreadedGraph tg;
    tg.sheet = &sheet;
    tg.sheets = &wb.sheets;
    tg.sheet_index = sheet_index;
    tg.cache = &cache;
    tg.graph = &graph;
    tg.workers = (uint32_t)workers + 1;
    tg.text_mask = (uint32_t)(cache.texts.table.size() - 1);
    tg.warm_entries = cache.texts.entries.size();
    tg.warm = tg.warm_entries > 0;
    start_probe_table(tg.texts, cache.texts.table.data(), cache.texts.table.size());
    size_t n = sheet.formulas.size();
    tg.listed = plain_array<ListedFormula>(n);
    tg.listed_count = n;
    tg.texts.items = plain_array<ProbeItem>(n);
    // Each run's part is written by one task, after the runs.
    tg.listing.cells = plain_array<CellKey>(n);
    tg.listing.texts = ListedTexts(static_cast<SharedText*>(plain_allocation((n ? n : 1) * sizeof(SharedText))));
    tg.runs.resize((n + GRAPH_RUN_FORMULAS - 1) / GRAPH_RUN_FORMULAS);
    for (size_t r = 0; r < tg.runs.size(); ++r) {
        tg.runs[r].begin = r * GRAPH_RUN_FORMULAS;
        tg.runs[r].end = std::min(n, (r + 1) * GRAPH_RUN_FORMULAS);
    }
    tg.stage = std::vector<StageFlag>(tg.runs.size());
    if (sheet.formulas.entry_count() != n) list_all_entries(tg);
    tg.runs_work_left.store(tg.runs.size() + points_ahead_parts(tg) + (tg.warm ? 0 : 1));  // the runs' pairs, the points' capacity, the entries'
    run_eval_workers(tg.workers, graph_worker_entry, &tg);  // the calling thread waits meanwhile
    tg.listing.texts.get_deleter().count = n;  // every one written
    for (const GraphRun& run : tg.runs)
        graph.ranges.insert(graph.ranges.end(), run.build.ranges.begin(), run.build.ranges.end());
    tg.listing.witness = formula_map_witness(wb, sheet_index);
    keep_formula_map_listing(wb, std::move(tg.listing));
}
