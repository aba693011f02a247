// Finding, loading and binding the market-data library, and opening its session.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <sstream>

#include "bloomberg/bloomberg_library.h"
#include "bloomberg/bloomberg_session.h"
#include "bloomberg/standin.h"

static std::vector<std::string> exported_names(const char* library) {
    std::string out;
    EXPECT_EQ(run_command(std::string("nm -D --defined-only ") + library, &out), 0);
    std::vector<std::string> names;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // nm ends each line with the symbol name after a space. Without a space find_last_of gives
        // npos, npos + 1 wraps to 0 and the whole line is taken.
        std::string name = line.substr(line.find_last_of(' ') + 1);
        if (name.rfind("blpapi_", 0) == 0) names.push_back(name);
    }
    return names;
}

TEST(BloombergLibrary, StandinExportsTheEntryPointsAndItsVariantLacksStart) {
    // The array and its end pointer serve as iterators, so the set holds exactly the names the
    // program binds.
    std::set<std::string> wanted(BBG_ENTRY_POINT_NAMES, BBG_ENTRY_POINT_NAMES + BBG_ENTRY_POINT_COUNT);
    std::vector<std::string> full = exported_names(QX_BBG_STANDIN);
    EXPECT_EQ(std::set<std::string>(full.begin(), full.end()), wanted);
    // The set comparison hides repeated names; the count on the list itself catches them.
    EXPECT_EQ(full.size(), 27u);
    std::vector<std::string> variant = exported_names(QX_BBG_STANDIN_NOSTART);
    wanted.erase("blpapi_Session_start");
    EXPECT_EQ(std::set<std::string>(variant.begin(), variant.end()), wanted);
    EXPECT_EQ(variant.size(), 26u);
}

TEST(BloombergLibrary, CandidatesInOrder) {
    // The variable may already be set in the environment the tests run in, so it is cleared before
    // the default order is checked.
    unsetenv("BLPAPI_DLL");
    EXPECT_EQ(bbg_library_candidates(), (std::vector<std::string>{BBG_LIBRARY_INSTALL_PATH, BBG_LIBRARY_NAME}));
    setenv("BLPAPI_DLL", "", 1);  // empty is still tried
    EXPECT_EQ(bbg_library_candidates(), (std::vector<std::string>{"", BBG_LIBRARY_INSTALL_PATH, BBG_LIBRARY_NAME}));
    // The last argument 1 lets setenv replace the empty value set above; with 0 the old value
    // would stay.
    setenv("BLPAPI_DLL", "/x/lib.so", 1);
    EXPECT_EQ(bbg_library_candidates(),
              (std::vector<std::string>{"/x/lib.so", BBG_LIBRARY_INSTALL_PATH, BBG_LIBRARY_NAME}));
    setenv("BLPAPI_DLL", "\xff\xfe", 1);  // not UTF-8: not a candidate
    EXPECT_EQ(bbg_library_candidates(), (std::vector<std::string>{BBG_LIBRARY_INSTALL_PATH, BBG_LIBRARY_NAME}));
    unsetenv("BLPAPI_DLL");
}

TEST(BloombergLibrary, NoLibraryNamesTheFileAndTheCandidatesTried) {
    // This machine has neither the install path nor the bare name. Without BLPAPI_DLL only
    // the loader's search is named; with it, every candidate with its reason, in order.
    unsetenv("BLPAPI_DLL");
    std::string error;
    EXPECT_EQ(bbg_load_library(error), nullptr);
    // Finding the text at position 0 means that the message starts with it.
    EXPECT_EQ(error.rfind(std::string("could not load libblpapi3_64.so (") + BBG_LIBRARY_NAME + ": ", 0), 0u) << error;
    EXPECT_EQ(error.find(BBG_LIBRARY_INSTALL_PATH), std::string::npos) << error;
    // Reasons are joined with "; ", so its absence shows that just one candidate is named.
    EXPECT_EQ(error.find("; "), std::string::npos) << error;
    EXPECT_EQ(error.back(), ')');
    for (const char* env : {"/nonexistent/libx.so", ""}) {
        SCOPED_TRACE(env);
        setenv("BLPAPI_DLL", env, 1);
        // The same string is passed in again with the earlier message still in it. The prefix
        // check below fails if the new text were added to the old instead of replacing it.
        EXPECT_EQ(bbg_load_library(error), nullptr);
        const std::string want_start = std::string("could not load libblpapi3_64.so (") + env + ": ";
        EXPECT_EQ(error.rfind(want_start, 0), 0u) << error;
        size_t install = error.find(std::string("; ") + BBG_LIBRARY_INSTALL_PATH + ": ");
        // The search starts after the install path, so a match also proves the order. Had the
        // install path not been found, npos + 1 would wrap to 0 and the search would cover the
        // whole text.
        size_t bare = error.find(std::string("; ") + BBG_LIBRARY_NAME + ": ", install + 1);
        EXPECT_NE(install, std::string::npos) << error;
        EXPECT_NE(bare, std::string::npos) << error;
        // This wording comes from the system loader's own error text, so the message must carry
        // the loader's reason and not only the path.
        EXPECT_NE(error.find("cannot open shared object file"), std::string::npos) << error;
        EXPECT_EQ(error.back(), ')');
    }
    unsetenv("BLPAPI_DLL");
}

