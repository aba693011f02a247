// cell_text_layout.cpp: the section layout, the layout choice and the spill walk.
#include "grid/cell_text_layout.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

#include "grid/fit_number.h"
#include "grid/grid_geometry.h"
#include "model/format/format_code.h"
#include "model/rich_text_run.h"

// ---- layout -------------------------------------------------------------------------------

namespace {

// A piece of one section: a word with the spaces after it, or a line break.
struct Piece {
    uint32_t section, begin, word_end, end;
    bool newline;
};

struct Lines {
    const TextJob& job;
    TextMeasurer& m;
    LaidOutText& out;
    size_t line_first = 0;  // the current line's first run
    float x = 0, top = 0;

    float blank_right = -1;  // the current line's end after its last blank, if it has one
    size_t next_blank = 0;

    float width_of(uint32_t section, uint32_t b, uint32_t e) {
        if (e <= b) return 0;
        return m.text_width(std::string_view(job.text).substr(b, e - b), job.sections[section].style);
    }
    // Spaces [b, e) of a section placed: a blank among them as wide as its glyph.
    void place_spaces(uint32_t section, uint32_t b, uint32_t e) {
        x += width_of(section, b, e);
        bool blank = false;
        while (next_blank < job.blanks.size() && job.blanks[next_blank].at < e) {
            const TextBlank& k = job.blanks[next_blank++];
            if (k.at < b) continue;
            x += k.width - width_of(section, k.at, k.at + 1);
            blank = true;
        }
        if (blank) blank_right = x;
    }
    // Ends the current line: its height is its tallest piece, every piece on its bottom.
    void end_line(float fallback_size) {
        float h = 0;
        for (size_t i = line_first; i < out.runs.size(); i++)
            h = std::max(h, job.sections[out.runs[i].section].style.size);
        if (line_first == out.runs.size()) h = fallback_size;
        for (size_t i = line_first; i < out.runs.size(); i++) {
            LaidOutRun& r = out.runs[i];
            float size = job.sections[r.section].style.size;
            r.y = top + h - size;
            r.line_bottom = top + h;
            out.width = std::max(out.width, r.x + r.width);
        }
        if (blank_right >= 0) out.width = std::max(out.width, blank_right);
        blank_right = -1;
        top += h;
        x = 0;
        line_first = out.runs.size();
    }
};

}  // namespace

void layout_text_job(const TextJob& job, TextMeasurer& measure, LaidOutText& out) {
    out.runs.clear();
    out.width = out.height = 0;
    if (job.text.empty() || job.sections.empty()) return;
    Lines lines{job, measure, out};
    const std::string& t = job.text;
    float last_size = job.sections[0].style.size;
    // Words may run across sections ("Hel" bold + "lo" red): a word is placed whole.
    uint32_t s = 0;
    uint32_t i = job.sections[0].begin;
    while (s < job.sections.size()) {
        const TextSection& sec = job.sections[s];
        if (i < sec.begin) i = sec.begin;
        if (i >= sec.end) {
            s++;
            continue;
        }
        last_size = sec.style.size;
        if (t[i] == '\n') {
            lines.end_line(last_size);
            i++;
            continue;
        }
        // The word: up to a space or newline, through following sections; measured
        // first, then placed.
        auto walk = [&](bool place) {
            uint32_t ws = s, wi = i;
            float w_sum = 0;
            while (ws < job.sections.size()) {
                const TextSection& q = job.sections[ws];
                if (wi < q.begin) wi = q.begin;
                uint32_t e = wi;
                while (e < q.end && t[e] != ' ' && t[e] != '\n') e++;
                if (e > wi) {
                    float w = lines.width_of(ws, wi, e);
                    if (place) {
                        out.runs.push_back(LaidOutRun{ws, wi, e, lines.x, 0, w, 0});
                        lines.x += w;
                    }
                    w_sum += w;
                }
                wi = e;
                if (e < q.end) break;  // a space or newline ends the word
                ws++;
            }
            return std::tuple<uint32_t, uint32_t, float>{ws, wi, w_sum};
        };
        auto [ws, wi, word_w] = walk(false);
        // Wrap before a word that does not fit, unless it starts the line.
        if (job.wrap_width > 0 && lines.x > 0 && lines.x + word_w > job.wrap_width) lines.end_line(last_size);
        walk(true);
        s = ws;
        i = wi;
        // The spaces after it (in their section); at a wrap they hang past the edge.
        if (s < job.sections.size()) {
            const TextSection& q = job.sections[s];
            uint32_t e = i;
            while (e < q.end && t[e] == ' ') e++;
            lines.place_spaces(s, i, e);
            i = e;
        }
    }
    lines.end_line(last_size);
    out.height = lines.top;
}

