// xls_reader.cpp: the globals and sheet substreams of BIFF8 workbooks.
//
// Grammar of the Workbook stream (little-endian):
//   stream   := globals sheet*            each substream: BOF record ... EOF record
//   record   := type:u16 size:u16 body[size]
//   string   := cch:u16 flags:u8 [runs:u16] [ext:u32] chars [run data] [ext data]
//               chars are 8-bit (flags bit 0 clear) or UTF-16; a string cut by the
//               end of a record goes on in a CONTINUE record that opens with a new
//               flags byte
// Records read:
//   globals  BOF (version), FILEPASS, DATEMODE, FORMAT, XF, BOUNDSHEET, SST + CONTINUE,
//            NAME (kept with its scope, hidden flag and formula), SUPBOOK, EXTERNNAME,
//            EXTERNSHEET
//   sheets   BOF (kind), WSBOOL (dialog sheets), NUMBER, RK, MULRK, LABELSST, LABEL,
//            RSTRING, BOOLERR, BLANK, MULBLANK, FORMULA + STRING, SHRFMLA, ARRAY, TABLE,
//            WINDOW2 (grbit:u16, bit 3 frozen) and PANE (x:u16 columns, y:u16 rows) of the
//            sheet's own substream (not of a chart inside it)
//
// Index:
//   records and continued strings
//   open_xls_reader
//   globals
//   sheets
//   read_xls_values, read_xls_formulas, xls_frozen_pane
#include "files/biff/xls_reader.h"

#include <algorithm>
#include <map>

#include "files/biff/biff_cells.h"
#include "files/biff/compound_file.h"
#include "files/load/load_progress.h"
#include "files/xlsx/read/xlsx_reader_text.h"

// ---------------------------------------------------------------- records and continued strings

bool biff_next_record(ByteCursor& c, BiffRecord& r, std::string& error) {
    // At the end of the stream this returns false and leaves `error` as it was; a damaged record
    // also returns false but fills `error`. Callers that must tell the two apart pass an empty
    // string and test it afterwards, so a new failure path here has to set a text.
    if (c.pos >= c.size) return false;
    if (c.size - c.pos < 4) {
        error = "a record header is cut off at byte " + std::to_string(c.pos);
        return false;
    }
    r.offset = c.pos;
    r.type = read_u16(c);
    uint16_t size = read_u16(c);
    // The header is already consumed, so the room is counted from the body: a record at byte 100
    // of a 120-byte stream has 16 bytes left, and a size of 17 fails.
    if (size > c.size - c.pos) {
        error = "record 0x" + [&] {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04X", r.type);
            return std::string(hex);
        }() + " of " + std::to_string(size) + " bytes at byte " + std::to_string(r.offset) + " runs past the end of the stream";
        return false;
    }
    r.body = cursor_take(c, size);
    return true;
}

namespace {

// A record's body and the bodies of the CONTINUE records after it, read as one.
struct Continued {
    // Views into the workbook stream, not copies, so the stream has to outlive this record and
    // stay unchanged meanwhile.
    std::vector<std::string_view> parts;
    size_t part = 0, pos = 0;
    bool failed = false;

