// fit_number.cpp: shortening a General number to its column.
#include "grid/fit_number.h"

#include <cmath>
#include <cstdio>

#include "model/format/display_text.h"
#include "model/format/format_code.h"

// The value with p mantissa decimals as mantissa, "E", sign, two or more exponent digits.
static std::string scientific(double v, int p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*E", p, v);
    std::string s(buf);
    size_t e = s.find('E');
    if (e == std::string::npos || e + 2 > s.size()) return s;
    std::string mantissa = s.substr(0, e);
    char sign = s[e + 1];
    std::string digits = s.substr(e + 2);
    while (digits.size() > 2 && digits[0] == '0') digits.erase(0, 1);
    if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
    return mantissa + "E" + sign + digits;
}

void fit_number_text(double value, std::string_view general, TextMeasurer& measure, const CellTextStyle& style,
                     float max_width, std::string& out) {
    // Into the caller's buffer: a warm screen of fitted numbers allocates nothing.
    out.assign(general.data(), general.size());
    if (measure.text_width(out, style) <= max_width) return;
    size_t dot = out.find('.');
    if (dot != std::string::npos) {
        size_t end = out.find('.', dot + 1);
        size_t n = (end == std::string::npos ? out.size() : end) - dot - 1;
        for (size_t d = n; d-- > 0;) {
            std::string t = fixed_decimal_text(std::fabs(value), unsigned(d), false);
            if (value < 0 && t.find_first_not_of("0.") != std::string::npos) t.insert(0, "-");
            if (measure.text_width(t, style) <= max_width) {
                out = std::move(t);
                return;
            }
        }
    }
    for (int p = 4; p >= 0; --p) {
        out = scientific(value, p);
        if (measure.text_width(out, style) <= max_width) return;
    }
}
