// shared_library.h: libraries loaded at run time (dlopen, dlsym, dlclose).
#pragma once
#include <string>

// Opens a library by path; a name without a slash goes through the loader's search.
// On failure returns null and sets `error` to the loader's text without its leading
// repetition of the path. An empty path fails (the loader would hand back the program).
void* shared_library_open(const std::string& path, std::string& error);

// The address of an exported name; null and the loader's text when it is not found.
void* shared_library_symbol(void* library, const char* name, std::string& error);

void shared_library_close(void* library);
