// form_template.cpp: matching a text against a known one, digits of relative rows aside.
#include "formula/parse/form_template.h"

#include <cstring>

// Recognizes a formula text as a filled copy of a known one by a single walk over both texts.
// make_form_template cuts the known body into runs of digits and gives each run a role;
// match_form_template then walks a new body in step with it, comparing bytes outside the relative
// rows and reading the rows' digits with read_row. The template has to be made before it can
// match: usable is cleared first and set last, so an early return leaves a template that refuses
// every text.
static bool is_digit(char c) { return c >= '0' && c <= '9'; }

void make_form_template(FormTemplate& t, std::string_view body, const RelativeRowDigits& rows, uint32_t base_row,
                        uint32_t base_col, uint32_t form) {
    t.usable = false;
    if (!rows.known || (rows.count > 0 && rows.row[0] != base_row)) return;
    t.body.assign(body);
    t.roles.clear();
    uint32_t k = 0;
    for (size_t i = 0; i < body.size();) {
        if (!is_digit(body[i])) {
            ++i;
            continue;
        }
        uint8_t role = 0;
        // A role is the row's place plus one, so 0 stays free for runs that must match as they
        // are. In "A1+B3*2" with both rows relative the roles are 1, 2, 0.
        if (k < rows.count && rows.begin[k] == i) role = (uint8_t)(++k);
        // With at most 255 runs a role fits its byte.
        if (t.roles.size() == 255) return;
        t.roles.push_back(role);
        while (i < body.size() && is_digit(body[i])) ++i;
    }
    if (k != rows.count) return;  // a row's digits not where a run starts
    for (uint32_t j = 0; j < rows.count; ++j) t.distance[j] = (int64_t)rows.row[j] - (int64_t)rows.row[0];
    t.rows = rows.count;
    t.base_col = base_col;
    t.form = form;
    t.usable = true;
}

// A row's digits as the tokenizer reads them: 1-based, to 0-based; false past 32 bits or at 0.
static bool read_row(const char* p, size_t n, uint32_t& row) {
    if (n > 10) {
        // Leading zeros read as nothing; more digits than that do not fit.
        while (n > 10 && *p == '0') ++p, --n;
        if (n > 10) return false;
    }
    uint64_t r = 0;
    for (size_t i = 0; i < n; ++i) r = r * 10 + (uint64_t)(p[i] - '0');
    // The largest row text accepted is 4294967296, which becomes 4294967295.
    if (r == 0 || r - 1 > UINT32_MAX) return false;
    row = (uint32_t)(r - 1);
    return true;
}

bool match_form_template(const FormTemplate& t, std::string_view body, uint32_t& base_row, uint32_t& base_col) {
    if (!t.usable) return false;
    const char* a = t.body.data();
    const char* a_end = a + t.body.size();
    const char* b = body.data();
    const char* b_end = b + body.size();
    uint32_t row[RELATIVE_ROWS_MAX];
    size_t run = 0;
    while (a < a_end && b < b_end) {
        if (!is_digit(*a)) {
            if (*a != *b) return false;
            ++a, ++b;
            continue;
        }
        if (!is_digit(*b)) return false;
        const char* a_run = a;
        const char* b_run = b;
        while (a < a_end && is_digit(*a)) ++a;
        while (b < b_end && is_digit(*b)) ++b;
        const uint8_t role = t.roles[run++];
        if (role == 0) {
            if (a - a_run != b - b_run || std::memcmp(a_run, b_run, (size_t)(a - a_run)) != 0) return false;
        } else if (!read_row(b_run, (size_t)(b - b_run), row[role - 1])) {
            return false;
        }
    }
    if (a != a_end || b != b_end) return false;
    // With distances 0 and 2, "A5+B7*2" reads rows 4 and 6 and matches with base row 4; "A5+B8*2"
    // fails here.
    for (uint32_t k = 1; k < t.rows; ++k)
        if ((int64_t)row[k] - (int64_t)row[0] != t.distance[k]) return false;
    base_row = t.rows ? row[0] : 0;
    base_col = t.base_col;
    return true;
}
