// kpi.cpp: KPI detection (see kpi.h).
//
// Index:
//   cell headers and row profiles: cell_header, score_profile, row_header_profile
//   a1_cell_text, serial_date_text
//   Detection: the per-call context, header index, walk above, row check
//   section search
//   main layout: detect_main_layout
//   sheet-period layout: detect_sheet_period_layout
//   detect_sheet_kpis
#include "analysis/kpi.h"

#include <algorithm>
#include <cmath>

#include "analysis/row_labels.h"
#include "analysis/text_match.h"
#include "formula/functions/fn_date.h"
#include "formula/parse/tokens.h"
#include "model/format/date_serial.h"

// Finds period-dated numbers in one sheet and turns them into records. The header scan runs first:
// build_header_index profiles the rows and indexes the headers by column, and the main layout pass
// then looks upward from each number for its header, sideways for its label and upward again for
// its section. These steps share one Detection, whose index must be complete before the first
// lookup because it holds pointers into the row profiles. The sheet-period layout works without
// that context and is tried only when the main pass yields no record.
static bool is_numeric(const Cell& c) { return c.kind == CellKind::Number || c.kind == CellKind::DateTime; }

// ---------------------------------------------------------------------------
// cell headers and row profiles

static int64_t serial_year(double whole) { return serial_civil_date((int64_t)whole).year; }

// Turns one cell into a period header, or nothing when it can't be one. A date cell counts as
// explicit and a bare year number does not, which score_profile relies on: two explicit headers
// make a header row, while plain years must form a run.
static std::optional<PeriodHeader> cell_header(const Cell& cell) {
    switch (cell.kind) {
    case CellKind::Text: return parse_period_header(cell.text());
    case CellKind::DateTime: {
        double v = cell.number;
        if (!std::isfinite(v)) return std::nullopt;
        double whole = std::floor(v);
        // The range test has to precede serial_year, since casting a double that int64_t cannot
        // hold is undefined behaviour.
        if (whole < 1 || whole == 60 || whole >= k_max_serial_day) return std::nullopt;
        int64_t year = serial_year(whole);
        if (year < 1950 || year > 2120) return std::nullopt;
        return PeriodHeader{date_serial_text(v), GRANULARITY_DAY, v, std::nullopt, true};
    }
    case CellKind::Number: {
        double v = cell.number;
        // Written as a negated range so that NaN fails it too. A fractional value such as 2021.5
        // is an ordinary number, not a year.
        if (!(v >= 1980 && v <= 2100) || v != std::floor(v)) return std::nullopt;
        int32_t year = (int32_t)v;
        // A bare year is dated by its last day, so 2023 carries the serial of 2023-12-31.
        return PeriodHeader{std::to_string(year), GRANULARITY_YEAR, *is_valid_date(year, 12, 31), std::nullopt, false};
    }
    default: return std::nullopt;
    }
}

// Rates a row by its header count and by the share of filled cells that are headers. For a label
// followed by 2021, 2022, 2023: 0.5 + 0.06*3 + 0.25*3/4 = 0.8675, less 0.12 because none is
// explicit, gives 0.7475; the run of three years makes it a header row.
static void score_profile(RowHeaderProfile& p, uint64_t non_empty) {
    uint64_t h = p.headers.size(), explicit_count = 0;
    uint64_t run = 0, longest = 0;
    int64_t previous_year = 0;
    for (const auto& [col, header] : p.headers) {
        // Explicit headers neither extend nor break a run of years, so 2021, an explicit header,
        // 2022, 2023 still counts as a run of three.
        if (header.is_explicit) {
            ++explicit_count;
            continue;
        }
        if (!std::isfinite(header.date) || std::floor(header.date) < 1 || header.date >= k_max_serial_day) continue;
        int64_t year = serial_year(std::floor(header.date));
        // Years may repeat or step forward by at most 5; a step back or a larger jump starts a new
        // run at 1. The run > 0 test keeps the initial previous_year of 0 from being compared.
        run = run > 0 && year - previous_year >= 0 && year - previous_year <= 5 ? run + 1 : 1;
        longest = std::max(longest, run);
        previous_year = year;
    }
    // The count bonus stops at six headers (0.36), and the divisor is at least 1 so an empty row
    // doesn't divide by zero. The sum can exceed 1, hence the clamp below.
    double score = 0.5 + 0.06 * (double)std::min<uint64_t>(h, 6) + 0.25 * (double)h / (double)std::max<uint64_t>(non_empty, 1);
    if (explicit_count == 0) score -= 0.12;
    p.score = std::clamp(score, 0.0, 0.98);
    p.is_header_row = explicit_count >= 2 || longest >= 3;
}

