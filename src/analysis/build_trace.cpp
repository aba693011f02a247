// build_trace.cpp: build traces and period targets (see build_trace.h).
//
// Index:
//   tables: BUILD_ANCHORS, ANCHOR_CLASSES
//   classify_anchor_label
//   parse_period_target (checked arithmetic), period_target_distance
//   trace_builds: choose_anchor_record, nearest_in_row
#include "analysis/build_trace.h"

#include <cfloat>
#include <cmath>

#include "analysis/driver_tree.h"
#include "analysis/kpi_export.h"
#include "analysis/text_match.h"
#include "formula/functions/fn_date.h"
#include "formula/parse/tokens.h"
#include "model/format/date_serial.h"

// Finds the revenue, cash flow and earnings figures in a workbook and writes a text trace of how
// each one is built. Detected KPI records are first sorted into classes by label and section, then
// one record per anchor is chosen by phrase, formula, date, period length and confidence. A period
// target, parsed separately from text such as "+2q" or a period header, narrows the candidates and
// then moves the choice to the nearest period of the same line item. The anchor keys tie the two
// tables together, so a key must be spelled the same in both.
const std::vector<BuildAnchor> BUILD_ANCHORS = {
    {"revenue",
     {"total operating revenue", "total revenues", "total revenue", "total income", "revenue"},
     {"%", "growth", "margin", "per ", "yoy", "q/q", "y/y", "cost", "deferred"}},
    {"cashflow",
     {"free cash flow", "net cash provided by operating", "cash flow from operations", "operating cash flow",
      "net cash from operating"},
     {"%", "growth", "margin", "per share", "yield", "conversion"}},
    {"earnings",
     {"net income", "net earnings", "net profit", "profit after tax", "npat", "net result", "profit for the year",
      "profit for the period", "profit attributable"},
     {"%", "growth", "margin", "per share", "income tax", "tax expense", "taxation", "tax rate"}},
};

// Order matters: classes are tried from the top and the first hit wins, so a label with both
// "yield" and "dividend" is revenue. Phrases match anywhere in the text, while the short words
// must stand alone, or "pat" would match inside "patent".
const std::vector<AnchorClass> ANCHOR_CLASSES = {
    {"revenue",
     {"revenue", "rasm", "prasm", "rask", "yield", "load factor", "passenger", "traffic", "capacity", "fare", "ancillary"},
     {"asm", "ask", "rpk", "rpm", "rtk", "atk", "cargo"}},
    {"cashflow",
     {"cash flow", "free cash", "operating cash", "investing activities", "financing activities",
      "capital expenditure", "working capital", "dividend", "repurchase", "buyback"},
     {"capex", "fcf"}},
    {"earnings",
     {"net income", "net earnings", "net profit", "net result", "earnings per share", "operating income",
      "operating profit", "pre-tax", "pretax", "profit before tax", "profit after tax", "income tax",
      "profit for the year", "profit for the period", "profit attributable"},
     {"eps", "ebit", "ebitda", "npat", "pat", "pbt"}},
};

static bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::optional<std::string_view> classify_anchor_label(std::string_view label, const std::optional<std::string>& section) {
    std::string text = match_text(label);
    // The section heading is searched together with the label, so a plain label can get its class
    // from the heading above it.
    if (section) text += " " + match_text(*section);
    for (const AnchorClass& c : ANCHOR_CLASSES) {
        for (std::string_view p : c.phrases)
            if (contains(text, p)) return c.key;
        for (std::string_view w : c.words)
            if (has_ascii_word(text, w)) return c.key;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// period targets

static std::optional<int64_t> parse_signed_count(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Empty text and a sign with no digits are both refused.
    if (s.empty()) return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(v, 10, &v)) return std::nullopt;
        // Negative numbers are built downwards, so the lowest int64_t can be reached without
        // overflow: "-12" goes 0, -1, -10, -12.
        if (negative ? __builtin_sub_overflow(v, c - '0', &v) : __builtin_add_overflow(v, c - '0', &v)) return std::nullopt;
    }
    return v;
}

