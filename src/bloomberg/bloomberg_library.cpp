/*
 * Tries the candidate paths in order until one loads, then looks up each entry point by name and
 * stores its address in the api struct. The name array and the assignments expand from one list,
 * QX_BBG_ENTRY_POINTS, and that shared order is what pairs an address with its member. Loading
 * comes first because resolving needs the handle, which the caller then owns.
 */
#include "bloomberg/bloomberg_library.h"

#include "platform/environment.h"
#include "platform/shared_library.h"

const char* const BBG_ENTRY_POINT_NAMES[BBG_ENTRY_POINT_COUNT] = {
#define QX_BBG_NAME(name, ret, params) #name,
    QX_BBG_ENTRY_POINTS(QX_BBG_NAME)
#undef QX_BBG_NAME
};

std::vector<std::string> bbg_library_candidates() {
    std::vector<std::string> out;
    if (std::optional<std::string> env = env_text("BLPAPI_DLL")) out.push_back(*env);
    out.push_back(BBG_LIBRARY_INSTALL_PATH);
    out.push_back(BBG_LIBRARY_NAME);
    return out;
}

void* bbg_load_library(std::string& error) {
    // With BLPAPI_DLL set the user named a library: every failure is reported, the
    // variable's first. Without it, only the last (the loader's search) is.
    const bool named = env_text("BLPAPI_DLL").has_value();
    std::string failures;
    for (const std::string& candidate : bbg_library_candidates()) {
        std::string why;
        if (void* library = shared_library_open(candidate, why)) return library;
        // Without BLPAPI_DLL each failure wipes the one before it; with it, two failures build up
        // as "a: why; b: why".
        if (!named || failures.empty()) failures.clear();
        else failures += "; ";
        failures += candidate + ": " + why;
    }
    if (failures.empty()) failures = "no candidate paths";
    error = std::string("could not load ") + BBG_LIBRARY_NAME + " (" + failures + ")";
    return nullptr;
}

bool bbg_resolve_entry_points(void* library, BloombergApi& api, std::string& error) {
    void* found[BBG_ENTRY_POINT_COUNT];
    for (size_t i = 0; i < BBG_ENTRY_POINT_COUNT; i++) {
        std::string why;
        found[i] = shared_library_symbol(library, BBG_ENTRY_POINT_NAMES[i], why);
        if (!found[i]) {
            error = std::string("missing symbol ") + BBG_ENTRY_POINT_NAMES[i] + ": " + why;
            return false;
        }
    }
    // Assigning starts only after every lookup succeeded, so a failed call leaves api as it was.
    size_t next = 0;
#define QX_BBG_ASSIGN(name, ret, params) api.name = reinterpret_cast<ret(*) params>(found[next++]);
    QX_BBG_ENTRY_POINTS(QX_BBG_ASSIGN)
#undef QX_BBG_ASSIGN
    return true;
}