// The denominator counts filled cells only, so blank columns between headers don't lower the
// score. Headers are added in column order, which header_at needs for its binary search.
RowHeaderProfile row_header_profile(const std::vector<Cell>& row) {
    RowHeaderProfile p;
    uint64_t non_empty = 0;
    for (uint64_t c = 0; c < row.size(); ++c) {
        if (row[c].is_empty()) continue;
        ++non_empty;
        if (std::optional<PeriodHeader> h = cell_header(row[c])) p.headers.emplace_back(c, std::move(*h));
    }
    score_profile(p, non_empty);
    return p;
}

// Same scan for the sheet's column labels, which are plain strings: no date or number cells exist
// here, so a label like 2023 goes through the text parser. Without labels the profile keeps
// is_header_row false and header_above never uses it.
static RowHeaderProfile column_label_profile(const std::vector<std::string>& labels) {
    RowHeaderProfile p;
    if (labels.empty()) {
        p.score = 0.38;
        return p;
    }
    uint64_t non_empty = 0;
    for (uint64_t c = 0; c < labels.size(); ++c) {
        std::string_view t = trim_unicode_space(labels[c]);
        if (t.empty()) continue;
        ++non_empty;
        if (std::optional<PeriodHeader> h = parse_period_header(t)) p.headers.emplace_back(c, std::move(*h));
    }
    score_profile(p, non_empty);
    return p;
}

// Binary search, valid because both profile builders append headers by ascending column. The
// result points into p and is good only while p.headers stays unchanged.
static const PeriodHeader* header_at(const RowHeaderProfile& p, uint64_t col) {
    auto it = std::lower_bound(p.headers.begin(), p.headers.end(), col,
                               [](const std::pair<uint64_t, PeriodHeader>& e, uint64_t c) { return e.first < c; });
    return it != p.headers.end() && it->first == col ? &it->second : nullptr;
}

// ---------------------------------------------------------------------------
// addresses and dates

std::string a1_cell_text(const Sheet& sheet, uint64_t row, uint64_t col) {
    // Both indexes are zero-based within the grid. With an origin of row 2 and column 1, grid cell
    // (4, 0) becomes B7: column 0 + 1, row 4 + 2 + 1.
    return column_label(col + sheet.origin_col) + std::to_string(row + sheet.origin_row + 1);
}

std::string serial_date_text(double serial) {
    // Returns an empty string for a serial out of range, so callers that need a date test the same
    // bounds before building a record.
    if (!std::isfinite(serial) || std::floor(serial) < 1 || serial >= k_max_serial_day) return {};
    CivilDate d = serial_civil_date((int64_t)std::floor(serial));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", (long long)d.year, d.month, d.day);
    return buf;
}

static std::string_view period_type_of(std::optional<char> marker, double date, double today) {
    // A marker decides alone, whatever the date: 'A' is actual and any other marker an estimate.
    // Without one, a period ending today is already actual, as only a later date counts as an
    // estimate.
    if (marker) return *marker == 'A' ? PERIOD_ACTUAL : PERIOD_ESTIMATE;
    return date > today ? PERIOD_ESTIMATE : PERIOD_ACTUAL;
}

