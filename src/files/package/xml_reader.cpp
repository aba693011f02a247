// xml_reader.cpp: the pull tokenizer.
//
// Index:
//   buffer management (refill with compaction and growth)
//   markup scanning (tags, end tags, comments, PIs, CDATA, DOCTYPE)
//   xml_next, xml_next_named
//   shortcuts: xml_take_simple_element, xml_take_end_tag, xml_take_plain_start_tag
//   attributes
//
// Grammar handled (non-validating, no DTD processing):
//   document := (text | markup)*
//   markup   := '<?' .* '?>' | '<!--' .* '-->' | '<![CDATA[' .* ']]>'
//             | '<!' doctype-ish '>'          (quotes and [ ] nesting respected)
//             | '</' name ws* '>'
//             | '<' name attrs ('>' | '/>')   (quotes inside attrs may hold '>')
//   text     := [^<]+
#include "files/package/xml_reader.h"

#include <cstring>

#include "files/load/load_stages.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Byte classes for the hot loops: bit 1 ends a tag name, bit 2 stops the tag scan.
// bit 4 ends an attribute key, bit 8 is white space.
enum : uint8_t { NAME_END = 1, TAG_STOP = 2, KEY_END = 4, WS = 8 };
struct ByteClasses {
    uint8_t c[256] = {};
    constexpr ByteClasses() {
        for (char w : {' ', '\t', '\n', '\r'}) c[uint8_t(w)] = NAME_END | KEY_END | WS;
        c[uint8_t('/')] = NAME_END;
        c[uint8_t('>')] = NAME_END | TAG_STOP;
        c[uint8_t('"')] = c[uint8_t('\'')] = TAG_STOP | KEY_END;
        c[uint8_t('=')] = KEY_END;
    }
};
constexpr ByteClasses BYTE_CLASS;
inline bool has_class(char ch, uint8_t k) { return BYTE_CLASS.c[uint8_t(ch)] & k; }

// Byte searches 16 bytes at a time (SSE2 is part of every x86-64 processor).
#if defined(__SSE2__)
inline const char* find_byte(const char* p, const char* e, char ch) {
    const __m128i needle = _mm_set1_epi8(ch);
    while (e - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        int m = _mm_movemask_epi8(_mm_cmpeq_epi8(v, needle));
        if (m) return p + __builtin_ctz(unsigned(m));
        p += 16;
    }
    for (; p < e; ++p)
        if (*p == ch) return p;
    return nullptr;
}
// The '>' that ends a tag whose attributes start at p: the first one outside quotes
// ('>' may sit inside a quoted value). e when the input ends first. Each 16 bytes
// are loaded once and their quotes paired on the masks.
inline const char* find_tag_end(const char* p, const char* e) {
    const __m128i gt = _mm_set1_epi8('>'), dq = _mm_set1_epi8('"'), sq = _mm_set1_epi8('\'');
    char quote = 0;
    while (e - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned m_gt = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, gt)));
        const unsigned m_dq = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, dq)));
        const unsigned m_sq = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, sq)));
        unsigned m = quote ? (quote == '"' ? m_dq : m_sq) : (m_gt | m_dq | m_sq);
        while (m) {
            const int i = __builtin_ctz(m);
            // Which byte it is, from the masks: no load waits on the bit search.
            if (quote) quote = 0;
            else if ((m_gt >> i) & 1) return p + i;
            else quote = (m_dq >> i) & 1 ? '"' : '\'';
            const unsigned above = i == 15 ? 0u : (0xFFFFu << (i + 1)) & 0xFFFFu;
            m = (quote ? (quote == '"' ? m_dq : m_sq) : (m_gt | m_dq | m_sq)) & above;
        }
        p += 16;
    }
    for (; p < e; ++p) {
        if (quote) {
            if (*p == quote) quote = 0;
        } else if (*p == '>') {
            return p;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        }
    }
    return e;
}
#else
inline const char* find_byte(const char* p, const char* e, char ch) {
    return static_cast<const char*>(std::memchr(p, ch, size_t(e - p)));
}
// First of '>', '"' or '\'' in [p, e).
inline const char* find_tag_stop(const char* p, const char* e) {
    while (p < e && !has_class(*p, TAG_STOP)) ++p;
    return p;
}
inline const char* find_tag_end(const char* p, const char* e) {
    for (;;) {
        p = find_tag_stop(p, e);
        if (p == e || *p == '>') return p;
        const char* q = find_byte(p + 1, e, *p);
        if (!q) return e;
        p = q + 1;
    }
}
#endif

