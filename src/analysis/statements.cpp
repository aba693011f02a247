// statements.cpp: statement extraction (see statements.h).
//
// Index:
//   the taxonomy tables and sheet hints
//   group_kpi_series
//   candidates: SeriesFacts, phrase_rank, better
//   line building: build_line
//   match_statement_table, extract_statements
#include "analysis/statements.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "analysis/kpi_export.h"
#include "analysis/text_match.h"

// ---------------------------------------------------------------------------
// the tables

const std::vector<StatementItemDef> INCOME_ITEMS = {
    {"revenue", {"total operating revenue", "total revenues", "total revenue", "turnover", "total income", "revenue"}, {"per ", "%", "margin", "growth", "yield", "asm", "ask", "deferred", "cost"}},
    {"operating_expenses", {"total operating expenses", "total operating costs", "operating expenses", "total costs", "total expenses"}, {"per ", "%", "non-operating"}},
    {"ebitda", {"ebitdar", "ebitda"}, {"margin", "%", "ev", "x", "/", "per "}},
    {"operating_income", {"operating income", "operating profit", "ebit"}, {"margin", "%", "ebitda", "non-", "before", "/"}},
    {"interest_expense", {"interest expense", "net finance costs", "finance costs", "financial expenses", "net financial results"}, {"income", "coverage"}},
    {"pretax_income", {"income before income taxes", "profit before tax", "pre-tax income", "pretax income", "earnings before tax", "pbt"}, {"margin", "%"}},
    {"tax", {"income tax provision", "income tax expense", "tax expense", "income taxes", "taxation", "income tax"}, {"rate", "%", "deferred", "before", "after", "receivable", "payable"}},
    {"minority_interest", {"minority interest", "non-controlling interest"}, {"%"}},
    {"net_income", {"net income", "net profit", "net earnings", "profit after tax", "profit attributable", "profit for the year", "npat", "net result"}, {"margin", "%", "per share", "adjusted", "underlying", "before"}},
    {"eps_diluted", {"diluted eps", "eps diluted", "diluted earnings per share"}, {"growth", "%"}},
    {"eps_basic", {"basic eps", "eps basic", "basic earnings per share", "earnings per share", "eps"}, {"diluted", "growth", "%"}},
    {"dividends_per_share", {"dividends per share", "dividend per share", "dps"}, {"growth", "%", "payout"}},
};
// The position of an include phrase is its rank, so the most specific wording stands first.
// Phrases are compared with the match_text of a label and must be written in that form. The order
// of the items is the order of the lines in the result.
const std::vector<StatementItemDef> BALANCE_ITEMS = {
    {"cash_and_equivalents", {"cash and cash equivalents", "cash & cash equivalents", "cash and equivalents", "cash & equivalents", "cash"}, {"flow", "change", "free", "from", "used", "per ", "restricted", "net"}},
    {"short_term_investments", {"short-term investments", "short term investments", "marketable securities"}, {}},
    {"receivables", {"accounts receivable", "trade receivables", "receivables", "debtors"}, {"days", "other", "decrease", "increase", "change", "average", "avg"}},
    {"inventory", {"inventories", "inventory", "spare parts, and supplies"}, {"days"}},
    {"total_current_assets", {"total current assets"}, {"non"}},
    {"ppe_net", {"property and equipment, net", "property, plant", "property and equipment", "flight equipment", "fixed assets"}, {"right of use", "right-of-use", "depreciation"}},
    {"right_of_use_assets", {"right of use assets", "right-of-use assets", "operating lease right"}, {}},
    {"goodwill_and_intangibles", {"goodwill", "intangible"}, {"impairment", "amortization", "amortisation"}},
    {"total_assets", {"total assets"}, {"return", "/", "current", "%"}},
    {"payables", {"accounts payable", "trade payables", "payables", "creditors"}, {"days", "other"}},
    {"deferred_revenue", {"air traffic liability", "revenue received in advance", "deferred revenue", "contract liabilities"}, {"frequent flyer"}},
    {"total_current_liabilities", {"total current liabilities"}, {"non"}},
    {"short_term_debt", {"current maturities of long-term debt", "short-term debt", "short term borrowings", "current portion of debt"}, {}},
    {"long_term_debt", {"long-term debt", "long term debt", "long-term borrowings", "borrowings", "debt"},
     {"current maturities of", "short", "payments", "proceeds", "repayment", "issuance", "net debt", "/", "%", "ebitda", "ratio", "interest", "change"}},
    {"lease_liabilities", {"operating lease liabilities", "lease liabilities", "finance lease"}, {"current"}},
    {"total_liabilities", {"total liabilities"}, {"equity", "and", "current", "%"}},
    {"total_equity", {"total stockholders' equity", "total shareholders' equity", "total stockholders equity", "total shareholders equity", "total equity", "shareholders' funds", "net assets"}, {"liabilities", "return", "per share", "%", "tangible"}},
    {"net_debt", {"net debt"}, {"/", "ebitda", "to ", "%"}},
};

