// workbook.h: one open document with all its per-tab state.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/cell_budget.h"
#include "model/engine_cache.h"
#include "model/engine_options.h"
#include "model/frame_timing.h"
#include "model/perf_limits.h"
#include "model/sheet.h"
#include "model/state/ai_chat_state.h"
#include "model/state/bloomberg_windows_state.h"
#include "model/state/copy_buffer.h"
#include "model/state/grid_state.h"
#include "model/state/open_request.h"
#include "model/state/quick_open_state.h"
#include "model/state/ribbon_state.h"
#include "model/undo_entry.h"
#include "platform/repaint_request.h"

struct CellEdit {
    uint64_t row = 0, col = 0;
};

struct EmbeddedMacro {
    std::string name;
    std::string text;
};

// The open "Rename sheet" window: the sheet and the name as edited so far.
struct RenameSheetState {
    uint64_t index = 0;
    std::string name;
};

struct PythonRunState;    // a running Python macro (macros/py_macro.h)
// Held here, looked into only by the libraries that own them.
struct AstCache;          // parsed formulas (formula/calc/formula_cache.h)
struct ProgramCache;      // compiled formulas (formula/calc/formula_cache.h)
struct FormulaStoreCache; // each sheet's formula store (formula/calc/formula_store.h)
struct DependencyGraph;   // formula/graph/dependency_graph.h
struct WorkbookLinks;     // links between sheets and each sheet's graph (formula/graph/workbook_graph.h)
struct BloombergClient;   // the market-data worker's handle (bloomberg/bloomberg_client.h)
struct BackgroundOpen;    // a file being read on a thread of its own (files/load/background_open.h)