// A key per element name for the end-tag check: names of up to 7 bytes are packed
// exactly; longer ones are hashed (a collision could only let a wrong end tag pass).
inline uint64_t name_key(std::string_view n) {
    uint64_t k = uint64_t(n.size() < 255 ? n.size() : 255) << 56;
    if (n.size() <= 7) {
        uint64_t v = 0;
        for (size_t i = 0; i < n.size(); ++i) v |= uint64_t(uint8_t(n[i])) << (8 * i);
        return k | v;
    }
    uint64_t h = 1469598103934665603ull;
    for (char c : n) h = (h ^ uint8_t(c)) * 1099511628211ull;
    return k | (h & 0x00FFFFFFFFFFFFFFull);
}

enum Scan : int { SCAN_EVENT, SCAN_SKIP, SCAN_MORE, SCAN_ERROR };

// Makes more input available after r.pos; false when the source is exhausted
// (or failed: then r.read_failed is set). Pointers into buf are invalid afterwards.
bool refill(XmlReader& r) {
    if (r.source_done) return false;
    size_t keep = r.len - r.pos;
    if (r.pos > 0 && keep > 0) std::memmove(r.storage.data(), r.storage.data() + r.pos, keep);
    r.pos = 0;
    r.len = keep;
    // A token holding more than half the buffer doubles it, so rescans stay linear.
    if (keep * 2 > r.storage.size()) r.storage.resize(r.storage.size() * 2);
    size_t before = r.len;
    while (r.len < r.storage.size()) {
        int64_t n = r.read_fn(r.read_ctx, r.storage.data() + r.len, r.storage.size() - r.len, &r.error);
        if (n < 0) {
            if (r.error.empty()) r.error = "read error";
            r.read_failed = true;  // reported once the buffered input is used up
            r.source_done = true;
            break;
        }
        if (n == 0) { r.source_done = true; break; }
        r.len += size_t(n);
    }
    r.buf = r.storage.data();
    return r.len > before;
}

XmlEvent fail(XmlReader& r, const char* what) {
    r.failed = true;
    r.error = what;
    return XmlEvent::Error;
}

const char* find2(const char* p, const char* e, char a, char b) {
    while (p + 1 < e) {
        const char* q = static_cast<const char*>(std::memchr(p, a, size_t(e - p - 1)));
        if (!q) return nullptr;
        if (q[1] == b) return q;
        p = q + 1;
    }
    return nullptr;
}

const char* find3(const char* p, const char* e, char a, char b, char c) {
    while (p + 2 < e) {
        const char* q = static_cast<const char*>(std::memchr(p, a, size_t(e - p - 2)));
        if (!q) return nullptr;
        if (q[1] == b && q[2] == c) return q;
        p = q + 1;
    }
    return nullptr;
}

// 1 when [p, e) starts with lit, 0 when it cannot, -1 when too short to tell.
int starts_with(const char* p, const char* e, const char* lit) {
    size_t n = std::strlen(lit);
    size_t have = size_t(e - p);
    size_t m = have < n ? have : n;
    if (std::memcmp(p, lit, m) != 0) return 0;
    return have >= n ? 1 : -1;
}

// Skips '<!' ... '>' honouring quotes, an internal subset in brackets and comments in it.
// Returns the position after '>' or nullptr when the input ends first.
const char* skip_declaration(const char* p, const char* e) {
    int depth = 0;
    for (p += 2; p < e; ++p) {
        char c = *p;
        if (c == '"' || c == '\'') {
            const char* q = static_cast<const char*>(std::memchr(p + 1, c, size_t(e - p - 1)));
            if (!q) return nullptr;
            p = q;
        } else if (c == '<' && depth > 0 && e - p >= 4 && std::memcmp(p, "<!--", 4) == 0) {
            const char* q = find3(p + 4, e, '-', '-', '>');
            if (!q) return nullptr;
            p = q + 2;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (depth > 0) --depth;
        } else if (c == '>' && depth == 0) {
            return p + 1;
        }
    }
    return nullptr;
}

