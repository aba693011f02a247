// formula_text_reader.cpp: the formulas of a workbook read on a thread beside its values.
//
// Index:
//   run_formula_preread
//   staged maps                 keys first, texts when they come
//   attach_preread_formulas
#include "files/load/formula_text_reader.h"

#include <pthread.h>

#include <map>
#include <optional>
#include <thread>

#include "files/load/load_stages.h"
#include "files/load/sheet_from_range.h"
#include "files/load/spreadsheet_reader.h"
#include "files/package/inflated_parts.h"

// ---------------------------------------------------------------- run_formula_preread

constexpr size_t TEXT_PIECE = 4096;

// Makes pieces of the sheet's texts until none is left to take.
static void make_texts(FormulaHandover& h, PrereadSheet& sheet) {
    {
        std::unique_lock lock(h.mutex);
        h.changed.wait(lock, [&] { return sheet.texts_sized || h.finished; });
        if (!sheet.texts_sized) return;
    }
    StageScope stage(LOAD_STAGE_STORAGE);
    const size_t n = sheet.cell_count;
    for (;;) {
        const size_t first = sheet.next_piece.fetch_add(1, std::memory_order_relaxed) * TEXT_PIECE;
        // With every piece taken the range may already be gone: it is not touched.
        if (first >= n) return;
        const size_t end = std::min(n, first + TEXT_PIECE);
        std::vector<FormulaCell>& cells = sheet.range.cells;
        for (size_t i = first; i < end; ++i)
            if (!cells[i].text.empty()) sheet.texts[i] = prepare_formula_text(std::move(cells[i].text));
        std::lock_guard lock(h.mutex);
        sheet.texts_made += end - first;
        if (sheet.texts_made == n) h.changed.notify_all();
    }
}

static bool texts_ready(const PrereadSheet& sheet) { return sheet.texts_made == sheet.cell_count; }

// A stop ends the read at the next row of the sheet being read, and the sheets after it
// are not read: the hand-over then ends without `ok`.
static void read_every_sheet(FormulaHandover& h, const std::filesystem::path& path, InflatedParts* in_memory,
                             const std::stop_token& stop) {
    StageScope stage(STAGE_PATH_VALUES, LOAD_STAGE_CELLS);
    InflatedPartsLease lease{in_memory};
    SpreadsheetReaderOpen opened = open_spreadsheet_reader(path, in_memory);
    if (!opened.reader) return;
    opened.reader->xlsx.stop = stop;
    const std::vector<std::string> names = spreadsheet_sheet_names(*opened.reader);
    for (size_t i = 0; i < names.size(); ++i) {
        if (stop.stop_requested()) return;
        FormulaRange range;
        std::string error;
        const bool read = spreadsheet_formula_range(*opened.reader, names[i], range, error);
        if (i + 1 == names.size()) lease.leave();  // the texts are made without the parts
        if (!read || range.cells.empty()) continue;
        bool has_empty = false;
        for (const FormulaCell& f : range.cells) has_empty = has_empty || f.text.empty();
        const size_t n = range.cells.size();
        PrereadSheet* sheet = nullptr;
        {
            std::lock_guard lock(h.mutex);
            sheet = &h.sheets.emplace_back();
            sheet->name = names[i];
            sheet->range = std::move(range);
            sheet->cell_count = n;
            sheet->has_empty_text = has_empty;
            // The last sheet's texts are made while the values' side puts in the keys.
            if (i + 1 == names.size()) h.read_done = true;
            h.changed.notify_all();
        }
        std::vector<SharedText> texts(n);
        {
            std::lock_guard lock(h.mutex);
            sheet->texts = std::move(texts);
            sheet->texts_sized = true;
            h.changed.notify_all();
        }
        make_texts(h, *sheet);
    }
    std::lock_guard lock(h.mutex);
    h.read_done = true;
    h.changed.notify_all();
}

void run_formula_preread(FormulaHandover& h, const std::filesystem::path& path, InflatedParts* in_memory,
                         std::stop_token stop) {
    bool ok = false;
    try {
        read_every_sheet(h, path, in_memory, stop);
        ok = !stop.stop_requested();
    } catch (...) {
    }
    std::lock_guard lock(h.mutex);
    h.read_done = true;
    h.finished = true;
    h.ok = ok;
    h.changed.notify_all();
}

// ---------------------------------------------------------------- staged maps

// A Sheet's map with its keys in, and where each range cell's text goes.
struct StagedMap {
    Sheet* sheet = nullptr;
    PrereadSheet* source = nullptr;
    CellKeyMap<SharedText> map;
    std::vector<SharedText*> slots;  // per range cell; null when the cell has no entry
    bool keys_inserted = false;
};

// As prepared_formulas_to_map: sized for the whole range, cells in range order, those
// above or left of the origin (and empty texts) left out.
static void insert_keys(StagedMap& s, const std::vector<SharedText>* texts) {
    StageScope stage(LOAD_STAGE_STORAGE);
    const std::vector<FormulaCell>& cells = s.source->range.cells;
    const uint32_t origin_row = s.sheet->origin_row, origin_col = s.sheet->origin_col;
    s.map.reserve(cells.size());
    s.slots.assign(cells.size(), nullptr);
    for (size_t i = 0; i < cells.size(); ++i) {
        const FormulaCell& f = cells[i];
        if ((texts && !(*texts)[i]) || f.row < origin_row || f.col < origin_col) continue;
        s.slots[i] = &s.map[CellKey{f.row - origin_row, f.col - origin_col}];
    }
    s.keys_inserted = true;
}