// Hints are searched for inside the sheet name and section and merely favour a series; one without
// a hint can still win. "financ" stands in both lists, so such a sheet is hinted for both
// statements.
const std::vector<std::string_view> INCOME_SHEET_HINTS = {"income", "p&l", "pnl", "profit", "statement", "financ"};
const std::vector<std::string_view> BALANCE_SHEET_HINTS = {"balance", "bs", "financial position", "financ"};

// Include phrases shorter than this many bytes, of letters and digits only, match whole words.
constexpr size_t WORD_PHRASE_BYTES = 7;

// ---------------------------------------------------------------------------
// series

std::vector<KpiSeries> group_kpi_series(const std::vector<KpiRecord>& records) {
    std::vector<KpiSeries> out;
    // Maps a key to a position in `out`, which keeps the series in the order of their first
    // records whatever the order of the hash map.
    std::unordered_map<std::string, size_t> index;
    for (const KpiRecord& r : records) {
        std::string key;
        key.reserve(r.sheet.size() + r.label_cell.size() + r.kpi.size() + 2);
        // The zero bytes keep the parts apart; without them "ab" + "c" and "a" + "bc" would fall
        // into one series.
        key.append(r.sheet).push_back('\0');
        key.append(r.label_cell).push_back('\0');
        key.append(r.kpi);
        // out.size() is read before the new series is appended, so it is the index that series
        // will get. For a key already present it is ignored and the stored index is used.
        auto [it, added] = index.emplace(std::move(key), out.size());
        if (added) out.emplace_back();
        // A series holds pointers into `records`, so that vector must outlive the series and must
        // not be changed meanwhile. Each series gets its first record here as soon as it is
        // created; series_facts and build_line rely on that when they call front().
        out[it->second].records.push_back(&r);
    }
    return out;
}

// ---------------------------------------------------------------------------
// candidates

namespace {

// What the ranking reads of a series, computed once for every item.
struct SeriesFacts {
    std::string label;    // match_text of the first record's label
    std::string hint;     // match_text of "sheet section"
    bool non_zero = false;
    uint64_t coverage = 0;
    int64_t confidence = 0;  // whole thousandths
};

SeriesFacts series_facts(const KpiSeries& s) {
    // The records of a series share sheet, label cell and KPI text. Section and confidence may
    // differ between them, and those of the first record stand for the whole series.
    const KpiRecord& first = *s.records.front();
    SeriesFacts f;
    f.label = match_text(first.kpi);
    f.hint = match_text(first.sheet + " " + first.section.value_or(""));
    uint64_t years = 0;
    for (const KpiRecord* r : s.records) {
        f.non_zero |= r->value != 0;  // NaN counts as non-zero
        years += r->granularity == GRANULARITY_YEAR;
    }
    // Records of other granularities count for a quarter each: 20 quarterly records give 5, as
    // much as five yearly ones. The division drops the remainder, so three quarters alone give 0.
    f.coverage = std::max<uint64_t>(years, s.records.size() / 4);
    double c = first.confidence * 1000;
    // Converting NaN, an infinity or a value too large for int64_t is undefined, so these become
    // 0. The cast cuts off the fraction, so confidences that agree in whole thousandths tie.
    f.confidence = std::isfinite(c) && std::fabs(c) < 9e18 ? (int64_t)c : 0;
    return f;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Position of the first include phrase that matches, none when the label is excluded or none matches.
std::optional<size_t> phrase_rank(const StatementItemDef& item, std::string_view label) {
    // Excludes go first and outweigh any include: "EBITDA margin" is no "ebitda" line. They also
    // match inside words, so a short one such as "x" bars every label that holds that letter.
    for (std::string_view ex : item.exclude)
        if (contains(label, ex)) return std::nullopt;
    for (size_t k = 0; k < item.include.size(); ++k) {
        std::string_view p = item.include[k];
        // "ebit" is short and must stand as a word of its own, or it would match within "ebitda".
        // "revenue" has seven bytes and is searched for anywhere, so it also finds "revenues".
        if (is_word_phrase(p, WORD_PHRASE_BYTES) ? has_ascii_word(label, p) : contains(label, p)) return k;
    }
    return std::nullopt;
}

// `facts` points into the vector of match_statement_table, so a candidate must not outlive that
// call.
struct Candidate {
    size_t series;
    size_t rank;
    bool hint;
    const SeriesFacts* facts;
};

// Whether a beats b on the first key that differs.
bool better(const Candidate& a, const Candidate& b) {
    // The wording of the label counts more than the sheet it is on: "total revenue" (rank 2) on a
    // sheet without a hint beats "revenue" (rank 5) on an income sheet.
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.hint != b.hint) return a.hint;
    if (a.facts->non_zero != b.facts->non_zero) return a.facts->non_zero;
    if (a.facts->coverage != b.facts->coverage) return a.facts->coverage > b.facts->coverage;
    // Full equality gives false, so in match_statement_table the series met first keeps its place.
    return a.facts->confidence > b.facts->confidence;
}

// ---------------------------------------------------------------------------
// line building

StatementLine build_line(const KpiSeries& s, std::string_view key) {
    std::vector<const KpiRecord*> used;
    for (const KpiRecord* r : s.records)
        if (r->granularity == GRANULARITY_YEAR) used.push_back(r);
    // Fewer than three yearly records are too few for a line, so all records are used, the yearly
    // ones included: two years and eight quarters give ten records before dates are merged.
    if (used.size() < 3) used = s.records;
    // One record per date: the higher confidence, the earlier on a tie.
    std::vector<const KpiRecord*> by_date;
    for (const KpiRecord* r : used) {
        // Different periods can end on the same day: "Q4 24", "2H24" and "2024" all fall on
        // 2024-12-31. When all granularities are mixed, just one of them stays, so the line has
        // one value per date.
        auto it = std::find_if(by_date.begin(), by_date.end(), [&](const KpiRecord* e) { return e->date == r->date; });
        if (it == by_date.end()) by_date.push_back(r);
        else if (r->confidence > (*it)->confidence) *it = r;
    }
    // Records arrive in the order they were detected, which need not be that of time; the line is
    // put in ascending date order.
    std::stable_sort(by_date.begin(), by_date.end(), [](const KpiRecord* a, const KpiRecord* b) { return a->date < b->date; });
    const KpiRecord& first = *s.records.front();
    StatementLine line;
    // The label shown is the text as recorded, not the match_text form used for matching.
    line.label = first.kpi;
    line.sheet = first.sheet;
    line.label_cell = first.label_cell;
    line.key = key;
    for (const KpiRecord* r : by_date) line.series.push_back({r->period, r->date, r->value, r->period_type});
    return line;
}

}  // namespace

