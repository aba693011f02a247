// blpapi_standin.cpp: a stand-in for the desktop market-data library, which the tests
// load through BLPAPI_DLL in place of the closed one. It exports the same C entry
// points, answers from a JSON configuration and logs every call. It starts no threads:
// a reply that is delayed or never comes is a sleep inside blpapi_Session_nextEvent.
//
// Index:
//   configuration and log
//   elements (replies and requests)
//   replies per operation
//   entry points
//
// Configuration: the file named by QX_BBG_STANDIN_CONFIG, read again by every
// blpapi_SessionOptions_create (absent or unreadable: empty). Keys, all optional:
//   reference          {security: {field: value}}      values of ReferenceDataRequest
//   invalid_securities [security]                      answered with a securityError
//   field_exceptions   {security or "*": [field]}      listed under fieldExceptions
//   echo               {security: text}                the reply names the security so
//   reference_extra    [entry]                         raw securityData entries added to every reply
//   history            {"security|field": {"rows": [row], "array": bool}}
//   bql                {expression: [message]}         raw top elements, one per message
//   dictionary         [{mnemonic, description, datatype} or {"raw": entry}]
//                      (entries whose mnemonic or description holds the query, any case)
//   delay_ms           {operation: ms}                 the reply is ready that much later
//   delay_send_ms      {"send ordinal": ms}            that send's reply later still
//   never_answer       true or [operation]             the reply never comes
//   split              bool                            one entry or row per message, each in its
//                                                      own event: type 6, the last one type 5
//   status_events      bool                            session and service status events too
//   fail               options_create, session_create, session_start: bool;
//                      open_service, get_service, create_request: {name: n} (the first n calls
//                      fail; -1 every call); send_request, next_event: [send ordinal]
// Values: a number is a float, a string a string, {"float": "nan"|"inf"|"-inf"} a float
// JSON cannot write, {"bytes_hex": "ff41"} a string of raw bytes, another object a
// complex element, an array of objects an array of entries (null: an entry that cannot
// be read), an array of scalars an array of values.
//
// Log: one JSON object per call appended to QX_BBG_STANDIN_LOG, with "call" (the entry
// point without its prefix) and "t_ms" (monotonic milliseconds).
#include <dlfcn.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// C linkage keeps the plain symbol names that a lookup by name needs, and default visibility
// exports them even if the build hides symbols.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

using Json = nlohmann::ordered_json;

// ---------------------------------------------------------------------------
// configuration and log