// ---- the layout choice ------------------------------------------------------------------------

static float clamp_size(float s) { return std::min(96.0f, std::max(6.0f, s)); }

CellTextKind cell_text_job(const Sheet& sheet, uint64_t row, uint64_t col, std::string_view text,
                           const ResolvedCellStyle& style, float box_width, TextMeasurer& measure, TextJob& job) {
    job.text.clear();
    job.sections.clear();
    job.blanks.clear();
    job.wrap_width = 0;
    const CellTextStyle& ts = style.text;
    float avail = box_width - 12;
    // 1. Rich runs.
    if (!sheet.rich_text.empty()) {
        auto it = sheet.rich_text.find(CellKey{uint32_t(row), uint32_t(col)});
        if (it != sheet.rich_text.end() && it->second && !it->second->empty()) {
            int slot = table_font_slot(ts.family);
            uint16_t cell_id = uint16_t(slot / 2);
            for (const RichTextRun& run : *it->second) {
                TextSection sec;
                sec.begin = uint32_t(job.text.size());
                job.text += run.text;
                sec.end = uint32_t(job.text.size());
                bool bold = run.bold ? *run.bold : ts.bold;
                sec.style.family = table_font_family_name(true, run.font_id ? *run.font_id : cell_id, bold);
                sec.style.bold = bold;
                // ts.size is already at the sheet's zoom; a run's own size is brought to it.
                sec.style.size = run.font_size ? clamp_size(*run.font_size) * sheet_zoom_scale(sheet) : ts.size;
                sec.style.colour = run.colour ? *run.colour : ts.colour;
                sec.style.italic = run.italic;
                sec.style.underline = run.underline;
                sec.style.strikethrough = run.strike;
                job.sections.push_back(sec);
            }
            if (style.wrap) job.wrap_width = std::max(box_width - 2 * WRAP_INSET, 8.0f);
            return CellTextKind::Rich;
        }
    }
    TextSection whole;
    whole.style = ts;
    const Cell& cell = cell_at(sheet, row, col);
    CellTextKind kind = CellTextKind::Plain;
    bool numeric = cell.kind == CellKind::Number || cell.kind == CellKind::DateTime;
    bool general = cell.kind == CellKind::Number && style.number_format.kind == NumberFormatKind::General;
    // A colour section of the cell's format code draws the text in its colour.
    if (numeric || cell.kind == CellKind::Text) {
        const NumberFormat& f = style.number_format;
        if (f.kind == NumberFormatKind::Custom && f.custom_index < sheet.custom_formats.size())
            if (std::optional<Rgba> c = format_code_colour(cell, sheet.custom_formats[f.custom_index])) whole.style.colour = *c;
    }
    // The "_x" blanks of the format code, each as wide as its x in the cell's font (a
    // code with blanks is always kept as its code; a Number format has none).
    FormatBlanks blanks;
    float blank_extra = 0;
    if (numeric || cell.kind == CellKind::Text) {
        const NumberFormat& f = style.number_format;
        if (f.kind == NumberFormatKind::Custom && f.custom_index < sheet.custom_formats.size())
            format_code_blanks(cell, sheet.custom_formats[f.custom_index], text, blanks);
        if (blanks.count) {
            float space = measure.text_width(" ", ts);
            for (uint8_t i = 0; i < blanks.count; ++i)
                blank_extra += measure.text_width(std::string_view(blanks.at[i].glyph, blanks.at[i].size), ts) - space;
        }
    }
    // Places the blanks in job.text, whose bytes from `from` on are shifted by `shift`.
    auto place_blanks = [&](uint32_t from, uint32_t shift) {
        for (uint8_t i = 0; i < blanks.count; ++i) {
            const FormatBlank& b = blanks.at[i];
            float w = measure.text_width(std::string_view(b.glyph, b.size), ts);
            job.blanks.push_back(TextBlank{b.at >= from ? b.at + shift : b.at, w});
        }
    };
    // 2. A General number fitted to its column.
    // Numbers fit in all but 2 px either side of the column, as the other programs fit them.
    float number_capacity = box_width - NUMBER_FIT_INSET;
    if (!style.wrap && general && !ts.italic && !ts.underline && !ts.strikethrough &&
        measure.text_width(text, ts) > number_capacity) {
        fit_number_text(cell.number, text, measure, ts, number_capacity, job.text);
        kind = CellTextKind::FittedNumber;
    }
    if (kind == CellTextKind::FittedNumber ? measure.text_width(job.text, ts) > number_capacity
                                           : numeric && !general && measure.fit_width(text, ts) + blank_extra > number_capacity) {
        // 3. A formatted number, date or time that does not fit, or a General one no
        // shorter form of which fits: "#" across the cell, never a cut number.
        float hash = measure.text_width("#", ts);
        size_t n = hash > 0 ? size_t(std::max(1.0f, std::floor(number_capacity / hash))) : 1;
        job.text.assign(std::min<size_t>(n, 1024), '#');
        kind = CellTextKind::Hashes;
    } else if (kind == CellTextKind::Plain) {
        job.text.assign(text.data(), text.size());
        std::optional<FormatFill> fill;
        // 4. Wrapped.
        if (style.wrap) {
            job.wrap_width = std::max(box_width - 2 * WRAP_INSET, 8.0f);
            kind = CellTextKind::Wrapped;
        } else if (const NumberFormat& f = style.number_format;
                   f.kind == NumberFormatKind::Custom && f.custom_index < sheet.custom_formats.size()) {
            // 5. A format code's fill repeated until the text fills the cell.
            fill = format_code_fill(cell, sheet.custom_formats[f.custom_index], text);
        }
        if (fill) {
            float glyph = measure.text_width(std::string_view(fill->glyph, fill->size), ts);
            float rest = number_capacity - measure.text_width(text, ts) - blank_extra;
            size_t n = glyph > 0 && rest > 0 ? std::min<size_t>(size_t(rest / glyph), 1024) : 0;
            job.text.assign(text.data(), fill->at);
            for (size_t i = 0; i < n; ++i) job.text.append(fill->glyph, fill->size);
            job.text.append(text.data() + fill->at, text.size() - fill->at);
            kind = CellTextKind::Filled;
            place_blanks(fill->at, uint32_t(n * fill->size));
        } else {
            place_blanks(0, 0);
            // A number's trailing spaces (a fraction's placeholders after a whole number)
            // keep their width, as a blank does: the digits end where they should.
            uint32_t last = uint32_t(job.text.size()) - 1;
            if (numeric && !style.wrap && !job.text.empty() && job.text.back() == ' ' &&
                (job.blanks.empty() || job.blanks.back().at < last))
                job.blanks.push_back(TextBlank{last, measure.text_width(" ", ts)});
        }
    }
    whole.end = uint32_t(job.text.size());
    job.sections.push_back(whole);
    return kind;
}

