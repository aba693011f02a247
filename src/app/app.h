// app.h: the application object: the open workbooks, one per tab, and what the
// frame loop decides about them. Drawing lives in app/gui/; everything here is
// plain logic, tested without a window.
//
// Index:
//   App                      inbox, workbooks in tab order, active tab, profile
//   startup_perf_profile, open_startup_tabs, start_instance_inbox
//                            create_app's steps 5 to 8
//   workbook_tab_label, workbook_tab_name
//   same_path_components     path equality for "already open"
//   open_in_tab, new_workbook_tab, activate_tab, new_tab_record (open_path: app/open_path.h)
//   take_inbox_paths         frame step 1
//   collect_applied_font_ids frame step 4
//   spread_perf_profile      frame step 6
//   carry_out_open_requests  frame step 7
//   close_tab                frame step 8
//   drop_ended_opens         frame step 9
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/perf_profile.h"
#include "app/startup.h"
#include "files/load/open_file.h"
#include "model/workbook.h"
#include "platform/channel.h"
#include "platform/repaint_request.h"

using PathInbox = ChannelReceiver<std::string>;

struct App {
    std::optional<PathInbox> inbox;  // present only when the single-instance listener was bound
    std::vector<std::unique_ptr<Workbook>> workbooks;  // one per tab, in tab order
    uint64_t active_tab = 0;
    PerfProfile perf_profile = PerfProfile::Balanced;  // last seen in the active tab

    // How a path becomes a workbook's content; tests put a fake here.
    void (*load_file)(Workbook&, const std::filesystem::path&) = open_file;
    // Present in the window (create_app): every tab's files are read on a thread instead
    // (Workbook::open_on_thread), and the tab shows the load's progress meanwhile.
    std::optional<RepaintHandle> open_on_thread;
    // A file read started before the App (StartupOptions::first_file_read), until a tab
    // takes it over.
    std::shared_ptr<BackgroundOpen> first_file_read;
    // The loads of closed tabs, asked to stop; each is dropped once its thread has ended.
    std::vector<std::shared_ptr<BackgroundOpen>> stopping_opens;
    std::vector<std::string> tab_labels;  // rebuilt in place every frame with two or more tabs
};

// Step 6's choice: Min memory with --pi, else detection.
PerfProfile startup_perf_profile(const StartupOptions& opts);
// Step 7: the file arguments in order, else a new workbook with --new, else one
// sheet-less workbook (the welcome screen).
void open_startup_tabs(App& app, const std::vector<std::string>& file_args, bool open_new_workbook);
// Step 8: with a listener, the inbox channel and the listener thread.
void start_instance_inbox(App& app, std::optional<InstanceListener> listener, RepaintHandle repaint);

// The tab's label: the file stem with a path, else the title, else "Untitled".
std::string workbook_tab_label(const Workbook& wb);
// The same label written into `out`, reusing its storage (the frame builds the
// labels every frame with two or more tabs).
void workbook_tab_label_into(const Workbook& wb, std::string& out);
// The name new_workbook_tab avoids: the file name with its extension, else as the label.
std::string workbook_tab_name(const Workbook& wb);

// Equal component by component; doubled separators and "." components do not count.
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

// Activates the tab already showing the path (or loading it), else opens it in a new
// active tab, on a thread when the App has open_on_thread; a failure stays in that tab's
// error notice.
void open_in_tab(App& app, const std::string& path);
// A new tab's record: the App's profile and its way of opening files.
std::unique_ptr<Workbook> new_tab_record(const App& app);
// Adds and activates a new one-sheet workbook "Book{n}" (first free n of 1..999, else "Book").
void new_workbook_tab(App& app);
// Makes tab `index` active: the one left releases its caches, the new one's zoom
// and canvas look are applied again.
void activate_tab(App& app, uint64_t index);

// Every path waiting in the inbox opened with open_in_tab; true when any came.
bool take_inbox_paths(App& app);
// The active workbook's applied font ids: the other tabs' used ids, each once.
void collect_applied_font_ids(App& app);
// The active workbook's profile copied everywhere; on a change, every tab's
// history trimmed to it and the background tabs' caches released.
void spread_perf_profile(App& app);
// The active workbook's pending requests, in order.
void carry_out_open_requests(App& app);
// Drops the tab at once (no question, no save) and keeps the active index on
// the same workbook where it can. A load still running for it is asked to stop and
// left in stopping_opens rather than waited for.
void close_tab(App& app, uint64_t index);
// Frame step 9: drops the stopped loads whose threads have ended.
void drop_ended_opens(App& app);
