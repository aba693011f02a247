// json_writer.h: the JSON values the program writes (analysis exports, tool results,
// run metadata) and their two text forms.
//
// Index:
//   JsonValue, JsonKind       null, bool, integer, number, string, array, object
//   json_* constructors       json_null, json_bool, json_integer, json_number, json_string,
//                             json_array, json_object
//   json_set, json_push, json_get
//   json_write_compact        {"a":1.0,"b":[1,2]}
//   json_write_pretty         two blanks per level, "[]" and "{}" for empty containers
//   append_json               either form, appended at a nesting level
//   append_json_number, append_json_string
//
// The text forms are file formats others read:
//   - object members come out in ascending byte order of their names, whatever the
//     order they were set in (setting a name again replaces its value);
//   - a number is the shortest digit string that reads back as the same double:
//     positional from 0.00001 up to below 1e16 with ".0" on whole numbers (1234.0, 0.0),
//     otherwise scientific with a lower-case "e" and no "+" (1.5e-7, 1e16, 2.5e20);
//     a non-finite number is written null; integers (counts, codes, ids) carry no ".0";
//   - strings escape the quote, the backslash, \b \t \n \f \r and other controls as \u00xx
//     (lower-case hex); every other character is written as UTF-8, and text that is not
//     valid UTF-8 has each bad byte replaced by U+FFFD, so no writer call can fail.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class JsonKind : uint8_t { Null, Bool, Integer, Number, String, Array, Object };

struct JsonValue {
    JsonKind kind = JsonKind::Null;
    bool boolean = false;
    int64_t integer = 0;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;                            // Array
    std::vector<std::pair<std::string, JsonValue>> members;  // Object, sorted by name

    // Defined in json_writer.cpp: where they would be defined implicitly, clang cannot yet
    // complete the members' pair type.
    JsonValue();
    JsonValue(const JsonValue&);
    JsonValue(JsonValue&&) noexcept;
    JsonValue& operator=(const JsonValue&);
    JsonValue& operator=(JsonValue&&) noexcept;
    ~JsonValue();
};

JsonValue json_null();
JsonValue json_bool(bool b);
JsonValue json_integer(int64_t v);
JsonValue json_number(double v);
JsonValue json_string(std::string_view s);
JsonValue json_array();
JsonValue json_object();

// Object member by name: inserted in order, or replaced.
void json_set(JsonValue& object, std::string_view name, JsonValue value);
void json_push(JsonValue& array, JsonValue value);
// The member's value, or null when the object has none.
const JsonValue* json_get(const JsonValue& object, std::string_view name);

std::string json_write_compact(const JsonValue& v);
std::string json_write_pretty(const JsonValue& v);
// Appends a value: compact when level < 0, else pretty as if nested `level` deep (an
// element of a top-level array is at level 1), so long lists are written piece by piece.
void append_json(std::string& out, const JsonValue& v, int level);

void append_json_number(std::string& out, double v);
void append_json_string(std::string& out, std::string_view s);