    uint8_t byte() {
        // A loop, because a CONTINUE record may have an empty body. A number split between two
        // records is joined here with no flags byte in between; that extra byte belongs to cut
        // characters, which string() handles itself.
        while (part < parts.size() && pos >= parts[part].size()) {
            ++part;
            pos = 0;
        }
        if (part >= parts.size()) {
            failed = true;
            return 0;
        }
        return (uint8_t)parts[part][pos++];
    }
    uint16_t u16() {
        // The low byte is read in a statement of its own: C++ does not fix the order in which the
        // two operands of | are evaluated, and both calls move the position.
        uint16_t a = byte();
        return uint16_t(a | (byte() << 8));
    }
    uint32_t u32() {
        uint32_t a = u16();
        return a | (uint32_t(u16()) << 16);
    }
    void skip(uint64_t n) {
        while (n && !failed) {
            while (part < parts.size() && pos >= parts[part].size()) {
                ++part;
                pos = 0;
            }
            if (part >= parts.size()) {
                failed = true;
                return;
            }
            size_t take = (size_t)std::min<uint64_t>(n, parts[part].size() - pos);
            pos += take;
            n -= take;
        }
    }
    // A whole string of the form above; `rich_ext` for the SST's form with runs and
    // extended data.
    bool string(std::string& out, bool rich_ext) {
        out.clear();
        uint16_t cch = u16();
        uint8_t flags = byte();
        // Both counts stand before the characters, runs first, while the data they measure comes
        // after them. They have to be read here and kept until the skip at the end.
        uint16_t runs = rich_ext && (flags & 0x08) ? u16() : 0;
        uint32_t ext = rich_ext && (flags & 0x04) ? u32() : 0;
        bool wide = flags & 1;
        uint32_t left = cch;
        while (left && !failed) {
            if (part >= parts.size() || pos >= parts[part].size()) {
                // The characters go on in the next CONTINUE, after a new flags byte.
                if (part + 1 >= parts.size()) {
                    failed = true;
                    break;
                }
                ++part;
                pos = 0;
                wide = byte() & 1;
                continue;
            }
            // With 10 characters due and 6 bytes left in an 8-bit part, n is 6 and 4 stay due. If
            // the next part opens with flag 1, those 4 are read from 8 bytes as UTF-16, so one
            // string can mix both widths.
            std::string_view p = parts[part].substr(pos);
            size_t unit = wide ? 2 : 1;
            size_t n = std::min<size_t>(left, p.size() / unit);
            // Reached when a wide string has a single byte left in the part. A character is not
            // joined across records, and without this exit the loop would make no progress.
            if (n == 0) {
                failed = true;
                break;
            }
            if (wide) append_utf16le(out, p.substr(0, n * 2));
            else append_latin1(out, p.substr(0, n));
            pos += n * unit;
            left -= (uint32_t)n;
        }
        // A run takes 4 bytes, so 2 runs and 10 bytes of extended data skip 18. The sum is 64-bit
        // because `ext` alone can fill 32 bits. Leaving this out would make the next shared string
        // start in the middle of this one's data.
        skip(uint64_t(runs) * 4 + ext);
        return !failed;
    }
};

// The cursor comes by value and must stand just after `first`. The caller's own cursor does not
// move, so its loop meets the CONTINUE records again and passes over them. A damaged record ends
// the list without a message here; the caller's loop then reads the same record and reports it.
Continued continued(const BiffRecord& first, ByteCursor c) {
    Continued k;
    k.parts.push_back(first.body);
    BiffRecord r;
    std::string e;
    for (;;) {
        ByteCursor peek = c;
        if (!biff_next_record(peek, r, e) || r.type != XLS_CONTINUE) break;
        k.parts.push_back(r.body);
        c = peek;
    }
    return k;
}

// A string inside one record (cch:u16 or u8, flags, chars).
bool record_string(ByteCursor& c, std::string& out, bool short_count) {
    out.clear();
    uint16_t cch = short_count ? read_u8(c) : read_u16(c);
    uint8_t flags = read_u8(c);
    if (c.failed) return false;
    // `cch` counts characters, so 5 of them take 10 bytes as UTF-16 and 5 in the compressed form.
    // If they do not fit, the cursor is marked failed and `out` stays empty.
    if (flags & 1) append_utf16le(out, cursor_take(c, (size_t)cch * 2));
    else append_latin1(out, cursor_take(c, cch));
    return !c.failed;
}

std::string hex4(uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v);
    return b;
}

}  // namespace

// ---------------------------------------------------------------- open_xls_reader

bool open_xls_reader(XlsReaderState& state, std::shared_ptr<const std::string> bytes, std::string& error) {
    // Everything from an earlier workbook goes, including `stop`, so a stop source has to be
    // attached after the open.
    state = XlsReaderState{};
    CompoundFile cf;
    if (!compound_file_open(cf, std::move(bytes), error)) return false;
    // An encrypted .xlsx is also a compound file, with its content in this stream. Asking for it
    // first gives the precise message instead of a missing workbook stream.
    if (compound_file_find(cf, "EncryptedPackage") >= 0) {
        error = "encrypted workbooks are not supported";
        return false;
    }
    int64_t stream = compound_file_find(cf, "Workbook");
    // Older Excel versions named the stream "Book"; the version check on its BOF record then
    // decides whether it can be read.
    if (stream < 0) stream = compound_file_find(cf, "Book");
    if (stream < 0) {
        error = "the compound file holds no workbook stream";
        return false;
    }
    if (!compound_file_read(cf, (size_t)stream, state.stream, error)) return false;
    return xls_read_globals(state, error);
}

