// json_writer.cpp: JSON values and their compact and pretty texts (see json_writer.h).
//
// Index:
//   constructors, json_set, json_push, json_get
//   append_json_number, append_json_string
//   write_value (compact and pretty), json_write_compact, json_write_pretty
#include "analysis/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/utf8.h"

// Values own their children through items and members, so a copy duplicates the whole subtree
// while a move hands it over.
JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

JsonValue json_null() { return JsonValue{}; }

JsonValue json_bool(bool b) {
    JsonValue v;
    v.kind = JsonKind::Bool;
    v.boolean = b;
    return v;
}

// Kept apart from json_number because the written text differs: integer 5 becomes "5" and number 5
// becomes "5.0".
JsonValue json_integer(int64_t i) {
    JsonValue v;
    v.kind = JsonKind::Integer;
    v.integer = i;
    return v;
}

// Infinities and NaN may be stored; they turn into null when written.
JsonValue json_number(double d) {
    JsonValue v;
    v.kind = JsonKind::Number;
    v.number = d;
    return v;
}

JsonValue json_string(std::string_view s) {
    JsonValue v;
    v.kind = JsonKind::String;
    v.text = std::string(s);
    return v;
}

JsonValue json_array() {
    JsonValue v;
    v.kind = JsonKind::Array;
    return v;
}

JsonValue json_object() {
    JsonValue v;
    v.kind = JsonKind::Object;
    return v;
}

// std::string compares bytes as unsigned char, which is the byte order the format asks.
void json_set(JsonValue& object, std::string_view name, JsonValue value) {
    // Members stay sorted by name with no duplicates as long as they are added through here.
    // Setting "a" after "b" places it first, and setting "a" again replaces its value, so output
    // order does not depend on insertion order.
    auto& m = object.members;
    auto it = std::lower_bound(m.begin(), m.end(), name,
                               [](const std::pair<std::string, JsonValue>& e, std::string_view n) { return e.first < n; });
    if (it != m.end() && it->first == name) it->second = std::move(value);
    else m.emplace(it, std::string(name), std::move(value));
}

// The kind is not checked. Items pushed onto a value that is not an Array are kept but never
// written, since write_value reads items for that kind alone.
void json_push(JsonValue& array, JsonValue value) { array.items.push_back(std::move(value)); }

// Returns null when the name is absent. The pointer leads into the object's member storage, so a
// later json_set on that object can invalidate it.
const JsonValue* json_get(const JsonValue& object, std::string_view name) {
    for (const auto& [k, v] : object.members)
        if (k == name) return &v;
    return nullptr;
}

// ---------------------------------------------------------------------------
// numbers and strings

void append_json_number(std::string& out, double v) {
    // JSON has no notation for infinities or NaN.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // Zero is handled apart so that its sign survives and the digit layout below can assume a
    // nonzero leading digit.
    if (v == 0) {
        out += std::signbit(v) ? "-0.0" : "0.0";
        return;
    }
    // The shortest round-trip digits with their exponent: [-]d[.ddd]e(+|-)xx.
    char buf[64];
    // 64 bytes are ample: the shortest form of a double has at most 17 digits plus sign, point and
    // exponent, so the result needs no error check.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, (size_t)(r.ptr - buf));
    if (s[0] == '-') {
        out.push_back('-');
        s.remove_prefix(1);
    }
    size_t e = s.find('e');
    // Collects the digits without the point. "1.2345e+03" gives "12345" with exponent 3; in
    // "1e+20" the e is at index 1 and there is no fraction to add.
    std::string digits(1, s[0]);
    if (e > 1) digits.append(s.substr(2, e - 2));
    int exponent = 0;
    std::string_view ex = s.substr(e + 1);
    bool negative_exponent = ex[0] == '-';
    // std::from_chars does not accept a plus sign, so the sign is removed here and applied
    // afterwards.
    if (ex[0] == '-' || ex[0] == '+') ex.remove_prefix(1);
    std::from_chars(ex.data(), ex.data() + ex.size(), exponent);
    if (negative_exponent) exponent = -exponent;

    double a = std::fabs(v);
    if (a >= 1e-5 && a < 1e16) {
        int point = exponent + 1;  // digits before the decimal point
        // 0.00012 has digits "12" and exponent -4, so point is -3 and three zeros go between "0."
        // and the digits.
        if (point <= 0) {
            out += "0.";
            out.append((size_t)-point, '0');
            out += digits;
        } else if ((size_t)point >= digits.size()) {
            // 1500 has digits "15" and point 4: two zeros fill it up to "1500", and ".0" marks it
            // as a number rather than an integer.
            out += digits;
            out.append((size_t)point - digits.size(), '0');
            out += ".0";
        } else {
            // 1234.5 has digits "12345" and point 4, which splits them into "1234" and "5".
            out.append(digits, 0, (size_t)point);
            out.push_back('.');
            out.append(digits, (size_t)point);
        }
        return;
    }
    out.push_back(digits[0]);
    if (digits.size() > 1) {
        out.push_back('.');
        out.append(digits, 1);
    }
    out.push_back('e');
    // to_string drops the plus sign and padding that to_chars wrote, so 1e+20 becomes "1e20" and
    // 2.5e-07 becomes "2.5e-7".
    out += std::to_string(exponent);
}

