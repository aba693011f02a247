// engine_options.h: how one workbook's formulas are evaluated and its graphs built.
//
// Index:
//   EngineOptions
//
// The record sits on the Workbook. Its defaults are the fast paths, as the performance
// profile then narrows them (a memory-saving profile keeps evaluation on one thread);
// tests set fields on the workbook they build to compare a path with its reference.
#pragma once
#include <cstddef>
#include <cstdint>

struct EngineOptions {
    unsigned eval_threads = 0;      // evaluation workers; 0: the processors, at most eight
    uint32_t depth_limit = 0;       // evaluation depth; 0: the engine's limit, never above the stack's
    bool formula_slots = true;      // large batches find formula cells by position, not by map probes
    bool shapes = true;             // one tree per relative form; off parses every text alone
    bool programs = true;           // arithmetic runs as stack-machine programs; off walks every tree
};