// Delivers an end tag whose name matched the innermost open element (as scan_markup does).
inline XmlEvent take_end(XmlReader& r, std::string_view name, const char* gt) {
    r.open_keys.pop_back();
    r.tag.name = name;
    r.tag.attrs = {};
    r.pos = size_t(gt + 1 - r.buf);
    return XmlEvent::End;
}

inline XmlEvent take_start(XmlReader& r, const XmlStartTag& tag, const char* gt, bool empty) {
    r.tag = tag;
    r.pos = size_t(gt + 1 - r.buf);
    if (empty) return XmlEvent::Empty;
    r.open_keys.push_back(name_key(tag.name));
    return XmlEvent::Start;
}

// Scans the markup starting at buf[pos] == '<'.
Scan scan_markup(XmlReader& r, XmlEvent& ev) {
    const char* s = r.buf + r.pos;
    const char* e = r.buf + r.len;
    if (e - s < 2) return SCAN_MORE;
    char c1 = s[1];
    if (c1 == '?') {
        const char* q = find2(s + 2, e, '?', '>');
        if (!q) return SCAN_MORE;
        r.pos = size_t(q + 2 - r.buf);
        return SCAN_SKIP;
    }
    if (c1 == '!') {
        int k = starts_with(s, e, "<!--");
        if (k < 0) return SCAN_MORE;
        if (k > 0) {
            const char* q = find3(s + 4, e, '-', '-', '>');
            if (!q) return SCAN_MORE;
            r.pos = size_t(q + 3 - r.buf);
            return SCAN_SKIP;
        }
        k = starts_with(s, e, "<![CDATA[");
        if (k < 0) return SCAN_MORE;
        if (k > 0) {
            const char* q = find3(s + 9, e, ']', ']', '>');
            if (!q) return SCAN_MORE;
            r.text = std::string_view(s + 9, size_t(q - (s + 9)));
            r.cdata = true;
            r.pos = size_t(q + 3 - r.buf);
            ev = XmlEvent::Text;
            return SCAN_EVENT;
        }
        const char* q = skip_declaration(s, e);
        if (!q) return SCAN_MORE;
        r.pos = size_t(q - r.buf);
        return SCAN_SKIP;
    }
    if (c1 == '/') {
        const char* gt = find_byte(s + 2, e, '>');
        if (!gt) return SCAN_MORE;
        const char* ne = gt;
        while (ne > s + 2 && is_ws(ne[-1])) --ne;
        std::string_view name(s + 2, size_t(ne - (s + 2)));
        if (r.open_keys.empty()) { fail(r, "end tag without a start tag"); return SCAN_ERROR; }
        if (name_key(name) != r.open_keys.back()) { fail(r, "end tag does not match its start tag"); return SCAN_ERROR; }
        r.open_keys.pop_back();
        r.tag.name = name;
        r.tag.attrs = {};
        r.pos = size_t(gt + 1 - r.buf);
        ev = XmlEvent::End;
        return SCAN_EVENT;
    }
    // Start or empty-element tag.
    const char* p = s + 1;
    while (p < e && !has_class(*p, NAME_END)) ++p;
    if (p == e) return SCAN_MORE;
    const char* name_end = p;
    if (name_end == s + 1) { fail(r, "malformed tag"); return SCAN_ERROR; }
    p = find_tag_end(p, e);
    if (p == e) return SCAN_MORE;
    const char* gt = p;
    bool empty = gt[-1] == '/' && gt - 1 >= name_end;
    XmlStartTag tag{std::string_view(s + 1, size_t(name_end - (s + 1))),
                    std::string_view(name_end, size_t((empty ? gt - 1 : gt) - name_end))};
    ev = take_start(r, tag, gt, empty);
    return SCAN_EVENT;
}

}  // namespace

void xml_reader_init_buffer(XmlReader& r, std::string_view text) {
    r = XmlReader{};
    r.buf = text.data();
    r.len = text.size();
    r.source_done = true;
    r.stage_clock = t_stage_clock;
}

void xml_reader_init_stream(XmlReader& r, XmlReadFn fn, void* ctx, size_t buffer_size) {
    r = XmlReader{};
    r.read_fn = fn;
    r.read_ctx = ctx;
    r.source_done = false;
    r.storage.resize(buffer_size < 64 ? 64 : buffer_size);
    r.buf = r.storage.data();
    r.stage_clock = t_stage_clock;
}