// ---------------------------------------------------------------- globals

static const char* const k_builtin_names[] = {
    "Consolidate_Area", "Auto_Open", "Auto_Close", "Extract", "Database", "Criteria", "Print_Area",
    "Print_Titles", "Recorder", "Data_Form", "Auto_Activate", "Auto_Deactivate", "Sheet_Title", "_FilterDatabase",
};

// The BOF's version: 0 for BIFF8, else the older version's number.
static int bof_version(const BiffRecord& r) {
    // The oldest versions gave BOF a record type of its own, so the type alone settles them; from
    // BIFF5 on the version is in the body. -1 means the record is no BOF or is too short to tell.
    if (r.type == 0x0009) return 2;
    if (r.type == 0x0209) return 3;
    if (r.type == 0x0409) return 4;
    if (r.type != XLS_BOF) return -1;
    ByteCursor b = byte_cursor(r.body);
    uint16_t v = read_u16(b);
    if (b.failed) return -1;
    if (v == 0x0600) return 0;
    if (v == 0x0500) return 5;
    return v < 0x0500 ? 4 : 0;  // later versions keep BIFF8's layout
}

// Needs `state.stream` filled. One pass over the globals collects the tables; names, cell formats
// and dialog sheets are settled after it, since they depend on records that may come later.
// `sheet_metadata` and `sheet_offsets` grow together and share one index, which `sheet_places`
// refers to.
bool xls_read_globals(XlsReaderState& state, std::string& error) {
    ByteCursor c = byte_cursor(state.stream);
    BiffRecord r;
    std::string e;
    if (!biff_next_record(c, r, e)) {
        error = e.empty() ? "the workbook stream is empty" : "the workbook stream is damaged: " + e;
        return false;
    }
    int version = bof_version(r);
    if (version < 0) {
        error = "the workbook stream does not begin with a BOF record";
        return false;
    }
    if (version > 0) {
        error = "unsupported BIFF version " + std::to_string(version);
        return false;
    }
    std::map<uint16_t, uint8_t> formats;  // custom format id -> kind
    std::vector<uint16_t> xf_formats;
    BiffFormulaContext& fc = state.formulas;
    struct PendingName {
        std::string name, rgce;
        uint16_t itab = 0;  // 1-based sheet of a sheet's own name, 0 for the workbook's
        bool hidden = false;
    };
    std::vector<PendingName> pending_names;
    std::vector<uint8_t> sheet_types;
    bool ended = false;
    auto damaged = [&](uint16_t type) {
        error = "the workbook stream is damaged: record 0x" + hex4(type) + " is too short";
        return false;
    };
    // A stream that stops at a record boundary without an EOF record is accepted: the loop ends
    // with `e` empty, and the check after it reports damage alone.
    while (!ended && biff_next_record(c, r, e)) {
        ByteCursor b = byte_cursor(r.body);
        switch (r.type) {
        case XLS_EOF: ended = true; break;
        case XLS_FILEPASS: error = "encrypted workbooks are not supported"; return false;
        case XLS_DATEMODE: state.date1904 = read_u16(b) == 1; break;
        case XLS_FORMAT: {
            uint16_t id = read_u16(b);
            std::string code;
            if (!record_string(b, code, false)) return damaged(r.type);
            formats[id] = format_code_kind(code);
            break;
        }
        case XLS_XF:
            // The first field is passed over; the second is the number format id. One entry is
            // kept per XF record, because cells name their format by the position of its record,
            // and a skipped entry would shift the later ones.
            read_u16(b);
            xf_formats.push_back(read_u16(b));
            break;
        case XLS_BOUNDSHEET: {
            uint32_t offset = read_u32(b);
            uint8_t hs = read_u8(b) & 3;
            uint8_t dt = read_u8(b);
            std::string name;
            if (!record_string(b, name, true)) return damaged(r.type);
            // Macro modules are listed here too, since name scopes and external sheets count them,
            // but not in `sheet_metadata`. With A, a module and B, sheet B is index 2 here and
            // index 1 there, so the two indexes must not be mixed.
            fc.sheet_names.push_back(name);
            sheet_types.push_back(dt);
            if (dt == 6) break;  // a macro module, not a sheet
            XlsxSheetMetadata meta;
            meta.name = name;
            meta.visibility = hs == 2 ? SheetVisibility::VeryHidden : hs == 1 ? SheetVisibility::Hidden : SheetVisibility::Visible;
            meta.kind = dt == 2 ? SheetKind::ChartSheet : dt == 1 ? SheetKind::MacroSheet : SheetKind::Worksheet;
            // Runs before the push_back, while the size still equals the index the new entry will
            // get.
            sheet_places_add(state.sheet_places, name, uint32_t(state.sheet_metadata.size()));
            state.sheet_metadata.push_back(std::move(meta));
            state.sheet_offsets.push_back(offset);
            break;
        }
        case XLS_SST: {
            Continued k = continued(r, c);
            // The first number is read to get past it; the second is the count of distinct
            // strings.
            k.u32();
            uint32_t unique = k.u32();
            // The declared count is a hint: some writers declare more strings than they
            // write. The strings that are there are read; cells past them stay empty.
            size_t total = 0;
            for (std::string_view p : k.parts) total += p.size();
            // A table too short for its two counts leaves the list empty and the workbook still
            // opens. `b` was not read in this case, so the check after the switch does not fire.
            if (k.failed) break;
            // Each string takes at least three bytes, so the record bounds the reserve.
            state.shared_strings.reserve(std::min<uint64_t>(unique, total / 3));
            std::string s;
            // Strings are kept in file order, as cells refer to them by index. The first one that
            // cannot be read ends the table and the earlier ones stay.
            for (uint32_t i = 0; i < unique && k.string(s, true); ++i) state.shared_strings.push_back(s);
            break;
        }
        case XLS_NAME: {
            // The fixed part is 2+1+1+2+2+2+4 = 14 bytes, followed by the flags byte of the name's
            // text. The character count sits apart from the characters, so record_string does not
            // fit here.
            uint16_t flags = read_u16(b);
            read_u8(b);
            uint8_t cch = read_u8(b);
            uint16_t cce = read_u16(b);
            cursor_skip(b, 2);
            uint16_t itab = read_u16(b);
            cursor_skip(b, 4);
            uint8_t high = read_u8(b);
            std::string name;
            if (high & 1) append_utf16le(name, cursor_take(b, (size_t)cch * 2));
            else append_latin1(name, cursor_take(b, cch));
            if (b.failed) return damaged(r.type);
            // A built-in name is stored as one character whose code is an index into the table:
            // code 6 becomes "_xlnm.Print_Area". A code past the table keeps the name as read.
            if ((flags & 0x20) && name.size() == 1 && (unsigned char)name[0] < std::size(k_builtin_names))
                name = std::string("_xlnm.") + k_builtin_names[(unsigned char)name[0]];
            // The formula follows the name; one cut short leaves the name out of the list below.
            std::string_view rgce = cursor_take(b, cce);
            if (!b.failed && !name.empty()) pending_names.push_back({name, std::string(rgce), itab, (flags & 0x0001) != 0});
            // Cleared so that a cut formula does not make the check after the switch reject the
            // whole workbook.
            b.failed = false;
            // Added even when the name is empty or its formula was cut, because tokens refer to
            // names by the position of their record. It comes after the copy into `pending_names`,
            // as the move empties `name`.
            fc.names.push_back(std::move(name));
            break;
        }
        case XLS_SUPBOOK: {
            uint16_t ctab = read_u16(b);
            uint16_t cch = read_u16(b);
            BiffSupBook book;
            // 0x0401 marks this workbook and 0x3A01 an add-in; for other files the field is the
            // length of the file name. An add-in's entry stays blank but is still pushed, so that
            // the indexes in EXTERNSHEET keep matching.
            if (cch == 0x0401) {
                book.self = true;
            } else if (cch != 0x3A01 && !b.failed) {
                uint8_t high = read_u8(b);
                if (high & 1) append_utf16le(book.file, cursor_take(b, (size_t)cch * 2));
                else append_latin1(book.file, cursor_take(b, cch));
                for (uint16_t i = 0; i < ctab && !b.failed; ++i) {
                    std::string s;
                    if (record_string(b, s, false)) book.sheets.push_back(std::move(s));
                }
            }
            if (b.failed) return damaged(r.type);
            fc.supbooks.push_back(std::move(book));
            break;
        }
        case XLS_EXTERNNAME: {
            cursor_skip(b, 6);
            std::string name;
            if (!record_string(b, name, true)) return damaged(r.type);
            // An external name belongs to the SUPBOOK record read last before it, so the order of
            // records decides the owner. With no such record yet the name is dropped.
            if (!fc.supbooks.empty()) fc.supbooks.back().names.push_back(std::move(name));
            break;
        }
        case XLS_EXTERNSHEET: {
            Continued k = continued(r, c);
            uint16_t n = k.u16();
            for (uint16_t i = 0; i < n && !k.failed; ++i) {
                BiffExternSheet x;
                x.supbook = k.u16();
                // The cast keeps the sign: 0xFFFF becomes -1 and 0xFFFE becomes -2, which
                // BiffExternSheet takes as no sheet. A plain widening would give sheet 65535.
                x.first = (int16_t)k.u16();
                x.last = (int16_t)k.u16();
                fc.extern_sheets.push_back(x);
            }
            if (k.failed) return damaged(r.type);
            break;
        }
        default: break;
        }
        // One check for the cases above that read without testing: a read past the body gives 0
        // and marks the cursor failed, and that is caught here.
        if (b.failed) return damaged(r.type);
    }
    if (!e.empty()) {
        error = "the workbook stream is damaged: " + e;
        return false;
    }
    // The names' formulas once every sheet and external sheet is known.
    state.defined_names.clear();
    for (const PendingName& n : pending_names) {
        std::string text, ignored;
        // A name whose formula cannot be turned into text is left out without an error, so one
        // unknown token does not keep the workbook from opening. Relative references are taken
        // from the cell at row 0, column 0.
        if (!decompile_biff_formula(fc, n.rgce, {}, 0, 0, text, ignored) || text.empty()) continue;
        // `itab` is 1-based, so 2 means sheet_names[1], and 0 gives an empty scope, the
        // workbook's. An index past the list also gives an empty scope, which the next line must
        // drop or the name would turn into a workbook-wide one.
        std::string scope = n.itab > 0 && n.itab <= fc.sheet_names.size() ? fc.sheet_names[n.itab - 1] : std::string();
        if (n.itab > 0 && scope.empty()) continue;  // a sheet that is not there
        state.defined_names.push_back(DefinedName{n.name, std::move(scope), std::move(text), n.hidden});
    }
    state.cell_format_kinds.reserve(xf_formats.size());
    for (uint16_t id : xf_formats) {
        auto it = formats.find(id);
        // The workbook's own FORMAT records win over the built-in meaning of an id. The result has
        // one kind per XF record, in the same order, so a cell's `xf` can index it directly.
        state.cell_format_kinds.push_back(it != formats.end() ? it->second : builtin_format_kind(std::to_string(id)));
    }
    // Dialog sheets are worksheets whose WSBOOL says so, before any cell.
    for (size_t i = 0; i < state.sheet_metadata.size(); ++i) {
        if (state.sheet_metadata[i].kind != SheetKind::Worksheet || state.sheet_offsets[i] >= state.stream.size()) continue;
        ByteCursor s = byte_cursor(state.stream);
        s.pos = state.sheet_offsets[i];
        // The limit of 64 records keeps the open quick when a sheet has no WSBOOL record. Damage
        // met here is passed over; reading the sheet itself walks the same records and reports it.
        for (int n = 0; n < 64 && biff_next_record(s, r, e); ++n) {
            if (r.type == XLS_WSBOOL) {
                ByteCursor b = byte_cursor(r.body);
                if (read_u16(b) & 0x0010) state.sheet_metadata[i].kind = SheetKind::DialogSheet;
                break;
            }
            if (r.type == XLS_EOF) break;
        }
    }
    return true;
}