// C++ division rounds towards zero, and this rounds down. For -1 and 4 the quotient is 0 with
// remainder -1; the signs differ, so the result is -1. The divisor must not be 0.
static int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::optional<PeriodTarget> parse_period_target(std::string_view raw) {
    std::string_view text = trim_unicode_space(raw);
    if (!text.empty() && text[0] == '+') {
        // The shortest relative target is a plus, one digit and a unit, as in "+1q". The count may
        // have its own sign, so "+-1q" means one quarter back.
        if (text.size() < 3) return std::nullopt;
        char unit = text.back();
        std::optional<int64_t> count = parse_signed_count(text.substr(1, text.size() - 2));
        if (!count) return std::nullopt;
        double today = today_serial();
        // Written as a negated comparison so that a NaN is refused as well. The upper bound is
        // checked before the cast to an integer.
        if (!(today > 0) || today >= k_max_serial_day) return std::nullopt;
        CivilDate now = serial_civil_date((int64_t)std::floor(today));
        if (unit == 'q' || unit == 'Q') {
            // Quarters are counted in one running number, so year ends need no special case. From
            // August 2024, "+2q" is 2024 * 4 + 2 + 2 = 8100, which gives year 2025 and q = 0, its
            // first quarter.
            int64_t quarter_number;
            if (__builtin_mul_overflow(now.year, (int64_t)4, &quarter_number) ||
                __builtin_add_overflow(quarter_number, (int64_t)((now.month - 1) / 3), &quarter_number) ||
                __builtin_add_overflow(quarter_number, *count, &quarter_number))
                return std::nullopt;
            // Rounding down keeps q between 0 and 3 even for a negative quarter number, so it is a
            // valid index into QUARTER_ENDS.
            int64_t year = floor_div(quarter_number, 4), q = quarter_number - year * 4;
            if (year < 1 || year > 9999) return std::nullopt;
            MonthDay end = QUARTER_ENDS[q];
            std::optional<double> d = is_valid_date((int32_t)year, end.month, end.day);
            if (!d) return std::nullopt;
            return PeriodTarget{*d, GRANULARITY_QUARTER};
        }
        if (unit == 'y' || unit == 'Y') {
            int64_t year;
            // The sum is checked for overflow before the range test reads year. The range also
            // makes the narrowing to int32_t lossless.
            if (__builtin_add_overflow(now.year, *count, &year) || year < 1 || year > 9999) return std::nullopt;
            return PeriodTarget{*is_valid_date((int32_t)year, 12, 31), GRANULARITY_YEAR};
        }
        return std::nullopt;
    }
    std::optional<PeriodHeader> h = parse_period_header(text);
    if (!h) return std::nullopt;
    // Only year and quarter are carried over. For other headers the granularity stays empty, so
    // trace_builds does not filter by it and the distance has no penalty for it.
    PeriodTarget t{h->date, std::nullopt};
    if (h->granularity == GRANULARITY_YEAR) t.granularity = GRANULARITY_YEAR;
    else if (h->granularity == GRANULARITY_QUARTER) t.granularity = GRANULARITY_QUARTER;
    return t;
}

// The record's YYYY-MM-DD as the ISO form of the header grammar reads it.
static std::optional<double> record_date_serial(std::string_view d) {
    // The shape is tested first because the header grammar accepts other forms too, and a record's
    // date must be a full day.
    if (d.size() != 10 || d[4] != '-' || d[7] != '-') return std::nullopt;
    std::optional<PeriodHeader> h = parse_period_header(d);
    if (!h || h->granularity != GRANULARITY_DAY) return std::nullopt;
    return h->date;
}

uint64_t period_target_distance(double target_date, std::optional<std::string_view> granularity, const KpiRecord& r) {
    // An unreadable date counts as immensely far away, so the record is chosen only when nothing
    // better exists.
    double date = record_date_serial(r.date).value_or(DBL_MAX / 2);
    double d = std::fabs(date - target_date);
    // The penalties are in days. A record on the exact date with the wrong granularity and no
    // formula scores 366 + 50 = 416, so it loses to one with a formula and the right granularity
    // 90 days away.
    if (granularity && r.granularity != *granularity) d += 366;
    if (!r.formula) d += 50;
    if (std::isnan(d)) return 0;
    // The limit is 2 to the power 64. Converting a double that large to uint64_t is undefined, so
    // it is capped first.
    if (d >= 18446744073709551616.0) return UINT64_MAX;
    return (uint64_t)d;
}

// ---------------------------------------------------------------------------
// the report

static int64_t thousandths(double c) {
    // Confidences are compared in whole thousandths, so 0.9504 and 0.9501 both become 950 and tie.
    // Values that are not finite or too large for the cast count as 0.
    double t = c * 1000;
    return std::isfinite(t) && std::fabs(t) < 9e18 ? (int64_t)t : 0;
}

// On one date a year's total outranks the quarter, month or day that ends with it: the
// trace starts from the period an analyst reads the build for.
static int period_span(std::string_view granularity) {
    if (granularity == GRANULARITY_YEAR || granularity == GRANULARITY_FISCAL_YEAR) return 4;
    if (granularity == GRANULARITY_HALF) return 3;
    if (granularity == GRANULARITY_QUARTER) return 2;
    if (granularity == GRANULARITY_MONTH) return 1;
    return 0;
}