static inline XmlEvent next_event(XmlReader& r) {
    if (r.failed) return XmlEvent::Error;
    for (;;) {
        if (r.pos >= r.len) {
            if (refill(r)) continue;
            if (r.read_failed) { r.failed = true; return XmlEvent::Error; }
            if (!r.open_keys.empty()) return fail(r, "unexpected end of input inside an element");
            return XmlEvent::Eof;
        }
        const char* p = r.buf + r.pos;
        size_t avail = r.len - r.pos;
        if (*p != '<') {
            const char* lt = find_byte(p, p + avail, '<');
            if (!lt) {
                if (refill(r)) continue;
                if (r.read_failed) { r.failed = true; return XmlEvent::Error; }
                lt = p + avail;
            }
            r.text = std::string_view(p, size_t(lt - p));
            r.cdata = false;
            r.pos += r.text.size();
            return XmlEvent::Text;
        }
        XmlEvent ev = XmlEvent::Eof;
        switch (scan_markup(r, ev)) {
        case SCAN_EVENT: return ev;
        case SCAN_SKIP: continue;
        case SCAN_ERROR: return XmlEvent::Error;
        case SCAN_MORE:
            if (refill(r)) continue;
            if (r.read_failed) { r.failed = true; return XmlEvent::Error; }
            return fail(r, "unexpected end of input inside markup");
        }
    }
}

// Every 8th call is timed: timing each one would cost more than many of them take.
// Refills inside it are inflating, not tokenising; a call that took implausibly long
// was preempted and is not a sample.
template <class Step>
static auto sampled(XmlReader& r, Step step) {
    StageClock* clock = t_stage_clock;  // the reader may outlive the scope that timed it
    if (!clock) return step();
    StageClock& c = *clock;
    const StageClock::Frame f = c.stack[c.depth - 1];
    ++c.tokenise_calls[f.stage_path][f.stage];
    if ((++r.stage_events & 7) != 0) return step();
    const uint64_t inflate0 = c.inflate_ns, t0 = stage_ticks();
    auto result = step();
    // In counter units; a refill (CPU nanoseconds) is taken out.
    double spent = (double)(stage_ticks() - t0) - g_stage_tick_cost - (double)(c.inflate_ns - inflate0) / g_stage_ns_per_tick;
    if (spent < 0) spent = 0;
    if (spent < g_stage_tick_cutoff) {
        c.tokenise_sampled[f.stage_path][f.stage] += spent;
        ++c.tokenise_samples[f.stage_path][f.stage];
    }
    return result;
}

XmlEvent xml_next(XmlReader& r) {
    if (r.stage_clock) [[unlikely]]
        return sampled(r, [&] { return next_event(r); });
    return next_event(r);
}

// Names are a byte or a few: a loop beats a call to memcmp.
static inline bool same_bytes(const char* p, std::string_view name) {
    for (size_t i = 0; i < name.size(); ++i)
        if (p[i] != name[i]) return false;
    return true;
}

void xml_filter_start(XmlNameFilter& f, std::string_view local) {
    if (local.empty() || f.start_count == XmlNameFilter::MAX_NAMES) return;
    f.starts[f.start_count++] = local;
    f.start_sizes |= uint64_t(1) << (local.size() < 63 ? local.size() : 63);
}

void xml_filter_end(XmlNameFilter& f, std::string_view local) {
    if (local.empty() || f.end_count == XmlNameFilter::MAX_NAMES) return;
    f.ends[f.end_count++] = local;
    f.end_sizes |= uint64_t(1) << (local.size() < 63 ? local.size() : 63);
}

// Most names are refused on their length alone.
static inline bool listed_local(const std::string_view* names, uint8_t count, uint64_t sizes, std::string_view local) {
    if (!((sizes >> (local.size() < 63 ? local.size() : 63)) & 1)) return false;
    for (uint8_t i = 0; i < count; ++i)
        if (names[i].size() == local.size() && names[i][0] == local[0] && same_bytes(local.data(), names[i])) return true;
    return false;
}
static inline bool listed(const std::string_view* names, uint8_t count, uint64_t sizes, std::string_view name) {
    return listed_local(names, count, sizes, xml_local_name(name));
}