static void append_escaped(std::string& out, std::string_view s) {
    static const char HEX[] = "0123456789abcdef";
    out.push_back('"');
    for (char ch : s) {
        // Without the unsigned conversion, bytes of multi-byte characters could be negative where
        // char is signed, and would pass the c < 0x20 test as control characters.
        unsigned char c = (unsigned char)ch;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(HEX[c >> 4]);
                out.push_back(HEX[c & 15]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

void append_json_string(std::string& out, std::string_view s) {
    // Names and texts may hold arbitrary bytes; invalid UTF-8 is replaced before escaping so that
    // it does not reach the output as it stands.
    if (utf8_is_valid(s)) append_escaped(out, s);
    else append_escaped(out, utf8_lossy(s));
}

// ---------------------------------------------------------------------------
// values

static void newline_indent(std::string& out, int level) {
    out.push_back('\n');
    out.append((size_t)level * 2, ' ');
}

// pretty < 0 writes the compact form; otherwise it is the current nesting level.
static void write_value(std::string& out, const JsonValue& v, int pretty) {
    switch (v.kind) {
    case JsonKind::Null: out += "null"; return;
    case JsonKind::Bool: out += v.boolean ? "true" : "false"; return;
    case JsonKind::Integer: out += std::to_string(v.integer); return;
    case JsonKind::Number: append_json_number(out, v.number); return;
    case JsonKind::String: append_json_string(out, v.text); return;
    case JsonKind::Array:
        // Empty containers stay on one line in the pretty form too, with no line break between the
        // brackets.
        if (v.items.empty()) {
            out += "[]";
            return;
        }
        out.push_back('[');
        for (size_t i = 0; i < v.items.size(); ++i) {
            if (i) out.push_back(',');
            if (pretty >= 0) newline_indent(out, pretty + 1);
            // Children go one level deeper, while compact mode passes -1 down unchanged. The
            // closing bracket returns to the container's own level.
            write_value(out, v.items[i], pretty >= 0 ? pretty + 1 : -1);
        }
        if (pretty >= 0) newline_indent(out, pretty);
        out.push_back(']');
        return;
    case JsonKind::Object:
        if (v.members.empty()) {
            out += "{}";
            return;
        }
        out.push_back('{');
        for (size_t i = 0; i < v.members.size(); ++i) {
            if (i) out.push_back(',');
            if (pretty >= 0) newline_indent(out, pretty + 1);
            append_json_string(out, v.members[i].first);
            out += pretty >= 0 ? ": " : ":";
            write_value(out, v.members[i].second, pretty >= 0 ? pretty + 1 : -1);
        }
        if (pretty >= 0) newline_indent(out, pretty);
        out.push_back('}');
        return;
    }
}

// Appends a value inside text already being written at the given level. Its first line gets no
// indent, as the caller has placed the cursor; any negative level means compact.
void append_json(std::string& out, const JsonValue& v, int level) { write_value(out, v, level < 0 ? -1 : level); }

std::string json_write_compact(const JsonValue& v) {
    std::string out;
    write_value(out, v, -1);
    return out;
}

std::string json_write_pretty(const JsonValue& v) {
    std::string out;
    write_value(out, v, 0);
    return out;
}
