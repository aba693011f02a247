/*
 * Wraps the dynamic loader so that failures come back as null with a text taken from dlerror,
 * whose pending message is cleared before each lookup or load.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

void* shared_library_open(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "empty path";
        return nullptr;
    }
    dlerror();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library) return library;
    const char* text = dlerror();
    if (!text) {
        error = "dlopen failed, but the loader did not report the error";
        return nullptr;
    }
    error = text;
    // For path "/x/a.so", the text "/x/a.so: cannot open" is shortened to "cannot open".
    std::string repeated = path + ": ";
    if (error.compare(0, repeated.size(), repeated) == 0) error.erase(0, repeated.size());
    return nullptr;
}

void* shared_library_symbol(void* library, const char* name, std::string& error) {
    // Without this, an older message would make a successful lookup look failed.
    dlerror();
    void* address = dlsym(library, name);
    const char* text = dlerror();
    if (text) {
        error = text;
        return nullptr;
    }
    if (!address) error = "dlsym returned null, but the loader did not report the error";
    return address;
}

void shared_library_close(void* library) {
    if (library) dlclose(library);
}