TEST(BloombergLibrary, BindsAllEntryPointsOfTheLibraryNamedByTheVariable) {
    Standin standin;
    std::string error;
    void* library = bbg_load_library(error);
    ASSERT_NE(library, nullptr) << error;
    BloombergApi api;
    ASSERT_TRUE(bbg_resolve_entry_points(library, api, error)) << error;
    // The struct is read as a plain array of pointers. The size assertion below makes that fit:
    // the struct has room for exactly one pointer per name, so the loop reaches every slot and
    // nothing beyond.
    void* const* slots = reinterpret_cast<void* const*>(&api);
    static_assert(sizeof(BloombergApi) == BBG_ENTRY_POINT_COUNT * sizeof(void*));
    for (size_t i = 0; i < BBG_ENTRY_POINT_COUNT; i++) EXPECT_NE(slots[i], nullptr) << BBG_ENTRY_POINT_NAMES[i];
    // Non-null slots could still be filled in the wrong order. Comparing two of them with what
    // dlsym returns for their names checks that table and struct agree there.
    EXPECT_EQ((void*)api.blpapi_Session_start, dlsym(library, "blpapi_Session_start"));
    EXPECT_EQ((void*)api.blpapi_Element_getValueAsFloat64, dlsym(library, "blpapi_Element_getValueAsFloat64"));
    // This test loaded the library itself, with no session to release it, and later tests check
    // that it is no longer loaded.
    dlclose(library);
}

TEST(BloombergSession, MissingStartIsReportedAndNothingIsCalled) {
    Standin standin(Json::object(), QX_BBG_STANDIN_NOSTART, true);
    BloombergSession session;
    std::string error;
    EXPECT_FALSE(bbg_open_session(session, error));
    EXPECT_EQ(error.rfind("missing symbol blpapi_Session_start: ", 0), 0u) << error;
    EXPECT_NE(error.find("undefined symbol"), std::string::npos) << error;
    // Binding fails before the first call, so not even the session options are created.
    EXPECT_TRUE(standin.log().empty());
    EXPECT_FALSE(standin.loaded());
}

// A failed start frees what it made (the session and its options) and unloads the
// library, so that every retry starts clean.
TEST(BloombergSession, EachOpeningFailureHasItsTextFreesWhatItMadeAndUnloads) {
    struct Case {
        const char* fail;
        const char* text;
        // Counts for one attempt. Only what was made is freed: without options there is nothing,
        // without a session there are the options alone, and after a failed start there are both.
        size_t sessions_destroyed, options_destroyed;
    } cases[] = {
        {"options_create", "SessionOptions_create returned null", 0, 0},
        {"session_create", "Session_create returned null", 0, 1},
        {"session_start", "Session_start failed — is the Bloomberg Terminal running and logged in?", 1, 1},
    };
    for (const Case& c : cases) {
        Standin standin(Json{{"fail", {{c.fail, true}}}}, QX_BBG_STANDIN, true);
        // The log runs on over both attempts, so the expected counts grow: a failed start has
        // destroyed one session after the first attempt and two after the second.
        for (int attempt = 1; attempt <= 2; attempt++) {
            BloombergSession session;
            std::string error;
            EXPECT_FALSE(bbg_open_session(session, error));
            EXPECT_EQ(error, c.text);
            EXPECT_FALSE(standin.loaded()) << c.fail;
            EXPECT_EQ(standin.calls("Session_destroy").size(), attempt * c.sessions_destroyed) << c.fail;
            EXPECT_EQ(standin.calls("SessionOptions_destroy").size(), attempt * c.options_destroyed) << c.fail;
        }
    }
}

TEST(BloombergSession, OpensOnLocalhost8194WithoutHandlers) {
    Standin standin(Json::object(), QX_BBG_STANDIN, true);
    BloombergSession session;
    std::string error;
    ASSERT_TRUE(bbg_open_session(session, error)) << error;
    // Correlation numbers start at 1, and opening a session uses none up.
    EXPECT_EQ(session.correlation_counter, 1u);
    EXPECT_TRUE(session.services.empty());
    std::vector<std::string> order;
    for (const Json& j : standin.log()) order.push_back(j["call"]);
    // Host and port have to be set on the options before the session is created from them.
    EXPECT_EQ(order, (std::vector<std::string>{"SessionOptions_create", "SessionOptions_setServerHost",
                                               "SessionOptions_setServerPort", "Session_create", "Session_start"}));
    Json create = standin.calls("Session_create").at(0);
    EXPECT_EQ(create["host"], "localhost");
    EXPECT_EQ(create["port"], 8194);
    // Without an event handler the session delivers nothing by callback; events are fetched by
    // asking for the next one.
    EXPECT_TRUE(create["handler_null"].get<bool>());
    EXPECT_TRUE(create["dispatcher_null"].get<bool>());
    EXPECT_TRUE(create["user_data_null"].get<bool>());
    EXPECT_TRUE(standin.loaded());
}