StatementMatch match_statement_table(const std::vector<KpiSeries>& series, const std::vector<StatementItemDef>& table,
                                     bool balance_hints) {
    // The flag selects the hints alone and is not checked against `table`, so the caller must pass
    // the two that belong together.
    const std::vector<std::string_view>& hints = balance_hints ? BALANCE_SHEET_HINTS : INCOME_SHEET_HINTS;
    std::vector<SeriesFacts> facts;
    std::vector<bool> hinted;
    facts.reserve(series.size());
    // All facts are computed before the first item is matched. They do not depend on the item, and
    // the candidates below take addresses of elements, which the vector must not move any more.
    for (const KpiSeries& s : series) {
        facts.push_back(series_facts(s));
        bool h = false;
        for (std::string_view hint : hints) h |= contains(facts.back().hint, hint);
        hinted.push_back(h);
    }
    StatementMatch out;
    for (const StatementItemDef& item : table) {
        std::optional<Candidate> best;
        // Every series is tried for every item and none is marked as used, so one series can fill
        // several lines.
        for (size_t k = 0; k < series.size(); ++k) {
            std::optional<size_t> rank = phrase_rank(item, facts[k].label);
            if (!rank) continue;
            Candidate c{k, *rank, hinted[k], &facts[k]};
            // The first match is taken as it is; a later one must be strictly better to replace
            // it.
            if (!best || better(c, *best)) best = c;
        }
        // Each item of the table ends up either as a line or as a missing key, both in table
        // order.
        if (best) out.lines.push_back(build_line(series[best->series], item.key));
        else out.missing.push_back(item.key);
    }
    return out;
}

FinancialStatements extract_statements(const std::vector<Sheet>& sheets) {
    // `records` must stay unchanged until both matches are done, because the series point into it.
    // Just the visible sheets are read, so an item found on a hidden sheet alone is reported as
    // missing.
    std::vector<KpiRecord> records = detect_workbook_kpis(sheets);
    std::vector<KpiSeries> series = group_kpi_series(records);
    // Both tables are matched against the same series, whatever sheet these come from, so a
    // workbook with everything on one sheet still gives both statements.
    StatementMatch income = match_statement_table(series, INCOME_ITEMS, false);
    StatementMatch balance = match_statement_table(series, BALANCE_ITEMS, true);
    FinancialStatements fs;
    fs.income_statement = std::move(income.lines);
    fs.missing_income_statement = std::move(income.missing);
    fs.balance_sheet = std::move(balance.lines);
    fs.missing_balance_sheet = std::move(balance.missing);
    return fs;
}