// find_tag_end for the few bytes of attributes most tags have, a byte at a time; a
// longer tag is scanned again by find_tag_end.
static inline const char* short_tag_end(const char* q, const char* e) {
    const char* stop = e - q > 32 ? q + 32 : e;
    char quote = 0;
    for (const char* p = q; p < stop; ++p) {
        const char c = *p;
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '>') {
            return p;
        } else if (c == '"' || c == '\'') {
            quote = c;
        }
    }
    return find_tag_end(q, e);
}

// After the start tag of an element `name` that the filter lists neither way: where its
// end tag ends, when everything up to it is text (free of markup) and children written
// exactly <k>text</k> whose names the filter lists neither way, ending in exactly </name>.
// Null for anything else, which the caller then reads tag by tag.
static inline const char* skim_simple_element(const char* p, const char* e, std::string_view name, const XmlNameFilter& f) {
    const size_t n = name.size();
    for (;;) {
        const char* lt = find_byte(p, e, '<');
        if (!lt || e - lt < 2) return nullptr;
        if (lt[1] == '/') {
            if (size_t(e - lt) >= n + 3 && lt[n + 2] == '>' && same_bytes(lt + 2, name)) return lt + n + 3;
            return nullptr;
        }
        // A child <k>: its name ends at '>' and is not empty.
        const char* k = lt + 1;
        const char* ke = k;
        while (ke < e && !has_class(*ke, NAME_END)) ++ke;
        if (ke == e || ke == k || *ke != '>') return nullptr;
        const std::string_view child(k, size_t(ke - k));
        const std::string_view local = xml_local_name(child);
        if (listed_local(f.starts, f.start_count, f.start_sizes, local) || listed_local(f.ends, f.end_count, f.end_sizes, local))
            return nullptr;
        const char* clt = find_byte(ke + 1, e, '<');
        const size_t m = child.size();
        if (!clt || size_t(e - clt) < m + 3 || clt[1] != '/' || clt[m + 2] != '>' || !same_bytes(clt + 2, child)) return nullptr;
        p = clt + m + 3;
    }
}

// Elements opened while skimming, by their names in the buffer: their end tags are
// matched by comparing bytes, and their keys go to open_keys only when the skim stops.
struct SkimStack {
    static constexpr int CAP = 32;
    const char* name[CAP];
    uint8_t size[CAP];
    bool end_listed[CAP];  // the filter lists the name's end tag
    int depth = 0;
};

static void flush_skim_stack(XmlReader& r, SkimStack& st) {
    for (int i = 0; i < st.depth; ++i) r.open_keys.push_back(name_key(std::string_view(st.name[i], st.size[i])));
    st.depth = 0;
}