// Picks in two passes: first among labels holding one of the anchor's phrases, then, if there are
// none, among records with a formula. Labels with an excluded phrase are out in both, and null
// means nothing was left.
static const KpiRecord* choose_anchor_record(const BuildAnchor& anchor, const std::vector<const KpiRecord*>& candidates) {
    const KpiRecord* best = nullptr;
    size_t best_rank = 0;
    auto excluded = [&](const std::string& label) {
        for (std::string_view x : anchor.excludes)
            if (contains(label, x)) return true;
        return false;
    };
    for (const KpiRecord* r : candidates) {
        std::string label = match_text(r->kpi);
        if (excluded(label)) continue;
        // The rank is the position of the first phrase the label contains, and lower is better.
        // The phrase lists therefore run from specific to general: "total revenues" ranks 1, a
        // bare "revenue" 4.
        size_t rank = 0;
        while (rank < anchor.phrases.size() && !contains(label, anchor.phrases[rank])) ++rank;
        if (rank == anchor.phrases.size()) continue;
        bool wins = !best;
        if (best) {
            // Each test decides only when the ones before it tie: rank, having a formula, later
            // date, longer period, confidence. On a full tie the earlier record stays.
            if (rank != best_rank) wins = rank < best_rank;
            else if (r->formula.has_value() != best->formula.has_value()) wins = r->formula.has_value();
            else if (r->date != best->date) wins = r->date > best->date;
            else if (period_span(r->granularity) != period_span(best->granularity))
                wins = period_span(r->granularity) > period_span(best->granularity);
            else wins = thousandths(r->confidence) > thousandths(best->confidence);
        }
        if (wins) best = r, best_rank = rank;
    }
    if (best) return best;
    // Here a full tie goes to the later record, since equal confidence also replaces the best so
    // far.
    for (const KpiRecord* r : candidates) {
        if (!r->formula || excluded(match_text(r->kpi))) continue;
        if (!best || r->date > best->date ||
            (r->date == best->date && period_span(r->granularity) > period_span(best->granularity)) ||
            (r->date == best->date && period_span(r->granularity) == period_span(best->granularity) &&
             !(r->confidence < best->confidence)))
            best = r;
    }
    return best;
}

std::string trace_builds(const std::vector<Sheet>& sheets, uint64_t max_depth, const std::optional<PeriodTarget>& target) {
    std::vector<KpiRecord> records = detect_workbook_kpis(sheets);
    std::vector<std::optional<std::string_view>> classes;
    classes.reserve(records.size());
    // classes runs parallel to records by index. Labels are classified once here because the loop
    // below goes through them again for each anchor.
    for (const KpiRecord& r : records) classes.push_back(classify_anchor_label(r.kpi, r.section));
    std::string out;
    for (const BuildAnchor& anchor : BUILD_ANCHORS) {
        std::vector<const KpiRecord*> candidates;
        // The candidates are pointers into records, so that vector must not change while they are
        // in use.
        for (size_t k = 0; k < records.size(); ++k)
            if (classes[k] == anchor.key) candidates.push_back(&records[k]);
        if (target && target->granularity) {
            std::vector<const KpiRecord*> same;
            for (const KpiRecord* r : candidates)
                if (r->granularity == *target->granularity) same.push_back(r);
            // If no candidate has the wanted granularity, all of them stay in play, and the
            // distance below weighs the mismatch instead.
            if (!same.empty()) candidates = std::move(same);
        }
        const KpiRecord* chosen = choose_anchor_record(anchor, candidates);
        if (chosen && target) {
            const KpiRecord* nearest = nullptr;
            uint64_t best = 0;
            for (const KpiRecord& r : records) {
                // Only other periods of the same line item are considered, taken from all records
                // and not just the filtered candidates. The chosen record itself passes this test,
                // so nearest is set by the end of the loop.
                if (r.sheet != chosen->sheet || r.kpi != chosen->kpi || r.label_cell != chosen->label_cell) continue;
                uint64_t d = period_target_distance(target->date, target->granularity, r);
                if (!nearest || d < best) nearest = &r, best = d;
            }
            chosen = nearest;
        }
        if (!chosen) {
            // An anchor without a record still gets its heading, so the report has one section for
            // each anchor. The bytes \xc2\xb7 are a middle dot in UTF-8.
            out += "== " + std::string(anchor.key) + " \xc2\xb7 (no traceable anchor found) ==\n\n";
            continue;
        }
        out += "== " + std::string(anchor.key) + " \xc2\xb7 " + chosen->kpi + " \xc2\xb7 " + chosen->sheet + "!" +
               chosen->cell + " \xc2\xb7 " + chosen->period + " (" + chosen->date + ") ==\n";
        out += trace_cell(sheets, chosen->sheet, chosen->cell, max_depth, BUILD_TRACE_NODES).text;
        out += "\n";
    }
    return out;
}