// ---------------------------------------------------------------- sheets

bool xls_read_sheet(const XlsReaderState& state, size_t offset, ValueRange* values, FormulaRange* formulas,
                    std::string& error) {
    // `values` and `formulas` may each be null, and that output is then skipped while the records
    // are still checked. The offset comes from the file, so it is tested before the cursor is
    // placed.
    if (offset >= state.stream.size()) {
        error = "the sheet's records start past the end of the workbook stream";
        return false;
    }
    ByteCursor c = byte_cursor(state.stream);
    c.pos = offset;
    BiffRecord r;
    std::string e;
    if (!biff_next_record(c, r, e) || r.type != XLS_BOF) {
        error = "the sheet's records do not begin with a BOF record";
        return false;
    }
    BiffSheetFormulas f;
    f.ctx = &state.formulas;
    f.out = formulas;
    // A formula whose text result follows in a STRING record.
    bool pending_string = false;
    uint32_t pending_row = 0, pending_col = 0;
    auto settle_pending = [&]() {
        // The formula cell announced a text but no STRING record came before the next cell, so it
        // becomes an empty cell. Running this before the next cell is pushed keeps the cells in
        // record order.
        if (pending_string && values) value_range_push_number(*values, pending_row, pending_col, ReaderValueKind::Empty, 0);
        pending_string = false;
    };
    auto damaged = [&](uint16_t type) {
        error = "the sheet's record 0x" + hex4(type) + " is too short";
        return false;
    };
    const std::vector<uint8_t>& kinds = state.cell_format_kinds;
    bool ended = false;
    uint32_t records = 0;
    while (!ended && biff_next_record(c, r, e)) {
        // Rows are not marked in the cell records: a load asked to stop ends within 256 records.
        if ((records++ & 255) == 0 && state.stop.stop_requested()) {
            error = LOAD_STOPPED_TEXT;
            return false;
        }
        ByteCursor b = byte_cursor(r.body);
        if (r.type == XLS_STRING) {
            // Also the way out when just formulas are read or the formula cell was out of range:
            // the flag is not set then, and the text has no cell to go to.
            if (!pending_string) continue;
            Continued k = continued(r, c);
            std::string s;
            if (!k.string(s, false)) return damaged(r.type);
            if (values) value_range_push_text(*values, pending_row, pending_col, ReaderValueKind::Text, s);
            pending_string = false;
            continue;
        }
        // These records can stand between a FORMULA record and the STRING with its text result.
        // They are handled before the switch and do not call settle_pending, which would turn that
        // text into an empty cell.
        if (r.type == XLS_SHRFMLA || r.type == XLS_ARRAY) {
            BiffSheetFormulas::Anchor a;
            a.first_row = read_u16(b);
            a.last_row = read_u16(b);
            a.first_col = read_u8(b);
            a.last_col = read_u8(b);
            // The token length is at byte 8 of a shared formula (6 bytes of range plus 2) and at
            // byte 12 of an array (6 plus 6). Whatever follows the tokens is their extra data.
            cursor_skip(b, r.type == XLS_SHRFMLA ? 2 : 6);
            uint16_t cce = read_u16(b);
            if (b.failed || cce > cursor_left(b)) return damaged(r.type);
            std::string_view rgce = cursor_take(b, cce);
            std::string_view rgcb = cursor_take(b, cursor_left(b));
            if (!formulas || a.last_row < a.first_row || a.last_col < a.first_col) continue;
            a.array = r.type == XLS_ARRAY;
            a.rgce.assign(rgce);
            a.rgcb.assign(rgcb);
            biff_formula_anchor(f, std::move(a));
            continue;
        }
        switch (r.type) {
        case XLS_EOF: ended = true; break;
        case XLS_NUMBER:
        case XLS_RK:
        case XLS_LABELSST:
        case XLS_LABEL:
        case XLS_RSTRING:
        case XLS_BOOLERR:
        case XLS_FORMULA: {
            settle_pending();
            uint32_t row = read_u16(b), col = read_u16(b);
            uint16_t xf = read_u16(b);
            if (b.failed) return damaged(r.type);
            // A 16-bit column can go up to 65535, past the sheet's width. Such a cell is left out,
            // but its record is still read and checked for length.
            bool in_range = row < WORKSHEET_ROWS && col < WORKSHEET_COLUMNS;
            if (r.type == XLS_NUMBER || r.type == XLS_RK) {
                double v = r.type == XLS_NUMBER ? read_f64(b) : biff_rk_number(read_u32(b));
                if (b.failed) return damaged(r.type);
                if (values && in_range) biff_push_number(*values, row, col, v, kinds, xf, state.date1904);
            } else if (r.type == XLS_LABELSST) {
                uint32_t i = read_u32(b);
                if (b.failed) return damaged(r.type);
                // An index past the table leaves the cell out, counted for the load's note.
                if (values && in_range && i < state.shared_strings.size())
                    value_range_push_text(*values, row, col, ReaderValueKind::Text, state.shared_strings[i]);
                else if (values && in_range)
                    ++values->missing_shared_strings;
            } else if (r.type == XLS_LABEL || r.type == XLS_RSTRING) {
                std::string s;
                if (!record_string(b, s, false)) return damaged(r.type);
                if (values && in_range) value_range_push_text(*values, row, col, ReaderValueKind::Text, s);
            } else if (r.type == XLS_BOOLERR) {
                uint8_t v = read_u8(b), is_error = read_u8(b);
                if (b.failed) return damaged(r.type);
                if (!values || !in_range) break;
                if (is_error) {
                    value_range_push_text(*values, row, col, ReaderValueKind::Error, biff_error_text(v).value_or("#N/A"));
                } else {
                    ReaderCell cell;
                    cell.row = row;
                    cell.col = col;
                    cell.kind = ReaderValueKind::Bool;
                    cell.boolean = v != 0;
                    values->cells.push_back(cell);
                }
            } else {
                std::string_view value = cursor_take(b, 8);
                cursor_skip(b, 6);
                uint16_t cce = read_u16(b);
                if (b.failed || cce > cursor_left(b)) return damaged(r.type);
                std::string_view rgce = cursor_take(b, cce);
                std::string_view rgcb = cursor_take(b, cursor_left(b));
                if (!in_range) break;
                const unsigned char* v = reinterpret_cast<const unsigned char*>(value.data());
                if (values) {
                    // As a double these two top bytes would make a NaN, so they can mark a result
                    // that is not a number. Byte 0 then gives the kind (0 text, 1 boolean, 2
                    // error, 3 empty text) and byte 2 the boolean or the error code.
                    if (v[6] == 0xFF && v[7] == 0xFF) {
                        if (v[0] == 0) {
                            // The text itself is in a later STRING record, so the cell's place is
                            // remembered and nothing is pushed yet.
                            pending_string = true;
                            pending_row = row;
                            pending_col = col;
                        } else if (v[0] == 1) {
                            ReaderCell cell;
                            cell.row = row;
                            cell.col = col;
                            cell.kind = ReaderValueKind::Bool;
                            cell.boolean = v[2] != 0;
                            values->cells.push_back(cell);
                        } else if (v[0] == 2) {
                            value_range_push_text(*values, row, col, ReaderValueKind::Error, biff_error_text(v[2]).value_or("#N/A"));
                        } else if (v[0] == 3) {
                            value_range_push_text(*values, row, col, ReaderValueKind::Text, "");
                        } else {
                            value_range_push_number(*values, row, col, ReaderValueKind::Empty, 0);
                        }
                    } else {
                        ByteCursor n = byte_cursor(value);
                        biff_push_number(*values, row, col, read_f64(n), kinds, xf, state.date1904);
                    }
                }
                if (formulas) biff_formula_cell(f, row, col, rgce, rgcb);
            }
            break;
        }
        case XLS_MULRK: {
            settle_pending();
            uint32_t row = read_u16(b), col = read_u16(b);
            if (b.failed || r.body.size() < 6) return damaged(r.type);
            // Four bytes of row and first column, 6 per cell (format and RK number) and 2 for the
            // last column: a body of 24 bytes holds (24 - 6) / 6 = 3 cells. The last column is not
            // read, as the size already gives the count.
            size_t n = (r.body.size() - 6) / 6;
            for (size_t i = 0; i < n; ++i, ++col) {
                uint16_t xf = read_u16(b);
                double v = biff_rk_number(read_u32(b));
                if (values && row < WORKSHEET_ROWS && col < WORKSHEET_COLUMNS)
                    biff_push_number(*values, row, col, v, kinds, xf, state.date1904);
            }
            break;
        }
        default: break;
        }
        if (b.failed) return damaged(r.type);
    }
    if (!e.empty()) {
        error = "the sheet's records are damaged: " + e;
        return false;
    }
    // A text formula may be the last cell of the sheet, with no later cell to settle it.
    settle_pending();
    // Cells that point at a shared formula or an array wait until here, when the anchors of the
    // whole sheet have been collected.
    if (formulas) biff_formulas_finish(f);
    if (values) value_range_finish(*values);
    return true;
}

