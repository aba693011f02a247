// build_trace.h: how a model builds its revenue, cash flow and earnings: the best KPI row
// of each anchor, the period to show, and the driver tree of that cell.
//
// Index:
//   BuildAnchor, BUILD_ANCHORS        revenue, cashflow, earnings with their label phrases
//                                     and the labels that never start them
//   AnchorClass, ANCHOR_CLASSES       phrases and whole words that put a label in a class
//   classify_anchor_label             label (and section) -> "revenue" | "cashflow" | "earnings"
//   PeriodTarget, parse_period_target "Q2 27", "FY27", "2027-06-30", "+3q", "+1y"
//   period_target_distance            days from a record to a target, with penalties
//   trace_builds                      the three sections of the report
//
// Period targets: "+" count unit, the count a signed 64-bit decimal (one sign), the unit q
// or y in any case, counted from today's quarter or year (UTC); any other text is a period
// header (period_header.h), whose "year" and "quarter" kinds keep their granularity.
// Distances add 366 days for another granularity than the target's and 50 for a record
// without a formula; an unreadable record date is as far as can be. Nothing here fails:
// a text that is no target gives none, a workbook without anchors three empty sections.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/kpi.h"

// A label holding one of the anchor's exclusions (a growth, margin or share row beside the
// revenue row, the tax line beside the profit row) never starts that anchor's trace.
struct BuildAnchor {
    std::string_view key;
    std::vector<std::string_view> phrases;   // priority order
    std::vector<std::string_view> excludes;  // substrings of the lower-cased label
};
extern const std::vector<BuildAnchor> BUILD_ANCHORS;

struct AnchorClass {
    std::string_view key;
    std::vector<std::string_view> phrases;  // substrings
    std::vector<std::string_view> words;    // whole words of ASCII letters and digits
};
extern const std::vector<AnchorClass> ANCHOR_CLASSES;

std::optional<std::string_view> classify_anchor_label(std::string_view label, const std::optional<std::string>& section);

struct PeriodTarget {
    double date = 0;                              // serial of the period's last day
    std::optional<std::string_view> granularity;  // "quarter" or "year"
};
std::optional<PeriodTarget> parse_period_target(std::string_view text);

uint64_t period_target_distance(double target_date, std::optional<std::string_view> target_granularity,
                                const KpiRecord& record);

inline constexpr uint64_t BUILD_TRACE_NODES = 120;
std::string trace_builds(const std::vector<Sheet>& sheets, uint64_t max_depth, const std::optional<PeriodTarget>& target);