// Skims the buffered input from r.pos: tags and text lexed as scan_markup lexes them
// and consumed while the filter lists none of them. True with a listed tag delivered;
// false where the long way must go on (comments, CDATA, declarations, anything
// malformed, input cut at the buffer's end).
static bool skim_buffered(XmlReader& r, const XmlNameFilter& f, XmlEvent& ev) {
    SkimStack st;
    const char* p = r.buf + r.pos;
    const char* const e = r.buf + r.len;
    for (;;) {
        if (p == e) break;
        if (*p != '<') {
            const char* lt = find_byte(p, e, '<');
            if (!lt) break;
            p = lt;
        }
        if (e - p < 2) break;
        const char c1 = p[1];
        if (c1 == '/') {
            if (st.depth > 0) {
                // The usual end tag: exactly the name of the element it closes.
                const int top = st.depth - 1;
                const size_t n = st.size[top];
                if (size_t(e - p) >= n + 3 && p[n + 2] == '>' && same_bytes(p + 2, std::string_view(st.name[top], n))) {
                    if (st.end_listed[top]) {
                        flush_skim_stack(r, st);
                        ev = take_end(r, std::string_view(p + 2, n), p + n + 2);
                        return true;
                    }
                    st.depth = top;
                    p += n + 3;
                    continue;
                }
                flush_skim_stack(r, st);
            }
            // Any other end tag, as scan_markup reads it.
            const char* gt = find_byte(p + 2, e, '>');
            if (!gt) break;
            const char* ne = gt;
            while (ne > p + 2 && is_ws(ne[-1])) --ne;
            const std::string_view name(p + 2, size_t(ne - (p + 2)));
            if (r.open_keys.empty() || name_key(name) != r.open_keys.back()) break;
            if (listed(f.ends, f.end_count, f.end_sizes, name)) {
                ev = take_end(r, name, gt);
                return true;
            }
            r.open_keys.pop_back();
            p = gt + 1;
            continue;
        }
        if (c1 == '!' || c1 == '?') break;
        // A start or empty-element tag, as scan_markup reads it.
        const char* q = p + 1;
        while (q < e && !has_class(*q, NAME_END)) ++q;
        if (q == e || q == p + 1) break;
        const std::string_view name(p + 1, size_t(q - (p + 1)));
        const std::string_view local = xml_local_name(name);
        const bool start_listed = listed_local(f.starts, f.start_count, f.start_sizes, local);
        const bool end_listed = listed_local(f.ends, f.end_count, f.end_sizes, local);
        const char* gt = q;
        bool empty = false;
        if (*q != '>') {
            gt = short_tag_end(q, e);
            if (gt == e) break;
            empty = gt[-1] == '/' && gt - 1 >= q;
        }
        if (!start_listed && !end_listed && !empty) {
            // An unlisted element of text and <k>text</k> children, the shape of nearly every
            // cell: taken whole, as the stack below would take it (anything else goes there).
            if (const char* after = skim_simple_element(gt + 1, e, name, f)) {
                p = after;
                continue;
            }
        }
        if (start_listed) {
            flush_skim_stack(r, st);
            XmlStartTag tag{name, std::string_view(q, size_t((empty ? gt - 1 : gt) - q))};
            ev = take_start(r, tag, gt, empty);
            return true;
        }
        if (!empty) {
            if (st.depth == SkimStack::CAP || name.size() > 255) flush_skim_stack(r, st);
            if (name.size() > 255) {
                r.open_keys.push_back(name_key(name));
            } else {
                st.name[st.depth] = name.data();
                st.size[st.depth] = uint8_t(name.size());
                st.end_listed[st.depth] = end_listed;
                ++st.depth;
            }
        }
        p = gt + 1;
    }
    flush_skim_stack(r, st);
    r.pos = size_t(p - r.buf);
    return false;
}

static XmlEvent next_named_event(XmlReader& r, const XmlNameFilter& f) {
    if (r.failed) return XmlEvent::Error;
    for (;;) {
        XmlEvent ev = XmlEvent::Eof;
        if (skim_buffered(r, f, ev)) return ev;
        ev = next_event(r);
        switch (ev) {
        case XmlEvent::Eof:
        case XmlEvent::Error: return ev;
        case XmlEvent::Text: break;
        case XmlEvent::Start:
        case XmlEvent::Empty:
            if (listed(f.starts, f.start_count, f.start_sizes, r.tag.name)) return ev;
            break;
        case XmlEvent::End:
            if (listed(f.ends, f.end_count, f.end_sizes, r.tag.name)) return ev;
            break;
        }
    }
}

XmlEvent xml_next_named(XmlReader& r, const XmlNameFilter& f) {
    if (r.stage_clock) [[unlikely]]
        return sampled(r, [&] { return next_named_event(r, f); });
    return next_named_event(r, f);
}


static bool take_simple_element(XmlReader& r, std::string_view name, std::string_view& text) {
    const char* p = r.buf + r.pos;
    const char* e = r.buf + r.len;
    const size_t n = name.size();
    if (size_t(e - p) < 2 * n + 5 || p[0] != '<' || p[n + 1] != '>' || !same_bytes(p + 1, name)) return false;
    const char* t = p + n + 2;
    const char* lt = find_byte(t, e, '<');
    if (!lt || size_t(e - lt) < n + 3 || lt[1] != '/' || lt[n + 2] != '>' || !same_bytes(lt + 2, name))
        return false;
    text = std::string_view(t, size_t(lt - t));
    r.tag.name = std::string_view(lt + 2, n);
    r.tag.attrs = {};
    r.pos = size_t(lt + n + 3 - r.buf);
    return true;
}

static bool take_end_tag(XmlReader& r, std::string_view name) {
    if (r.open_keys.empty()) return false;
    const char* p = r.buf + r.pos;
    const size_t n = name.size();
    if (r.len - r.pos < n + 3 || p[0] != '<' || p[1] != '/' || p[n + 2] != '>' || !same_bytes(p + 2, name))
        return false;
    if (r.open_keys.back() != name_key(name)) return false;  // the long way reports the mismatch
    r.open_keys.pop_back();
    r.tag.name = std::string_view(p + 2, n);
    r.tag.attrs = {};
    r.pos += n + 3;
    return true;
}