// ---------------------------------------------------------------- read_xls_values, read_xls_formulas

static bool read_sheet(XlsReaderState& state, std::string_view sheet, ValueRange* values, FormulaRange* formulas,
                       std::string& error) {
    if (int64_t place = sheet_place(state.sheet_places, sheet); place >= 0) {
        const size_t i = size_t(place);
        SheetKind kind = state.sheet_metadata[i].kind;
        // These sheets have no cells to give, so the read succeeds and the caller's cleared range
        // stays empty.
        if (kind == SheetKind::ChartSheet || kind == SheetKind::DialogSheet) return true;
        return xls_read_sheet(state, state.sheet_offsets[i], values, formulas, error);
    }
    error = "sheet '" + std::string(sheet) + "' not found";
    return false;
}

// The range is cleared before the read and again when it fails, so a sheet that breaks off
// halfway, or a load asked to stop, leaves no partial cells behind.
bool read_xls_values(XlsReaderState& state, std::string_view sheet, ValueRange& out, std::string& error) {
    out = ValueRange{};
    if (read_sheet(state, sheet, &out, nullptr, error)) return true;
    out = ValueRange{};
    return false;
}

bool read_xls_formulas(XlsReaderState& state, std::string_view sheet, FormulaRange& out, std::string& error) {
    out = FormulaRange{};
    if (read_sheet(state, sheet, nullptr, &out, error)) return true;
    out = FormulaRange{};
    return false;
}