// ---- spill ----------------------------------------------------------------------------------

bool cell_text_may_spill(const Sheet& sheet, uint64_t row, uint64_t col, bool is_text, const ResolvedCellStyle& style) {
    if (!is_text || style.wrap || style.h_align > ALIGN_RIGHT) return false;
    if (row >= sheet.grid.size() || col >= sheet.grid[row].size()) return false;
    return sheet.rich_text.empty() || !sheet.rich_text.count(CellKey{uint32_t(row), uint32_t(col)});
}

// Columns a spill may cross on the left: the rest is off any screen's width.
static constexpr uint64_t SPILL_LEFT_COLUMNS = 256;

CellSpill cell_text_spill(const Sheet& sheet, uint64_t row, uint64_t col, float text_width, float cell_x0,
                          float cell_x1, uint64_t overflow_limit, uint8_t h_align) {
    CellSpill s;
    s.left_edge = cell_x0;
    s.right_edge = cell_x1;
    s.cover_begin = col;
    float avail = (cell_x1 - cell_x0) - 12;
    if (text_width <= avail) return s;
    auto filled = [&](uint64_t c) {
        return row < sheet.grid.size() && c < sheet.grid[row].size() && sheet.grid[row][c].kind != CellKind::Empty;
    };
    // Left-aligned text needs all of the excess on the right, right-aligned on the
    // left, centred half on either side.
    float excess = text_width - avail;
    float need_right = h_align == ALIGN_LEFT ? excess : h_align == ALIGN_CENTER ? excess / 2 : 0;
    float need_left = h_align == ALIGN_RIGHT ? excess : h_align == ALIGN_CENTER ? excess / 2 : 0;
    if (need_right > 0) {
        uint64_t c = col + 1;
        for (; c < overflow_limit; c++) {
            if (filled(c)) break;
            float w = grid_column_width(sheet, c);
            need_right -= w;
            s.right_edge += w;
            if (need_right <= 0) {
                c++;
                break;
            }
        }
        if (c > col + 1) s.cover_end = c;
    }
    uint64_t c = col;
    while (need_left > 0 && c > 0 && col - c < SPILL_LEFT_COLUMNS && !filled(c - 1)) {
        float w = grid_column_width(sheet, c - 1);
        need_left -= w;
        s.left_edge -= w;
        c--;
    }
    s.cover_begin = c;
    return s;
}