// The keys laid out from where the values' pass met formula cells, while the thread still
// reads: the same as insert_keys gives when the range read has exactly those cells.
static void insert_guessed_keys(StagedMap& s, const std::vector<uint64_t>& cells) {
    StageScope stage(LOAD_STAGE_STORAGE);
    const uint32_t origin_row = s.sheet->origin_row, origin_col = s.sheet->origin_col;
    s.map.reserve(cells.size());
    s.slots.assign(cells.size(), nullptr);
    for (size_t i = 0; i < cells.size(); ++i) {
        const uint32_t row = (uint32_t)(cells[i] >> 32), col = (uint32_t)cells[i];
        if (row < origin_row || col < origin_col) continue;
        s.slots[i] = &s.map[CellKey{row - origin_row, col - origin_col}];
    }
    s.keys_inserted = true;
}

// An empty text has no entry, which the guess cannot know.
static bool guess_holds(const std::vector<uint64_t>& cells, const PrereadSheet& source) {
    const std::vector<FormulaCell>& read = source.range.cells;
    if (source.has_empty_text || read.size() != cells.size()) return false;
    for (size_t i = 0; i < read.size(); ++i)
        if (((uint64_t)read[i].row << 32 | read[i].col) != cells[i]) return false;
    return true;
}

static void fill_texts(StagedMap& s) {
    StageScope stage(LOAD_STAGE_STORAGE);
    std::vector<SharedText>& texts = s.source->texts;
    // In range order, so a later cell at a position already taken wins, as with map[key] = text.
    for (size_t i = 0; i < s.slots.size(); ++i)
        if (s.slots[i]) *s.slots[i] = std::move(texts[i]);
    s.slots.clear();
    s.source->range = FormulaRange{};
    s.source->texts.clear();
}

// ---------------------------------------------------------------- attach_preread_formulas

// A thread more for the texts while the keys go in; joined on every way out.
struct TextHelper {
    std::thread thread;
    ~TextHelper() {
        if (thread.joinable()) thread.join();
    }
};

static void start_text_helper(TextHelper& helper, FormulaHandover& h, const std::vector<StagedMap>& staged) {
    std::vector<PrereadSheet*> sources;
    size_t cells = 0;
    for (const StagedMap& s : staged) {
        sources.push_back(s.source);
        cells += s.source->cell_count;
    }
    // Below a few pieces the thread would cost more than it saves.
    if (cells < 4 * TEXT_PIECE) return;
    try {
        helper.thread = std::thread([&h, sources = std::move(sources)]() {
            pthread_setname_np(pthread_self(), "qx-texts");
            StageScope stage(STAGE_PATH_VALUES, LOAD_STAGE_STORAGE);
            try {
                for (PrereadSheet* p : sources) make_texts(h, *p);
            } catch (...) {
                std::lock_guard lock(h.mutex);
                h.helper_failed = true;
                h.changed.notify_all();
            }
        });
    } catch (...) {
    }  // no helper: the two threads make them all
}

void attach_preread_formulas(FormulaHandover& h, std::vector<Sheet>& sheets,
                             const std::vector<std::vector<uint64_t>>* formula_cells) {
    std::vector<StagedMap> guessed(sheets.size());
    if (formula_cells && formula_cells->size() == sheets.size())
        for (size_t i = 0; i < sheets.size(); ++i)
            if (!(*formula_cells)[i].empty()) {
                guessed[i].sheet = &sheets[i];
                insert_guessed_keys(guessed[i], (*formula_cells)[i]);
            }
    {
        StageScope wait(LOAD_STAGE_WAIT);
        std::unique_lock lock(h.mutex);
        h.changed.wait(lock, [&] { return h.read_done; });
    }
    // The last sheet of a name is the one a Sheet of that name gets; a second Sheet of
    // the name gets an empty map.
    std::map<std::string_view, PrereadSheet*, std::less<>> by_name;
    for (PrereadSheet& p : h.sheets) by_name[p.name] = &p;
    std::vector<StagedMap> staged;
    std::vector<Sheet*> second_of_name;
    std::map<const PrereadSheet*, bool> used;
    for (size_t i = 0; i < sheets.size(); ++i) {
        Sheet& sheet = sheets[i];
        auto it = by_name.find(sheet.name);
        if (it == by_name.end()) continue;
        if (used[it->second]) {
            second_of_name.push_back(&sheet);
            continue;
        }
        used[it->second] = true;
        StagedMap s;
        if (guessed[i].keys_inserted && guess_holds((*formula_cells)[i], *it->second)) s = std::move(guessed[i]);
        s.sheet = &sheet;
        s.source = it->second;
        staged.push_back(std::move(s));
    }
    TextHelper helper;
    start_text_helper(helper, h, staged);
    guessed.clear();
    for (StagedMap& s : staged)
        if (!s.keys_inserted && !s.source->has_empty_text) insert_keys(s, nullptr);
    // A failed thread leaves pieces it took unmade.
    auto failed = [&] { return (h.finished && !h.ok) || h.helper_failed; };
    for (StagedMap& s : staged) {
        make_texts(h, *s.source);
        {
            StageScope wait(LOAD_STAGE_WAIT);
            std::unique_lock lock(h.mutex);
            h.changed.wait(lock, [&] { return texts_ready(*s.source) || failed(); });
            if (!texts_ready(*s.source)) break;
        }
        if (!s.keys_inserted) insert_keys(s, &s.source->texts);
        fill_texts(s);
    }
    {
        StageScope wait(LOAD_STAGE_WAIT);
        std::unique_lock lock(h.mutex);
        h.changed.wait(lock, [&] { return h.finished; });
        if (failed() || sheets.empty() || h.sheets.empty()) return;
    }
    for (StagedMap& s : staged) s.sheet->formulas = std::move(s.map);
    for (Sheet* sheet : second_of_name) sheet->formulas = prepared_formulas_to_map({}, 0, 0);
}
