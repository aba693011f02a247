// fonts.h: installing the program's fonts into the GUI context, and the fonts
// the grid draws cell text with.
//
// Each family of the definitions becomes one ImGui font that merges its chain's
// faces in order (1.86 keeps the first face's glyph); families with equal chains
// share a font. All are baked at the body text size and drawn at any size.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

struct GuiHost;
struct ImFont;

// Builds the font definitions for the ids (with the defaults and the symbol
// fallback) and installs them; runs between frames, where the atlas may change.
void register_fonts(GuiHost& host, const std::vector<uint16_t>& font_ids);

// The first registration (no font ids) built on a thread while the window is being made:
// its atlas at `body_points` at zoom 1. The thread touches no GUI context, but ImGui counts
// its allocations into the current one: it is joined (fonts_ahead_join) before the first
// context is created. None when no thread could be started. `first_screen`, for a start
// without a file: only the interface fonts over the ranges the first screen draws, a
// fraction of the glyphs, so that the window's first frame need not wait for the rest.
struct FontsAhead;
std::shared_ptr<FontsAhead> start_fonts_ahead(float body_points, bool first_screen = false);
void fonts_ahead_join(FontsAhead& ahead);
// register_fonts(host, {}) from the atlas built ahead, which replaces the context's own
// (unused) atlas; false, changing nothing, when it was built for another size or zoom.
// An atlas built for the first screen is followed by a registration of every range when a
// text first needs it (register_every_range_when_needed); the same fonts at the same size,
// the interface looks the same before and after.
bool install_fonts_ahead(GuiHost& host, FontsAhead& ahead);
// At the end of a frame, before it is rendered: while the first screen's fonts are
// installed, a text drawn with their stand-in for a missing glyph, or cells drawn with the
// table fonts, queue the fonts of every range for between this frame and the next, and a
// repaint. Otherwise nothing: the first screen stays answering, never waiting for a build.
void register_every_range_when_needed(GuiHost& host);

// The font of a table family (table_font_family_name); the current font when the
// program's fonts are not installed.
ImFont* table_font(const char* family);
// The table fonts are in the current context's atlas.
bool table_fonts_installed();
// The monospace family's font; the current font when none is installed.
ImFont* monospace_font();
// Registrations made so far in this process (tests count rebuilds with it).
uint64_t font_registration_count();