static std::optional<std::string> formula_at(const Sheet& sheet, uint64_t row, uint64_t col) {
    // Formulas are keyed by grid position, without the sheet origin that a1_cell_text adds. An
    // entry whose value is unset is treated like a missing one.
    auto it = sheet.formulas.find(CellKey{(uint32_t)row, (uint32_t)col});
    if (it == sheet.formulas.end() || !it->second) return std::nullopt;
    return *it->second;
}

// ---------------------------------------------------------------------------
// Detection context

namespace {

// A header row holding a header in one column.
struct HeaderRef {
    uint64_t row;
    // Points into Detection::rows, so those header vectors must not change once by_column is
    // filled.
    const PeriodHeader* header;
};

// What the section search needs of a row: numeric cells and kept texts.
struct RowTexts {
    // Set once the row has been scanned; needed because a scanned row may also end up with no
    // numbers and no texts.
    bool ready = false;
    uint32_t numeric = 0;
    std::vector<std::pair<uint64_t, std::string>> kept;
};

struct Detection {
    const Sheet& sheet;
    double today;
    // Sized to the grid, one profile per row.
    std::vector<RowHeaderProfile> rows;  // headers kept for header rows only
    RowHeaderProfile labels;
    std::vector<std::vector<HeaderRef>> by_column;   // ascending rows
    // Filled on demand by row_texts, since only rows passed by a section search need it.
    std::vector<RowTexts> texts;
};

constexpr uint64_t DISTANCE_CAP = 180;
constexpr uint64_t SECTION_ROWS = 60;

double walk_s(double score, uint64_t d, bool is_explicit) {
    // Each row of distance costs 0.0012, up to 0.216 at the cap of 180 rows. A header scored
    // 0.7475 and ten rows up gives 0.7355, or 0.7555 when it is explicit.
    double s = score - 0.0012 * (double)std::min<uint64_t>(d, DISTANCE_CAP);
    if (is_explicit) s += 0.02;
    return s;
}

// Fills det in two passes: all row profiles first, then the per-column lists that point into them.
void build_header_index(Detection& det) {
    const Grid& grid = det.sheet.grid;
    uint64_t columns = det.sheet.column_labels.size();
    det.rows.resize(grid.size());
    for (uint64_t r = 0; r < grid.size(); ++r) {
        // The widest row or label list sets the number of columns, so the by_column access below
        // stays in range for every header.
        columns = std::max<uint64_t>(columns, grid[r].size());
        det.rows[r] = row_header_profile(grid[r]);
        // Dropping the headers of a non-header row keeps a stray date or year among data from
        // becoming a header for the cells below.
        if (!det.rows[r].is_header_row) det.rows[r].headers = {};
    }
    det.labels = column_label_profile(det.sheet.column_labels);
    det.by_column.resize(columns);
    // Going through the rows in ascending order leaves each column's list sorted by row, as the
    // binary search in header_above requires.
    for (uint64_t r = 0; r < grid.size(); ++r)
        for (const auto& [col, header] : det.rows[r].headers)
            det.by_column[col].push_back({r, &header});
    det.texts.resize(grid.size());
}

struct ChosenHeader {
    const PeriodHeader* header = nullptr;
    std::optional<uint64_t> row;  // none for the column labels
    double s = 0;
};

// The header above (i, j): the nearest header row above with a header in column j. A block
// of numbers belongs to the header row over it, so a farther row never wins on its score;
// the distance and the explicit bonus still shape s, the header's part of the confidence.
std::optional<ChosenHeader> header_above(const Detection& det, uint64_t i, uint64_t j) {
    if (j < det.by_column.size()) {
        const std::vector<HeaderRef>& list = det.by_column[j];
        // k counts the header rows above i that have a header in column j, so list[k - 1] is the
        // nearest. With headers in rows 2 and 10, row 15 gets k = 2 and row 10, while row 7 gets k
        // = 1 and row 2.
        size_t k = (size_t)(std::lower_bound(list.begin(), list.end(), i,
                                             [](const HeaderRef& h, uint64_t row) { return h.row < row; }) -
                            list.begin());
        if (k > 0) {
            const HeaderRef& near = list[k - 1];
            double s = walk_s(det.rows[near.row].score, i - near.row, near.header->is_explicit);
            return ChosenHeader{near.header, near.row, s};
        }
    }
    // Column labels serve only when no grid row above has a header in this column. Their score is
    // used as it is, with no distance cost or explicit bonus.
    if (!det.labels.is_header_row) return std::nullopt;
    const PeriodHeader* h = header_at(det.labels, j);
    if (!h) return std::nullopt;
    return ChosenHeader{h, std::nullopt, det.labels.score};
}

uint64_t numbers_under_headers(const RowHeaderProfile& headers, const std::vector<Cell>& row) {
    uint64_t n = 0;
    // The column test comes first because a data row may be shorter than its header row. Date
    // cells are not counted, matching the cells the main layout turns into records.
    for (const auto& [col, header] : headers.headers) n += col < row.size() && row[col].kind == CellKind::Number;
    return n;
}

// Scans a row on first use and returns the stored result afterwards. The reference stays valid
// through a search because det.texts is not resized after build_header_index.
const RowTexts& row_texts(Detection& det, uint64_t v) {
    RowTexts& t = det.texts[v];
    if (t.ready) return t;
    t.ready = true;
    const std::vector<Cell>& row = det.sheet.grid[v];
    for (uint64_t c = 0; c < row.size(); ++c) {
        if (is_numeric(row[c])) {
            ++t.numeric;
        } else if (row[c].kind == CellKind::Text) {
            std::string text = normalize_whitespace(row[c].text());
            // Formula-like texts and period headers can't name a section. They are left out of the
            // numeric count as well, so a row holding nothing else counts as blank in
            // find_section.
            if (text.empty() || text[0] == '=' || parse_period_header(text)) continue;
            t.kept.emplace_back(c, std::move(text));
        }
    }
    return t;
}

// ---------------------------------------------------------------------------
// section search

// The heading of row i's block for a label in column k: the nearest row above (down to
// row b) that is neither a header row nor a data row and holds a text at or left of k;
// a second blank row ends the search.
std::optional<std::string> find_section(Detection& det, uint64_t i, uint64_t k, std::string_view label, uint64_t b) {
    // Row 0 has nothing above it, and i - 1 would wrap around in unsigned arithmetic.
    if (i == 0) return std::nullopt;
    int blanks = 0;
    for (uint64_t v = i - 1;; --v) {
        // Header rows are stepped over without resetting the blank count, so a blank row on either
        // side of one adds up to two and ends the search.
        if (!det.rows[v].is_header_row) {
            const RowTexts& t = row_texts(det, v);
            if (det.sheet.grid[v].empty() || (t.numeric == 0 && t.kept.empty())) {
                // One blank row is tolerated, such as the gap between a heading and its table.
                if (++blanks == 2) return std::nullopt;
            } else if (t.numeric >= 2) {
                // Two or more numeric cells mark a data row, whose label is not a heading; the
                // search goes on past it.
                blanks = 0;
            } else {
                const std::string* found = nullptr;
                // The loop keeps the last match, so the text nearest to column k on its left wins.
                // Lengths are in bytes. A text equal to the row's own label is passed over, since
                // it would say nothing about the block.
                for (const auto& [col, text] : t.kept)
                    if (col <= k && text.size() >= 3 && text.size() <= 100 && !equal_ascii_nocase(text, label))
                        found = &text;
                if (found) return *found;
                blanks = 0;
            }
        }
        // Row b itself is still examined. Testing before the decrement also stops the loop at row
        // 0, where --v would wrap.
        if (v == b) return std::nullopt;
    }
}

// ---------------------------------------------------------------------------
// main layout

void detect_main_layout(Detection& det, std::vector<KpiRecord>& out) {
    const Sheet& sheet = det.sheet;
    const Grid& grid = sheet.grid;
    for (uint64_t i = 0; i < grid.size(); ++i) {
        if (det.rows[i].is_header_row) continue;
        const std::vector<Cell>& row = grid[i];
        std::vector<LabelCandidate> candidates;
        // Kept apart from the vector because a row can have been scanned and have no candidates.
        bool have_candidates = false;
        // These two lists remember, for this row, the section per label column and the number
        // count per header row, so that a wide row doesn't repeat the same search for each cell.
        std::vector<std::pair<uint64_t, std::optional<std::string>>> sections;
        std::vector<std::pair<std::optional<uint64_t>, uint64_t>> row_checks;
        // Limits the section search to 60 rows: row 100 looks no higher than row 40.
        uint64_t bound = i >= SECTION_ROWS ? i - SECTION_ROWS : 0;
        for (uint64_t j = 0; j < row.size(); ++j) {
            if (row[j].kind != CellKind::Number) continue;
            std::optional<ChosenHeader> chosen = header_above(det, i, j);
            if (!chosen) continue;

            auto check = std::find_if(row_checks.begin(), row_checks.end(),
                                      [&](const auto& e) { return e.first == chosen->row; });
            if (check == row_checks.end()) {
                const RowHeaderProfile& hp = chosen->row ? det.rows[*chosen->row] : det.labels;
                row_checks.emplace_back(chosen->row, numbers_under_headers(hp, row));
                // Found again through end() because emplace_back may have moved the elements and
                // invalidated the iterator; the same holds for sec below.
                check = row_checks.end() - 1;
            }
            // A single number under a header row is not taken as a series, so the row needs at
            // least two under the headers of the chosen row.
            if (check->second < 2) continue;

            if (!have_candidates) {
                candidates = collect_label_candidates(row);
                have_candidates = true;
            }
            double label_score = 0;
            std::optional<size_t> label = pick_row_label_index(candidates, j, label_score);
            if (!label || label_score < 0.35) continue;
            const LabelCandidate& lc = candidates[*label];
            // A label to the right of its number needs 0.55 instead of 0.35.
            if (lc.column > j && label_score < 0.55) continue;

            auto sec = std::find_if(sections.begin(), sections.end(), [&](const auto& e) { return e.first == lc.column; });
            if (sec == sections.end()) {
                sections.emplace_back(lc.column, find_section(det, i, lc.column, lc.text, bound));
                sec = sections.end() - 1;
            }

            const PeriodHeader& h = *chosen->header;
            // Guards the date text, which would be empty for a serial outside this range.
            if (!std::isfinite(h.date) || std::floor(h.date) < 1 || h.date >= k_max_serial_day) continue;
            KpiRecord rec;
            rec.sheet = sheet.name;
            rec.cell = a1_cell_text(sheet, i, j);
            rec.kpi = lc.text;
            rec.label_cell = a1_cell_text(sheet, i, lc.column);
            rec.section = sec->second;
            rec.date = serial_date_text(h.date);
            rec.period = h.text;
            rec.period_type = period_type_of(h.marker, h.date, det.today);
            rec.granularity = h.granularity;
            rec.period_marker = h.marker;
            // Left unset when the header came from the column labels, which have no cell address.
            if (chosen->row) rec.header_cell = a1_cell_text(sheet, *chosen->row, j);
            rec.value = row[j].number;
            rec.formula = formula_at(sheet, i, j);
            double l = std::min(label_score, 0.98), s = std::min(std::max(chosen->s, 0.35), 0.98);
            // Geometric mean of the label and header parts, rounded to thousandths: 0.8 and 0.7355
            // give sqrt(0.5884), stored as 0.767. Bounding both parts to 0.35-0.98 keeps the
            // result in that range.
            rec.confidence = std::round(1000 * std::sqrt(l * s)) / 1000;
            out.push_back(std::move(rec));
        }
    }
}

// ---------------------------------------------------------------------------
// sheet-period layout

std::vector<KpiRecord> detect_sheet_period_layout(const Sheet& sheet) {
    std::string period(trim_unicode_space(sheet.name));
    std::optional<PeriodHeader> h = parse_period_header(period);
    if (!h || !std::isfinite(h->date) || std::floor(h->date) < 1 || h->date >= k_max_serial_day) return {};
    const Grid& grid = sheet.grid;
    std::optional<uint64_t> caption;
    // The first row among the top eight with at least three texts and fewer than two numbers or
    // dates is the caption row.
    for (uint64_t r = 0; r < std::min<uint64_t>(8, grid.size()) && !caption; ++r) {
        uint64_t texts = 0, numeric = 0;
        for (const Cell& c : grid[r]) {
            texts += c.kind == CellKind::Text && !trim_unicode_space(c.text()).empty();
            numeric += is_numeric(c);
        }
        if (texts >= 3 && numeric < 2) caption = r;
    }
    if (!caption) return {};
    const std::vector<Cell>& caption_row = grid[*caption];
    uint64_t label_col = 0;
    // Needs no bounds test, because the caption row was chosen for having at least three non-blank
    // texts.
    while (!(caption_row[label_col].kind == CellKind::Text && !trim_unicode_space(caption_row[label_col].text()).empty()))
        ++label_col;
    std::vector<std::optional<std::string>> captions(caption_row.size());
    for (uint64_t k = 0; k < caption_row.size(); ++k) {
        // Unit-only captions and the entity column stay unset, and the value loop skips unset
        // columns.
        if (k == label_col || caption_row[k].kind != CellKind::Text) continue;
        std::string t = normalize_whitespace(caption_row[k].text());
        if (!t.empty() && !is_unit_only_text(t)) captions[k] = std::move(t);
    }
    std::string_view type = period_type_of(h->marker, h->date, today_serial());
    std::string date = serial_date_text(h->date);

    std::vector<KpiRecord> out;
    uint64_t entity_rows = 0;
    for (uint64_t r = *caption + 1; r < grid.size(); ++r) {
        const std::vector<Cell>& row = grid[r];
        if (label_col >= row.size() || row[label_col].kind != CellKind::Text) continue;
        std::string entity = normalize_whitespace(row[label_col].text());
        if (entity.empty() || is_unit_only_text(entity)) continue;
        // Counts named rows even when they hold no numbers, as the count decides whether this is a
        // table at all.
        ++entity_rows;
        for (uint64_t k = 0; k < row.size() && k < captions.size(); ++k) {
            if (row[k].kind != CellKind::Number || !captions[k]) continue;
            KpiRecord rec;
            rec.sheet = sheet.name;
            rec.cell = a1_cell_text(sheet, r, k);
            rec.kpi = *captions[k];
            rec.entity = entity;
            rec.label_cell = a1_cell_text(sheet, r, label_col);
            rec.date = date;
            rec.period = period;
            rec.period_type = type;
            rec.granularity = h->granularity;
            rec.period_marker = h->marker;
            rec.header_cell = a1_cell_text(sheet, *caption, k);
            rec.value = row[k].number;
            rec.formula = formula_at(sheet, r, k);
            rec.confidence = 0.7;
            out.push_back(std::move(rec));
        }
    }
    // Checked only at the end, so with fewer than three entity rows the records already built are
    // discarded.
    if (entity_rows < 3) return {};
    return out;
}

}  // namespace

std::vector<KpiRecord> detect_sheet_kpis(const Sheet& sheet) {
    // det refers to the caller's sheet and lives only for this call; the records own their text,
    // so they outlast it.
    Detection det{sheet, today_serial(), {}, {}, {}, {}};
    build_header_index(det);
    std::vector<KpiRecord> out;
    detect_main_layout(det, out);
    if (out.empty()) return detect_sheet_period_layout(sheet);
    return out;
}