bool xml_take_simple_element_here(XmlReader& r, std::string_view name, std::string_view& text) {
    if (r.failed) return false;
    if (r.stage_clock) [[unlikely]]
        return sampled(r, [&] { return take_simple_element(r, name, text); });
    return take_simple_element(r, name, text);
}

// Lexed as scan_markup lexes it: for this shape its tag end is the first '>' outside the
// quotes, and its attributes are what next_xml_attribute reads.
static bool take_plain_start_tag(XmlReader& r, std::string_view name, XmlEvent& ev) {
    const char* s = r.buf + r.pos;
    const char* e = r.buf + r.len;
    const size_t n = name.size();
    if (size_t(e - s) < n + 2 || s[0] != '<' || !same_bytes(s + 1, name)) return false;
    const char* const name_end = s + 1 + n;
    const char* p = name_end;
    for (;;) {
        if (p == e) return false;
        if (*p == '>' || *p == '/') break;
        if (*p != ' ') return false;
        while (p < e && *p == ' ') ++p;
        if (p == e) return false;
        if (*p == '>' || *p == '/') break;
        const char* ks = p;
        while (p < e && *p != '=') {
            const char c = *p;
            if (has_class(c, KEY_END) || c == '<' || c == '>' || c == '/') return false;
            ++p;
        }
        if (p == ks || e - p < 2 || p[1] != '"') return false;
        const char* ve = find_byte(p + 2, e, '"');
        if (!ve) return false;
        p = ve + 1;
    }
    const bool empty = *p == '/';
    if (empty && (e - p < 2 || p[1] != '>')) return false;
    const char* gt = empty ? p + 1 : p;
    const XmlStartTag tag{std::string_view(s + 1, n), std::string_view(name_end, size_t(p - name_end))};
    ev = take_start(r, tag, gt, empty);
    return true;
}

bool xml_take_plain_start_tag(XmlReader& r, std::string_view name, XmlEvent& ev) {
    if (r.failed) return false;
    if (r.stage_clock) [[unlikely]]
        return sampled(r, [&] { return take_plain_start_tag(r, name, ev); });
    return take_plain_start_tag(r, name, ev);
}

bool xml_take_end_tag_here(XmlReader& r, std::string_view name) {
    if (r.failed) return false;
    if (r.stage_clock) [[unlikely]]
        return sampled(r, [&] { return take_end_tag(r, name); });
    return take_end_tag(r, name);
}

int xml_next_raw_attribute(XmlAttrCursor& c, XmlAttribute& out) {
    const char* p = c.rest.data();
    const char* e = p + c.rest.size();
    while (p < e && has_class(*p, WS)) ++p;
    if (p == e) { c.rest = {}; return 0; }
    const char* ks = p;
    while (p < e && !has_class(*p, KEY_END)) ++p;
    const char* ke = p;
    while (p < e && is_ws(*p)) ++p;
    if (ks == ke || p == e || *p != '=') {
        // Step over the bad token; always make progress.
        if (ks == ke && p < e) {
            if (*p == '=') ++p;
            while (p < e && is_ws(*p)) ++p;
            if (p < e && (*p == '"' || *p == '\'')) {
                const char* q = static_cast<const char*>(std::memchr(p + 1, *p, size_t(e - p - 1)));
                p = q ? q + 1 : e;
            } else if (p < e) {
                ++p;
            }
        }
        c.rest = std::string_view(p, size_t(e - p));
        return 2;
    }
    ++p;
    while (p < e && is_ws(*p)) ++p;
    if (p == e || (*p != '"' && *p != '\'')) {
        while (p < e && !is_ws(*p)) ++p;
        c.rest = std::string_view(p, size_t(e - p));
        return 2;
    }
    char q = *p++;
    const char* ve = find_byte(p, e, q);
    if (!ve) { c.rest = {}; return 2; }
    out.key = std::string_view(ks, size_t(ke - ks));
    out.value = std::string_view(p, size_t(ve - p));
    c.rest = std::string_view(ve + 1, size_t(e - ve - 1));
    return 1;
}