static uint64_t now_ns() {
    // The monotonic clock is unaffected by changes to the wall clock, so ready times, timeouts and
    // log stamps can be compared with one another.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

static std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Parsing runs with exceptions off: malformed JSON gives a discarded value, which is not an object
// and so becomes an empty configuration, as does a top-level array.
static Json read_config() {
    std::string path = env_or_empty("QX_BBG_STANDIN_CONFIG");
    if (path.empty()) return Json::object();
    std::ifstream in(path);
    if (!in) return Json::object();
    Json j = Json::parse(in, nullptr, false);
    return j.is_object() ? j : Json::object();
}

// Opens, appends and closes per entry, so a line can be read from the file once the call that
// logged it has returned. An empty path turns logging off. 1,500,000 ns is written as a t_ms of
// 1.5.
static void write_log(const std::string& path, Json entry) {
    if (path.empty()) return;
    entry["t_ms"] = (double)now_ns() / 1e6;
    FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return;
    // The replace handler matters for texts with invalid UTF-8, which would otherwise make dump
    // throw; such bytes come out as replacement characters in the log.
    std::string line = entry.dump(-1, ' ', false, Json::error_handler_t::replace);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
}

// Just a JSON true counts as set. A missing group, a group that is not an object, or a value such
// as 1 or "true" reads as false.
static bool config_flag(const Json& config, const char* group, const char* name) {
    auto g = config.find(group);
    if (g == config.end() || !g->is_object()) return false;
    auto v = g->find(name);
    return v != g->end() && v->is_boolean() && v->get<bool>();
}

static bool in_list(const Json& list, const std::string& text) {
    if (!list.is_array()) return false;
    for (const Json& v : list)
        if (v.is_string() && v.get<std::string>() == text) return true;
    return false;
}

// Matches JSON integers alone: 2 matches send 2, while 2.0 and "2" do not.
static bool in_number_list(const Json& list, uint64_t n) {
    if (!list.is_array()) return false;
    for (const Json& v : list)
        if (v.is_number_integer() && v.get<int64_t>() == (int64_t)n) return true;
    return false;
}

// ---------------------------------------------------------------------------
// elements (replies and requests)

struct Scalar {
    // Selects which member holds the value: number when true, text when false. Booleans from the
    // configuration are stored as text.
    bool is_float = false;
    double number = 0;
    std::string text;
    std::string rendered;  // the text of a float, kept for the pointer handed out
};

// A node of a request or reply tree, owning its children. Code elsewhere relies on two rules: a
// Single has exactly one value, so values[0] may be read unchecked, and a null child stands for an
// unreadable entry in a ComplexArray.
struct Element {
    enum Kind { Complex, ComplexArray, Single, Array } kind = Complex;
    std::string name;
    std::vector<std::unique_ptr<Element>> children;  // Complex: members; ComplexArray: entries
    std::vector<Scalar> values;                      // Single (one) and Array
    bool set = false;                                // request texts that were given
};

static std::unique_ptr<Element> make_element(Element::Kind kind, std::string name) {
    auto e = std::make_unique<Element>();
    e->kind = kind;
    e->name = std::move(name);
    return e;
}

// The returned pointer stays good while more children are added, because the vector moves the
// unique_ptrs and not the elements they own. Callers use it to go on filling a child already
// attached.
static Element* add_child(Element& parent, std::unique_ptr<Element> child) {
    parent.children.push_back(std::move(child));
    return parent.children.back().get();
}

static Element* add_text(Element& parent, const std::string& name, const std::string& text) {
    auto e = make_element(Element::Single, name);
    e->values.push_back(Scalar{false, 0, text, {}});
    return add_child(parent, std::move(e));
}

// The size test separates a written-out value from a real complex element: {"float": "nan"} is a
// scalar, while {"float": "nan", "x": 1} is an element with two members.
static bool special_scalar(const Json& j) {
    return j.is_object() && j.size() == 1 && (j.contains("float") || j.contains("bytes_hex"));
}

static Scalar scalar_from_json(const Json& j) {
    Scalar s;
    if (j.is_number()) {
        s.is_float = true;
        s.number = j.get<double>();
    } else if (j.is_string()) {
        s.text = j.get<std::string>();
    } else if (j.is_boolean()) {
        s.text = j.get<bool>() ? "true" : "false";
    } else if (j.is_object() && j.contains("float")) {
        // A "float" whose value is not a string is read as NaN. Strings other than the three named
        // ones go through strtod, so "1.5" gives 1.5.
        std::string f = j["float"].is_string() ? j["float"].get<std::string>() : "nan";
        s.is_float = true;
        s.number = f == "inf" ? INFINITY : f == "-inf" ? -INFINITY : f == "nan" ? NAN : std::strtod(f.c_str(), nullptr);
    } else if (j.is_object() && j.contains("bytes_hex")) {
        std::string hex = j["bytes_hex"].get<std::string>();
        // Takes two hex digits per byte: "ff41" gives the bytes 0xff and 0x41. An odd digit at the
        // end is ignored, so "ff4" gives 0xff alone.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) s.text.push_back((char)std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return s;
}

// Builds the tree recursively, choosing the kind from the JSON shape. Special scalars are excluded
// from the object case first, or {"float": "inf"} would become a complex element with a member
// called float.
static std::unique_ptr<Element> element_from_json(const std::string& name, const Json& j) {
    if (j.is_object() && !special_scalar(j)) {
        auto e = make_element(Element::Complex, name);
        for (auto it = j.begin(); it != j.end(); ++it) add_child(*e, element_from_json(it.key(), it.value()));
        return e;
    }
    if (j.is_array()) {
        // One null or one plain object makes the whole array a ComplexArray, whose other scalars
        // then become Single entries. [1, 2] stays an Array of two values, and an empty array is
        // an Array with none.
        bool complex = false;
        for (const Json& v : j)
            if (v.is_null() || (v.is_object() && !special_scalar(v))) complex = true;
        if (complex) {
            auto e = make_element(Element::ComplexArray, name);
            // Entries take the array's own name. A null is kept as a null child so that it still
            // counts in numValues and holds its index, yet fails when fetched.
            for (const Json& v : j) e->children.push_back(v.is_null() ? nullptr : element_from_json(name, v));
            return e;
        }
        auto e = make_element(Element::Array, name);
        for (const Json& v : j) e->values.push_back(scalar_from_json(v));
        return e;
    }
    // Outside an array, null gives a complex element without members, not an unreadable entry.
    if (j.is_null()) return make_element(Element::Complex, name);
    auto e = make_element(Element::Single, name);
    e->values.push_back(scalar_from_json(j));
    return e;
}

// Looks at direct members of a Complex element and returns the first of that name. The result is a
// mutable pointer into the tree, which the request setters use to write.
static Element* find_child(const Element& e, const std::string& name) {
    if (e.kind != Element::Complex) return nullptr;
    for (const auto& c : e.children)
        if (c && c->name == name) return c.get();
    return nullptr;
}

// A null element gives an empty list, so callers can pass the result of find_child straight in.
// Float values contribute their text, which is empty.
static std::vector<std::string> texts_of(const Element* e) {
    std::vector<std::string> out;
    if (!e) return out;
    for (const Scalar& s : e->values) out.push_back(s.text);
    return out;
}

// What the program put into a request: arrays and the texts that were set.
static Json request_dump(const Element& root) {
    Json out = Json::object();
    for (const auto& c : root.children) {
        // Arrays are listed even when empty, while a text appears once it has been set, even to an
        // empty string. A test can thus tell a text given as empty from one not given.
        if (c->kind == Element::Array) out[c->name] = texts_of(c.get());
        else if (c->kind == Element::Single && c->set) out[c->name] = c->values[0].text;
    }
    return out;
}

// ---------------------------------------------------------------------------
// replies per operation

struct Message {
    // Owns the whole reply tree. Element and string pointers handed to the program point into it
    // and end with the event that holds the message.
    std::unique_ptr<Element> root;
    uint64_t correlation = 0;  // the request's correlation number; 0 for status messages
};

// Owned by the session's queue until blpapi_Session_nextEvent hands it over; from then on
// blpapi_Event_release frees it. The zero ready_ns of a status event makes it due at once.
struct Event {
    int type = 0;
    std::vector<std::unique_ptr<Message>> messages;
    uint64_t ready_ns = 0;
    uint64_t send = 0;  // the send it answers; 0 for status events
};

// Borrows the event without owning it, so the iterator has to be finished with before the event is
// released.
struct MessageIter {
    const Event* event = nullptr;
    size_t next = 0;
};

// Holds the configuration and log path as they were when the options were created. Sessions copy
// this, so a file rewritten later affects options created after that and not sessions already
// made.
struct Options {
    std::string host;
    int port = 0;
    Json config;
    std::string log_path;
};

struct Session;

// Owned by the session that opened it, which makes the raw back pointer valid for as long as the
// service exists.
struct Service {
    std::string name;
    Session* session = nullptr;
};

// Held by the registry and removed with its session. The back pointer lets sendRequest refuse a
// request made on another session.
struct Request {
    std::string service, operation;
    std::unique_ptr<Element> root;
    Session* session = nullptr;
};

struct Session {
    Options options;
    bool started = false;
    // Set when a handler was passed at creation; nextEvent then refuses to be called on this
    // session.
    bool handler_mode = false;
    // Strict first-in, first-out: nextEvent examines the front alone, so a delayed reply also
    // holds back replies and status events queued behind it.
    std::deque<std::unique_ptr<Event>> queue;
    std::map<std::string, std::unique_ptr<Service>> services;  // opened, by name
    std::map<std::string, int64_t> remaining_failures;          // "group:name" → calls left to fail
    std::vector<uint64_t> failed_waits;                         // sends whose wait already failed
    // Numbers the sends from 1 within this session, counting refused ones too. The configuration's
    // send ordinals refer to this count.
    uint64_t sends = 0;
};

// Objects the program has not destroyed. Leaked on purpose while a session exists, so a
// program that keeps the library loaded finds them at exit.
struct Registry {
    // Holds what the entry points hand out as raw pointers. Events, once taken from a queue, and
    // message iterators are not tracked here and belong to the program.
    std::vector<std::unique_ptr<Options>> options;
    std::vector<std::unique_ptr<Session>> sessions;
    std::vector<std::unique_ptr<Request>> requests;
};
// Guards the registry and the objects reached through it. It is not recursive: an entry point that
// called another while holding it would deadlock, so shared work belongs in the static helpers,
// which take no lock.
static std::mutex g_mutex;
static Registry* g_registry = new Registry;

__attribute__((destructor)) static void release_registry() {
    // Unloaded with no session alive: nothing can reach these any more.
    if (g_registry && g_registry->sessions.empty()) {
        delete g_registry;
        g_registry = nullptr;
    }
}

// A null session gives an empty path, so its entry is dropped. An entry about a session that is
// going away must be logged before the session is erased.
static void log_call(const Session* s, Json entry) { write_log(s ? s->options.log_path : "", std::move(entry)); }

// Tells whether this call should fail and uses up one configured failure. The count is read from
// the configuration on first use and then kept per session: with 2, the first two calls fail and
// later ones pass. A negative count is not decremented, so it fails without end.
static bool take_failure(Session* s, const char* group, const std::string& name) {
    std::string key = std::string(group) + ":" + name;
    auto it = s->remaining_failures.find(key);
    if (it == s->remaining_failures.end()) {
        const Json& fail = s->options.config.contains("fail") ? s->options.config["fail"] : Json();
        int64_t n = 0;
        if (fail.is_object() && fail.contains(group) && fail[group].is_object() && fail[group].contains(name) &&
            fail[group][name].is_number_integer())
            n = fail[group][name].get<int64_t>();
        it = s->remaining_failures.emplace(key, n).first;
    }
    if (it->second == 0) return false;
    if (it->second > 0) it->second--;
    return true;
}

// Ties an operation to the one service that offers it. Null marks an unknown operation, which
// createRequest refuses.
static const char* operation_service(const std::string& operation) {
    if (operation == "ReferenceDataRequest" || operation == "HistoricalDataRequest") return "//blp/refdata";
    if (operation == "sendQuery") return "//blp/bqlsvc";
    if (operation == "FieldSearchRequest") return "//blp/apiflds";
    return nullptr;
}

// Creates the elements an operation accepts up front. The setters look names up and add none, so a
// name missing here makes getElement or setElementString return 1. A new operation needs an entry
// here, in operation_service and in queue_reply.
static std::unique_ptr<Element> request_root(const std::string& operation) {
    auto root = make_element(Element::Complex, operation);
    auto array = [&](const char* n) { add_child(*root, make_element(Element::Array, n)); };
    auto text = [&](const char* n) { add_text(*root, n, "")->set = false; };
    if (operation == "ReferenceDataRequest") {
        array("securities");
        array("fields");
    } else if (operation == "HistoricalDataRequest") {
        array("securities");
        array("fields");
        text("startDate");
        text("endDate");
        text("periodicitySelection");
    } else if (operation == "sendQuery") {
        text("expression");
    } else if (operation == "FieldSearchRequest") {
        text("searchSpec");
    }
    return root;
}

// The correlation stays 0 here; queue_reply fills it in for replies, and status messages keep the
// 0.
static std::unique_ptr<Message> message_of(std::unique_ptr<Element> root) {
    auto m = std::make_unique<Message>();
    m->root = std::move(root);
    return m;
}

// A message whose top element holds `entries` as the array `name`.
static std::unique_ptr<Message> array_message(const char* top, const char* name,
                                              std::vector<std::unique_ptr<Element>> entries) {
    auto root = make_element(Element::Complex, top);
    auto array = make_element(Element::ComplexArray, name);
    for (auto& e : entries) array->children.push_back(std::move(e));
    add_child(*root, std::move(array));
    return message_of(std::move(root));
}

// Builds one securityData entry per requested security, in request order, then adds the raw
// extras. Entries are complete before they are divided into messages, so split changes the
// packaging and not the content.
static std::vector<std::unique_ptr<Message>> reference_reply(const Json& config, const Request& r) {
    std::vector<std::string> securities = texts_of(find_child(*r.root, "securities"));
    std::vector<std::string> fields = texts_of(find_child(*r.root, "fields"));
    const Json& reference = config.contains("reference") ? config["reference"] : Json();
    const Json& exceptions = config.contains("field_exceptions") ? config["field_exceptions"] : Json();
    const Json& echo = config.contains("echo") ? config["echo"] : Json();
    std::vector<std::unique_ptr<Element>> entries;
    for (size_t i = 0; i < securities.size(); i++) {
        const std::string& sec = securities[i];
        auto entry = make_element(Element::Complex, "securityData");
        // The echo text changes just the name shown in the reply. Values, errors and exceptions
        // are still looked up under the security as requested.
        std::string named = echo.is_object() && echo.contains(sec) ? echo[sec].get<std::string>() : sec;
        add_text(*entry, "security", named);
        // The position in the request travels as a float, so two entries with the same echoed name
        // can still be told apart.
        add_child(*entry, element_from_json("sequenceNumber", Json((double)i)));
        // An invalid security gets a securityError and no fieldData at all, and its fields are not
        // looked at.
        if (in_list(config.contains("invalid_securities") ? config["invalid_securities"] : Json(), sec)) {
            Element* err = add_child(*entry, make_element(Element::Complex, "securityError"));
            add_text(*err, "message", "Unknown/Invalid security");
            entries.push_back(std::move(entry));
            continue;
        }
        Element* data = add_child(*entry, make_element(Element::Complex, "fieldData"));
        auto ex = make_element(Element::ComplexArray, "fieldExceptions");
        for (const std::string& f : fields) {
            // A field without a configured value is simply left out of fieldData. The exception
            // check below is separate, so a field may have a value and an exception, or neither.
            if (reference.is_object() && reference.contains(sec) && reference[sec].is_object() &&
                reference[sec].contains(f))
                add_child(*data, element_from_json(f, reference[sec][f]));
            // The "*" list applies to every security in addition to the security's own list;
            // either one is enough.
            bool listed = exceptions.is_object() && ((exceptions.contains(sec) && in_list(exceptions[sec], f)) ||
                                                     (exceptions.contains("*") && in_list(exceptions["*"], f)));
            if (listed) {
                auto item = make_element(Element::Complex, "fieldExceptions");
                add_text(*item, "fieldId", f);
                Element* info = add_child(*item, make_element(Element::Complex, "errorInfo"));
                add_text(*info, "message", "Field not valid");
                ex->children.push_back(std::move(item));
            }
        }
        // Attached only when something was listed, so a reply without exceptions lacks the element
        // instead of holding an empty one.
        if (!ex->children.empty()) add_child(*entry, std::move(ex));
        entries.push_back(std::move(entry));
    }
    if (config.contains("reference_extra") && config["reference_extra"].is_array())
        for (const Json& raw : config["reference_extra"]) entries.push_back(element_from_json("securityData", raw));
    std::vector<std::unique_ptr<Message>> out;
    if (config.value("split", false)) {
        for (auto& e : entries) {
            std::vector<std::unique_ptr<Element>> one;
            one.push_back(std::move(e));
            out.push_back(array_message("ReferenceDataResponse", "securityData", std::move(one)));
        }
    } else {
        out.push_back(array_message("ReferenceDataResponse", "securityData", std::move(entries)));
    }
    return out;
}

// The first security and first field alone select the data: securities ["A", "B"] with fields
// ["PX"] use the key "A|PX". An unknown key still gives a message with the security's name and no
// rows.
static std::vector<std::unique_ptr<Message>> history_reply(const Json& config, const Request& r) {
    std::vector<std::string> securities = texts_of(find_child(*r.root, "securities"));
    std::vector<std::string> fields = texts_of(find_child(*r.root, "fields"));
    std::string sec = securities.empty() ? "" : securities[0];
    std::string key = sec + "|" + (fields.empty() ? "" : fields[0]);
    Json spec = config.contains("history") && config["history"].contains(key) ? config["history"][key] : Json::object();
    Json rows = spec.contains("rows") ? spec["rows"] : Json::array();
    bool as_array = spec.value("array", false);
    auto build = [&](const Json& some_rows) {
        auto data = make_element(Element::Complex, "securityData");
        add_text(*data, "security", sec);
        auto field_data = make_element(Element::ComplexArray, "fieldData");
        // A null row becomes an unreadable entry that keeps its place among the others.
        for (const Json& row : some_rows)
            field_data->children.push_back(row.is_null() ? nullptr : element_from_json("fieldData", row));
        add_child(*data, std::move(field_data));
        auto root = make_element(Element::Complex, "HistoricalDataResponse");
        // The same security data is sent either as a one-entry array or as a plain element.
        // getValueAsElement at index 0 reaches it in both forms.
        if (as_array) {
            auto array = make_element(Element::ComplexArray, "securityData");
            array->children.push_back(std::move(data));
            add_child(*root, std::move(array));
        } else {
            add_child(*root, std::move(data));
        }
        return message_of(std::move(root));
    };
    std::vector<std::unique_ptr<Message>> out;
    // Three rows give three messages, each repeating the security name. With no rows or one row
    // there is a single message, so the request is still answered.
    if (config.value("split", false) && rows.size() > 1) {
        for (const Json& row : rows) out.push_back(build(Json::array({row})));
    } else {
        out.push_back(build(rows));
    }
    return out;
}

// The expression must match a configured key exactly, including spaces and case.
static std::vector<std::unique_ptr<Message>> query_reply(const Json& config, const Request& r) {
    const Element* expr = find_child(*r.root, "expression");
    std::string text = expr ? expr->values[0].text : "";
    std::vector<std::unique_ptr<Message>> out;
    if (config.contains("bql") && config["bql"].contains(text) && config["bql"][text].is_array())
        for (const Json& m : config["bql"][text]) out.push_back(message_of(element_from_json("BqlResponse", m)));
    // An unknown expression or an empty list still yields one message with an empty top element,
    // so the query ends instead of waiting for a reply.
    if (out.empty()) out.push_back(message_of(make_element(Element::Complex, "BqlResponse")));
    return out;
}

// Folds ASCII letters only and leaves other bytes as they are, independent of the locale.
static std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

// Keeps dictionary entries whose mnemonic or description contains the query. An empty query is
// found in every text, so it returns the whole dictionary.
static std::vector<std::unique_ptr<Message>> field_search_reply(const Json& config, const Request& r) {
    const Element* spec = find_child(*r.root, "searchSpec");
    std::string query = lower(spec ? spec->values[0].text : "");
    std::vector<std::unique_ptr<Element>> entries;
    if (config.contains("dictionary") && config["dictionary"].is_array()) {
        for (const Json& d : config["dictionary"]) {
            // Raw entries skip the search filter and appear in every field search reply, whatever
            // the query.
            if (d.contains("raw")) {
                entries.push_back(element_from_json("fieldData", d["raw"]));
                continue;
            }
            std::string mnemonic = d.value("mnemonic", ""), description = d.value("description", "");
            if (lower(mnemonic).find(query) == std::string::npos && lower(description).find(query) == std::string::npos)
                continue;
            auto entry = make_element(Element::Complex, "fieldData");
            add_text(*entry, "id", mnemonic);
            Element* info = add_child(*entry, make_element(Element::Complex, "fieldInfo"));
            add_text(*info, "mnemonic", mnemonic);
            add_text(*info, "description", description);
            add_text(*info, "datatype", d.value("datatype", ""));
            entries.push_back(std::move(entry));
        }
    }
    std::vector<std::unique_ptr<Message>> out;
    // Split replies hold up to 100 entries per message: 250 matches give 100, 100 and 50.
    // Otherwise the step is one more than the number of entries, which puts everything in one
    // message and keeps the step above zero.
    size_t per = config.value("split", false) ? 100 : entries.size() + 1;
    // The out.empty() test forces one pass when nothing matched, so an empty result is still sent
    // as a message with an empty array.
    for (size_t i = 0; i < entries.size() || out.empty(); i += per) {
        std::vector<std::unique_ptr<Element>> chunk;
        for (size_t k = i; k < entries.size() && k < i + per; k++) chunk.push_back(std::move(entries[k]));
        out.push_back(array_message("FieldResponse", "fieldData", std::move(chunk)));
        if (entries.empty()) break;
    }
    return out;
}

// Builds the reply at send time and queues it with the time at which it becomes due. The waiting
// itself happens in nextEvent.
static void queue_reply(Session* s, const Request& r, uint64_t send, uint64_t correlation) {
    const Json& config = s->options.config;
    if (config.contains("never_answer")) {
        const Json& never = config["never_answer"];
        // Nothing is queued, yet sendRequest still reports success. The program can learn of this
        // only through its own timeouts.
        if ((never.is_boolean() && never.get<bool>()) || in_list(never, r.operation)) return;
    }
    std::vector<std::unique_ptr<Message>> messages;
    if (r.operation == "ReferenceDataRequest") messages = reference_reply(config, r);
    else if (r.operation == "HistoricalDataRequest") messages = history_reply(config, r);
    else if (r.operation == "sendQuery") messages = query_reply(config, r);
    else messages = field_search_reply(config, r);
    // Every message of a reply carries the number from the request, also when the reply is spread
    // over several events.
    for (auto& m : messages) m->correlation = correlation;
    uint64_t ready = now_ns();
    // Milliseconds become nanoseconds. The two delays add up: 50 for the operation and 20 for this
    // send make the reply due after 70 ms.
    if (config.contains("delay_ms") && config["delay_ms"].contains(r.operation))
        ready += (uint64_t)(config["delay_ms"][r.operation].get<double>() * 1e6);
    // {send ordinal: ms}, after the operation's own delay. (snprintf, not std::to_string: the
    // latter's unique table symbols would keep the library from ever unloading.)
    char ordinal[24];
    // A 64-bit number has at most 20 digits, so 24 characters hold it with its terminator.
    std::snprintf(ordinal, sizeof ordinal, "%llu", (unsigned long long)send);
    if (config.contains("delay_send_ms") && config["delay_send_ms"].contains(ordinal))
        ready += (uint64_t)(config["delay_send_ms"][ordinal].get<double>() * 1e6);
    bool split = config.value("split", false);
    // Unsplit, the messages share a single final event, even when a query has several of them.
    if (!split) {
        auto e = std::make_unique<Event>();
        e->type = 5;
        e->messages = std::move(messages);
        e->ready_ns = ready;
        e->send = send;
        s->queue.push_back(std::move(e));
        return;
    }
    for (size_t i = 0; i < messages.size(); i++) {
        auto e = std::make_unique<Event>();
        // Three messages give event types 6, 6 and 5. They share one ready time, so after the
        // first is due the rest follow without further delay.
        e->type = i + 1 == messages.size() ? 5 : 6;
        e->messages.push_back(std::move(messages[i]));
        e->ready_ns = ready;
        e->send = send;
        s->queue.push_back(std::move(e));
    }
}

// Status events are off unless configured. Their send and correlation stay 0, which keeps them
// clear of the next_event failures and gives them no request to answer.
static void queue_status(Session* s, int type, const char* name) {
    if (!s->options.config.value("status_events", false)) return;
    auto e = std::make_unique<Event>();
    e->type = type;
    e->messages.push_back(message_of(make_element(Element::Complex, name)));
    s->queue.push_back(std::move(e));
}

// ---------------------------------------------------------------------------
// entry points

#define LOCKED std::lock_guard<std::mutex> lock(g_mutex)

// Configuration and log path are read here, so the environment must be set before this call. The
// call is logged ahead of the failure check and so appears even when it returns null.
STANDIN_EXPORT Options* blpapi_SessionOptions_create(void) {
    LOCKED;
    auto o = std::make_unique<Options>();
    o->config = read_config();
    o->log_path = env_or_empty("QX_BBG_STANDIN_LOG");
    write_log(o->log_path, {{"call", "SessionOptions_create"}});
    if (config_flag(o->config, "fail", "options_create")) return nullptr;
    g_registry->options.push_back(std::move(o));
    return g_registry->options.back().get();
}

STANDIN_EXPORT int blpapi_SessionOptions_setServerHost(Options* o, const char* host) {
    LOCKED;
    o->host = host ? host : "";
    write_log(o->log_path, {{"call", "SessionOptions_setServerHost"}, {"host", o->host}});
    return 0;
}

STANDIN_EXPORT int blpapi_SessionOptions_setServerPort(Options* o, unsigned short port) {
    LOCKED;
    o->port = port;
    write_log(o->log_path, {{"call", "SessionOptions_setServerPort"}, {"port", port}});
    return 0;
}

// Handler, dispatcher and user data are not kept or called; the log records whether each was null,
// and a handler marks the session as one that may not use nextEvent.
STANDIN_EXPORT Session* blpapi_Session_create(Options* o, void* handler, void* dispatcher, void* user_data) {
    LOCKED;
    write_log(o->log_path, {{"call", "Session_create"},
                            {"host", o->host},
                            {"port", o->port},
                            {"handler_null", handler == nullptr},
                            {"dispatcher_null", dispatcher == nullptr},
                            {"user_data_null", user_data == nullptr}});
    if (config_flag(o->config, "fail", "session_create")) return nullptr;
    auto s = std::make_unique<Session>();
    // A copy, so the program may destroy its options while the session lives on.
    s->options = *o;
    s->handler_mode = handler != nullptr;
    g_registry->sessions.push_back(std::move(s));
    return g_registry->sessions.back().get();
}

#ifndef QX_STANDIN_WITHOUT_START
// Left out of the build when QX_STANDIN_WITHOUT_START is defined, giving a library in which this
// entry point cannot be found. A failed start leaves started false, and openService then fails
// too.
STANDIN_EXPORT int blpapi_Session_start(Session* s) {
    LOCKED;
    bool fails = config_flag(s->options.config, "fail", "session_start");
    log_call(s, {{"call", "Session_start"}, {"ok", !fails}});
    if (fails) return 1;
    s->started = true;
    queue_status(s, 2, "SessionStarted");
    return 0;
}
#endif

STANDIN_EXPORT int blpapi_Session_openService(Session* s, const char* name) {
    LOCKED;
    std::string n = name ? name : "";
    // take_failure comes last on purpose: a call refused because the session is not started or the
    // name is unknown does not use up a configured failure.
    bool ok = s->started && (n == "//blp/refdata" || n == "//blp/bqlsvc" || n == "//blp/apiflds") && !take_failure(s, "open_service", n);
    log_call(s, {{"call", "Session_openService"}, {"service", n}, {"ok", ok}});
    if (!ok) return 1;
    // Opening a service again keeps the existing object, so pointers handed out by getService stay
    // valid. The status event is queued again all the same.
    if (!s->services.count(n)) {
        auto svc = std::make_unique<Service>();
        svc->name = n;
        svc->session = s;
        s->services.emplace(n, std::move(svc));
    }
    queue_status(s, 9, "ServiceOpened");
    return 0;
}

// Finds services that were opened before and does not open one itself. The pointer belongs to the
// session and ends with it; on failure out is left untouched.
STANDIN_EXPORT int blpapi_Session_getService(Session* s, Service** out, const char* name) {
    LOCKED;
    std::string n = name ? name : "";
    auto it = s->services.find(n);
    bool ok = it != s->services.end() && !take_failure(s, "get_service", n);
    log_call(s, {{"call", "Session_getService"}, {"service", n}, {"ok", ok}});
    if (!ok) return 1;
    *out = it->second.get();
    return 0;
}

// Fails unless the operation belongs to this very service, for example sendQuery on //blp/refdata.
// As in openService, the configured failure is used up only by a call that would otherwise
// succeed.
STANDIN_EXPORT int blpapi_Service_createRequest(Service* svc, Request** out, const char* operation) {
    LOCKED;
    std::string op = operation ? operation : "";
    const char* home = operation_service(op);
    bool ok = home && svc->name == home && !take_failure(svc->session, "create_request", op);
    log_call(svc->session, {{"call", "Service_createRequest"}, {"service", svc->name}, {"operation", op}, {"ok", ok}});
    if (!ok) return 1;
    auto r = std::make_unique<Request>();
    r->service = svc->name;
    r->operation = op;
    r->root = request_root(op);
    r->session = svc->session;
    // The registry keeps the request until its session is destroyed; sending does not consume it.
    g_registry->requests.push_back(std::move(r));
    *out = g_registry->requests.back().get();
    return 0;
}

// Hands out the request's own tree, so values set through it are what sendRequest logs and
// answers.
STANDIN_EXPORT Element* blpapi_Request_elements(Request* r) {
    LOCKED;
    return r->root.get();
}

STANDIN_EXPORT int blpapi_Element_getElement(const Element* e, Element** out, const char* name, const void* name_object) {
    LOCKED;
    // The program names elements by text; a name object would be a mistake here.
    if (!e || !name || name_object) return 1;
    Element* c = find_child(*e, name);
    if (!c) return 1;
    *out = c;
    return 0;
}

STANDIN_EXPORT int blpapi_Element_setValueString(Element* e, const char* value, size_t index) {
    LOCKED;
    if (!e || !value || e->kind != Element::Array) return 1;
    // Both forms of -1 mean append, because a 32-bit 0xFFFFFFFF widened to a 64-bit size_t is not
    // equal to (size_t)-1.
    if (index == (size_t)-1 || index == 0xFFFFFFFFu) {
        e->values.push_back(Scalar{false, 0, value, {}});
        return 0;
    }
    // Existing values can be replaced but gaps cannot be made: with two values, index 1 overwrites
    // the second and index 2 is refused.
    if (index >= e->values.size()) return 1;
    e->values[index].text = value;
    return 0;
}

STANDIN_EXPORT int blpapi_Element_setElementString(Element* e, const char* name, const void* name_object,
                                                   const char* value) {
    LOCKED;
    if (!e || !name || !value || name_object) return 1;
    Element* c = find_child(*e, name);
    // Arrays are refused here; they are filled through getElement and setValueString.
    if (!c || c->kind != Element::Single) return 1;
    c->values[0].text = value;
    c->set = true;
    return 0;
}

STANDIN_EXPORT int blpapi_Session_sendRequest(Session* s, const Request* r, const void* cid, void* identity,
                                              void* event_queue, const char* label, int label_length) {
    LOCKED;
    // Counted before the checks, so a refused send also takes an ordinal and the next one moves
    // up.
    uint64_t send = ++s->sends;
    unsigned char bytes[56];
    // The caller must supply at least 56 readable bytes. Copying them out avoids assuming that the
    // pointer is aligned for wider reads.
    std::memcpy(bytes, cid, 56);
    uint32_t word;
    uint64_t value;
    std::memcpy(&word, bytes, 4);
    std::memcpy(&value, bytes + 8, 8);
    // Bytes 4 to 7 and 16 to 55 surround the word and the number and must be zero for cid_valid. A
    // wrong record is only logged, not refused, so a test has to check the log entry.
    bool zeros = bytes[4] == 0 && bytes[5] == 0 && bytes[6] == 0 && bytes[7] == 0;
    for (int i = 16; i < 56; i++) zeros = zeros && bytes[i] == 0;
    // Refuses sends whose ordinal is configured to fail, and requests created on another session.
    bool fails = in_number_list(s->options.config.contains("fail") ? s->options.config["fail"].value("send_request", Json())
                                                                   : Json(),
                                send) ||
                 r->session != s;
    log_call(s, {{"call", "Session_sendRequest"},
                 {"send", send},
                 {"service", r->service},
                 {"operation", r->operation},
                 {"elements", request_dump(*r->root)},
                 {"correlation", value},
                 {"cid_valid", word == 0x138 && zeros},
                 {"extras_null", identity == nullptr && event_queue == nullptr && label == nullptr && label_length == 0},
                 {"ok", !fails}});
    if (fails) return 1;
    queue_reply(s, *r, send, value);
    return 0;
}

// Waits for the front event by sleeping in short naps. It returns that event when due, a type 10
// event at the timeout, or 1 for a configured failure. A session must not be destroyed while a
// thread is in here, since it is used again after each nap.
STANDIN_EXPORT int blpapi_Session_nextEvent(Session* s, Event** out, unsigned int timeout_ms) {
    std::unique_lock<std::mutex> lock(g_mutex);
    uint64_t start = now_ns();
    // A timeout of 0 means waiting without a limit. With 500, the limit is start plus 500,000,000
    // ns.
    uint64_t until = timeout_ms ? start + (uint64_t)timeout_ms * 1000000ull : UINT64_MAX;
    // Logged on entry, before the waiting, so the log shows a wait that is still going on.
    log_call(s, {{"call", "Session_nextEvent"}, {"timeout_ms", timeout_ms}});
    if (s->handler_mode || !out) return 1;
    const Json& fail = s->options.config.contains("fail") ? s->options.config["fail"] : Json();
    for (;;) {
        uint64_t wake = until;
        if (!s->queue.empty()) {
            Event* front = s->queue.front().get();
            // Copied because the loop below frees the event that front points to.
            uint64_t send = front->send;
            bool failed_before = false;
            for (uint64_t f : s->failed_waits) failed_before = failed_before || f == send;
            // A configured failure strikes as soon as the reply reaches the front, without waiting
            // for it to be due. Status events have send 0 and are passed over.
            if (send && !failed_before && fail.is_object() && in_number_list(fail.value("next_event", Json()), send)) {
                // The send is remembered and its queued events are dropped, so the failure happens
                // once and the next call moves on to whatever follows.
                s->failed_waits.push_back(send);
                while (!s->queue.empty() && s->queue.front()->send == send) s->queue.pop_front();
                log_call(s, {{"call", "Session_nextEvent"}, {"failed_for_send", send}});
                return 1;
            }
            // Checked before the timeout, so an event that is already due is delivered even if the
            // limit has just passed.
            if (front->ready_ns <= now_ns()) {
                *out = s->queue.front().release();
                s->queue.pop_front();
                return 0;
            }
            // Wake at whichever comes first, the front event's ready time or the caller's limit.
            wake = std::min(wake, front->ready_ns);
        }
        uint64_t now = now_ns();
        if (now >= until) {
            // This event was not in the queue, but the program frees it with blpapi_Event_release
            // like the others.
            auto e = new Event;
            e->type = 10;  // timed out: no messages
            *out = e;
            return 0;
        }
        // Naps are capped at 20 ms because nothing signals a new event: one queued by another
        // thread is noticed at the next wake-up. A reply due in 50 ms takes naps of about 20, 20
        // and 10.
        uint64_t nap = std::min<uint64_t>(wake > now ? wake - now : 0, 20'000'000ull);
        // The lock must be given up during the nap, or calls from other threads, including the
        // send being waited for, would block.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::nanoseconds(nap ? nap : 1'000'000));
        lock.lock();
    }
}

STANDIN_EXPORT void blpapi_SessionOptions_destroy(Options* o) {
    LOCKED;
    // The log path is read from the options, so this has to come before they are erased.
    write_log(o ? o->log_path : "", {{"call", "SessionOptions_destroy"}});
    auto& all = g_registry->options;
    for (size_t i = 0; i < all.size(); i++)
        if (all[i].get() == o) {
            all.erase(all.begin() + (std::ptrdiff_t)i);
            break;
        }
}

STANDIN_EXPORT void blpapi_Session_destroy(Session* s) {
    LOCKED;
    log_call(s, {{"call", "Session_destroy"}});
    auto& requests = g_registry->requests;
    // Requests go first because they point back to the session. Walking backwards keeps the
    // indexes still to be visited right while entries are erased.
    for (size_t i = requests.size(); i-- > 0;)
        if (requests[i]->session == s) requests.erase(requests.begin() + (std::ptrdiff_t)i);
    auto& all = g_registry->sessions;
    for (size_t i = 0; i < all.size(); i++)
        if (all[i].get() == s) {
            // Frees the session with its services and queued events. Events already handed out are
            // not part of it and still need their release.
            all.erase(all.begin() + (std::ptrdiff_t)i);
            break;
        }
}

// The 56-byte record the library returns: an integer id when the message answers a request.
struct CorrelationRecord {
    // The layout must add up to 56 bytes, 4 + 4 + 8 + 40, and put the number at offset 8, where
    // sendRequest also reads it.
    uint32_t word = 0;
    uint32_t zero = 0;
    uint64_t value = 0;
    uint8_t rest[40] = {};
};

STANDIN_EXPORT CorrelationRecord blpapi_Message_correlationId(const Message* m, size_t index) {
    LOCKED;
    CorrelationRecord r;
    // Status messages, whose correlation is 0, and indexes other than 0 get a record of zeros.
    if (m && index == 0 && m->correlation) {
        // 56 plus 1 shifted left by 8 is 0x38 + 0x100 = 0x138, the same word that sendRequest
        // expects in the record it receives.
        r.word = 56u | (1u << 8);
        r.value = m->correlation;
    }
    return r;
}

STANDIN_EXPORT int blpapi_Event_eventType(const Event* e) {
    LOCKED;
    // Null gives 0, a type that is not used for queued or timeout events.
    return e ? e->type : 0;
}

// Frees the messages and their trees too, so element and string pointers taken from this event end
// here. A null event is accepted.
STANDIN_EXPORT int blpapi_Event_release(const Event* e) {
    LOCKED;
    delete e;
    return 0;
}

STANDIN_EXPORT MessageIter* blpapi_MessageIterator_create(const Event* e) {
    LOCKED;
    auto it = new MessageIter;
    it->event = e;
    return it;
}

STANDIN_EXPORT int blpapi_MessageIterator_next(MessageIter* it, Message** out) {
    LOCKED;
    // Returns 1 at the end and leaves out untouched, so callers loop while the result is 0. The
    // message handed out still belongs to the event.
    if (!it || !it->event || it->next >= it->event->messages.size()) return 1;
    *out = it->event->messages[it->next++].get();
    return 0;
}

// Frees the iterator alone; the event needs its own release.
STANDIN_EXPORT void blpapi_MessageIterator_destroy(MessageIter* it) {
    LOCKED;
    delete it;
}

STANDIN_EXPORT Element* blpapi_Message_elements(const Message* m) {
    LOCKED;
    return m ? m->root.get() : nullptr;
}

STANDIN_EXPORT size_t blpapi_Element_numValues(const Element* e) {
    LOCKED;
    if (!e) return 0;
    // Null entries are counted too, so a caller can meet an index below this number that
    // getValueAsElement refuses.
    if (e->kind == Element::ComplexArray) return e->children.size();
    if (e->kind == Element::Array) return e->values.size();
    // Single and Complex elements count as one value, even a Complex without members.
    return 1;
}

STANDIN_EXPORT int blpapi_Element_getValueAsElement(const Element* e, Element** out, size_t index) {
    LOCKED;
    if (!e) return 1;
    // A complex element is its own value at index 0, which lets the same reading loop handle a
    // plain element and an array of them.
    if (e->kind == Element::Complex && index == 0) {
        *out = const_cast<Element*>(e);
        return 0;
    }
    if (e->kind != Element::ComplexArray || index >= e->children.size() || !e->children[index]) return 1;
    *out = e->children[index].get();
    return 0;
}

STANDIN_EXPORT int blpapi_Element_getValueAsString(const Element* e, const char** out, size_t index) {
    LOCKED;
    if (!e || (e->kind != Element::Single && e->kind != Element::Array) || index >= e->values.size()) return 1;
    // The const is cast away because a float's text is produced on demand and stored in the
    // scalar; a local buffer would be gone once the caller used the pointer.
    Scalar& s = const_cast<Scalar&>(e->values[index]);
    if (!s.is_float) {
        *out = s.text.c_str();
        return 0;
    }
    char buf[64];
    // Fifteen significant digits hide binary rounding: 0.1 reads as "0.1" and 100.0 as "100".
    std::snprintf(buf, sizeof buf, "%.15g", s.number);
    s.rendered = buf;
    *out = s.rendered.c_str();
    return 0;
}

STANDIN_EXPORT int blpapi_Element_getValueAsFloat64(const Element* e, double* out, size_t index) {
    LOCKED;
    if (!e || (e->kind != Element::Single && e->kind != Element::Array) || index >= e->values.size()) return 1;
    // Text is not converted: a value configured as "1.5" is refused here and can be read only as a
    // string.
    if (!e->values[index].is_float) return 1;
    *out = e->values[index].number;
    return 0;
}
