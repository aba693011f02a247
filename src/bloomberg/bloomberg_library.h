// bloomberg_library.h: finding and binding the desktop market-data library.
//
// Index:
//   bbg_library_candidates   where the library is looked for
//   bbg_load_library         the first candidate that loads
//   bbg_resolve_entry_points the 24 entry points by name
#pragma once
#include <string>
#include <vector>

#include "bloomberg/bloomberg_api.h"

// Where a Linux install keeps the library when BLPAPI_DLL does not say.
inline constexpr const char* BBG_LIBRARY_INSTALL_PATH = "/opt/blp/DAPI/libblpapi3_64.so";
// The bare name, left to the dynamic loader's search.
inline constexpr const char* BBG_LIBRARY_NAME = "libblpapi3_64.so";

// BLPAPI_DLL when set (also when empty), the install path, the bare name.
std::vector<std::string> bbg_library_candidates();

// The handle of the first candidate that loads, or null with "could not load
// libblpapi3_64.so ({}: {})" naming the last candidate and its failure; with BLPAPI_DLL
// set, every candidate and its failure, in order, joined by "; ".
void* bbg_load_library(std::string& error);

// Looks the names up in table order; the first missing one stops the lookup with
// "missing symbol {}: {}". The library is left loaded either way.
bool bbg_resolve_entry_points(void* library, BloombergApi& api, std::string& error);