struct Workbook {
    std::vector<Sheet> sheets;
    uint64_t active_sheet = 0;
    uint64_t cell_limit = workbook_cell_limit();  // the grids' budget; lowered only by tests
    std::optional<Selection> selection;
    // The most recent selection, refreshed every frame while one exists and kept after it is cleared.
    std::optional<Selection> last_selection;
    // The part of grid_ui.selected_chart a click chose or a drag moves; also the grid's
    // pending interaction, whose none is CHART_PART_WHOLE.
    ChartPart selected_chart_part = CHART_PART_WHOLE;
    std::string category_range_text;  // the chart editor's category range field
    std::optional<CellEdit> open_edit;
    std::string edit_text;      // text of the open cell edit
    std::string edit_buffer;    // the in-cell editor's buffer
    std::vector<UndoEntry> undo_stack, redo_stack;
    uint32_t undo_group_counter = 0;
    // Raised by every edit, recorded or applied without history, and by undo and redo.
    uint64_t edit_counter = 0;
    // Its value when the file was last opened or saved: equal, nothing unsaved would be lost.
    uint64_t file_edit_counter = 0;
    uint64_t untitled_counter = 0;
    std::string title;
    std::optional<std::filesystem::path> path;
    std::optional<std::string> status_line;
    std::optional<std::string> error_notice;
    std::optional<EmbeddedMacro> embedded_macro;
    std::vector<DefinedName> defined_names;  // in file order
    // What the opened file held that a save does not write ("comments", "tables", ...).
    std::vector<std::string> unkept_contents;
    // Save over the opened file asked first because of them: the question's window is open.
    bool unkept_save_prompt = false;
    std::optional<std::filesystem::path> last_macro_path;
    EngineCache<AstCache> ast_cache;
    EngineCache<ProgramCache> program_cache;
    EngineCache<FormulaStoreCache> formula_store_cache;
    std::shared_ptr<DependencyGraph> dependency_graph;
    std::shared_ptr<WorkbookLinks> workbook_links;
    std::shared_ptr<TraceArrowState> trace_arrows;
    std::optional<CopyBuffer> copy_buffer;
    bool first_row_is_header = false;
    bool manual_calculation = false;
    bool recalculation_pending = false;
    uint32_t auto_calc_frames = 0;
    bool request_scroll_to_cursor = false;
    bool request_start_editor = false;
    // The grid's state between frames.
    float horizontal_scroll_offset = 0;
    uint64_t rows_per_page = 1;
    std::optional<PointModeState> point_mode;
    std::optional<uint64_t> editor_cursor_request;  // character index for the in-cell editor
    std::string formula_bar_text;
    bool formula_bar_dirty = false;  // the formula bar's text was edited
    bool hot_reload = false;
    // The last macro file's modification time as hot reload last saw it; it
    // belongs to the workbook, not to one path.
    std::optional<std::filesystem::file_time_type> macro_modified_time;
    PerfProfile perf_profile = PerfProfile::Balanced;
    EngineOptions engine;  // the evaluation's paths; the profile narrows them, tests set them
    RibbonTab ribbon_tab = RIBBON_TAB_HOME;
    bool ribbon_collapsed = false;      // only the tab strip is shown
    bool templates_tab_hidden = false;  // the View tab's switches hide these headers
    bool bloomberg_tab_hidden = false;
    CanvasStyle canvas_style;
    // What the window's visuals were last built from for this tab; none builds them again.
    std::optional<CanvasStyle> applied_canvas_style;
    bool ribbon_tab_env_read = false;  // QX_RIBBON_TAB is read on the tab's first frame only
    uint32_t template_style_preset = 0;
    std::vector<OpenRequest> pending_open_requests;
    std::vector<Rgba> saved_colours, recent_colours;
    AiChatState chat;
    std::shared_ptr<BloombergClient> bloomberg_client;
    FieldSearchState field_search;     // the "Find Fields" window
    FunctionBuilderState builder;      // the "Function Builder" window
    std::shared_ptr<PythonRunState> python_run;  // none while no Python macro runs
    // Present in the window's workbooks: a file opened into this one is read on a thread
    // (files/load/background_open.h), which asks for a frame through the handle when it is done.
    // Absent (command-line modes, tests): the file is read in the caller.
    std::optional<RepaintHandle> open_on_thread;
    std::shared_ptr<BackgroundOpen> background_open;  // none unless a file is being read so
    // GUI-only state, owned by the code that draws it.
    GridUiState grid_ui;
    std::vector<uint16_t> used_font_ids;       // fonts the sheets ask for
    std::vector<uint16_t> installed_font_ids;  // the other tabs' fonts, kept installed while this tab is active
    std::optional<uint64_t> last_zoomed_sheet;  // none: the frame applies the sheet's stored zoom again
    ColourTarget armed_colour_target = ColourTarget::Fill;
    std::optional<Rgba> armed_text_colour, armed_fill_colour;  // last picked or mixed per target
    bool classic_picker = false;      // the dropdowns show the classic picker
    bool high_contrast_only = false;  // the Excel-style dropdown's switch; changes no swatch
    std::optional<ColourTarget> colour_popup_target;  // shows the keyboard colour popup
    uint32_t colour_popup_cursor = 0;                  // its highlighted swatch, 0 to 69
    // The Alt+H key tips: 0 none, 1 after Alt+H, 2 after Alt+H A, 3 after Alt+H F.
    uint8_t key_tip_state = 0;
    FormatCellsDialog format_cells;
    std::optional<RenameSheetState> rename_sheet_state;
    std::optional<QuickOpenState> quick_open;  // shows the quick-open window
    // The welcome screen's pinned files and folders; none until it first loads them.
    std::optional<std::vector<std::filesystem::path>> pinned_files;
    bool formula_bar_editing = false;  // the formula bar's editor has focus
    // The Formulas tab's AutoComplete settings, published to the cell editor each frame.
    bool suggest_functions = true;
    bool click_cells_insert_refs = true;
    FrameTiming frame_timing;
};

Workbook new_workbook_record();
// Turns the workbook into a new empty one-sheet workbook "Book{n}".
void new_workbook(Workbook& wb);

// No selection, no open edit, empty edit and formula-bar texts, no pending grid
// interaction or point mode, no selected chart, the grid scrolled to the left.
void reset_selection_and_editing(Workbook& wb);
// Sheet `index` becomes the active one, with the selection and editing reset.
void activate_sheet(Workbook& wb, uint64_t index);


// File name without its last extension; "Workbook" when there is none.
std::string path_stem_or_workbook(const std::filesystem::path& path);
// File name with its extension ("Model.xlsm"); "Workbook" when there is none.
std::string path_file_name_or_workbook(const std::filesystem::path& path);

// RRGGBB or AARRGGBB (alpha ignored), trimmed; always opaque.
std::optional<Rgba> parse_hex_colour(std::string_view text);