// Walks the sheet's records again, apart from the cell readers. A sheet that is not found, is no
// worksheet or has no frozen pane gives the default pane, and damage just ends the walk without an
// error.
XlsFrozenPane xls_frozen_pane(const XlsReaderState& state, std::string_view sheet) {
    XlsFrozenPane pane;
    for (size_t i = 0; i < state.sheet_metadata.size(); ++i) {
        if (state.sheet_metadata[i].name != sheet) continue;
        if (state.sheet_metadata[i].kind != SheetKind::Worksheet || state.sheet_offsets[i] >= state.stream.size()) return pane;
        ByteCursor c = byte_cursor(state.stream);
        c.pos = state.sheet_offsets[i];
        BiffRecord r;
        std::string e;
        int depth = 0;  // substreams open: the sheet's own, and charts inside it
        bool frozen = false;
        while (biff_next_record(c, r, e)) {
            // The sheet's BOF makes the depth 1, a chart inside it 2, and the chart's EOF brings
            // it back to 1. The sheet's own EOF makes it 0 and ends the walk before the next
            // sheet's records.
            if (r.type == XLS_BOF) ++depth;
            else if (r.type == XLS_EOF && --depth <= 0) break;
            if (depth != 1) continue;
            ByteCursor b = byte_cursor(r.body);
            if (r.type == XLS_WINDOW2) {
                // WINDOW2 comes before PANE, so the flag is known by the time it is needed. In a
                // window that is split but not frozen, PANE holds distances rather than row and
                // column counts and must not be used.
                frozen = (read_u16(b) & 0x0008) != 0 && !b.failed;
            } else if (r.type == XLS_PANE && frozen) {
                uint16_t x = read_u16(b), y = read_u16(b);
                // The record stores columns first and the result takes rows first: 1 frozen column
                // and 2 frozen rows are read as x = 1, y = 2 and returned as {2, 1}.
                if (!b.failed) pane = XlsFrozenPane{y, x};
            }
        }
        return pane;
    }
    return pane;
}
