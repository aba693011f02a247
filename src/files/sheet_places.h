// sheet_places.h: where each sheet of a reader's list is, by name.
//
// Usage:
//   SheetPlaces places;
//   sheet_places_add(places, name, uint32_t(list.size()));  list.push_back(...);
//   int64_t i = sheet_place(places, "Sheet1");              // -1 when no sheet has the name
//
// The readers read every sheet by name; a search of the list for each would make opening a
// book of N sheets cost N * N. The first sheet of a name keeps its place, as the search did.
//
// Index:
//   SheetPlaces, sheet_places_add, sheet_place
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

struct SheetPlaces {
    std::unordered_map<std::string, uint32_t> by_name;
};

inline void sheet_places_add(SheetPlaces& places, std::string_view name, uint32_t place) {
    places.by_name.try_emplace(std::string(name), place);
}

inline int64_t sheet_place(const SheetPlaces& places, std::string_view name) {
    auto at = places.by_name.find(std::string(name));
    return at == places.by_name.end() ? -1 : int64_t(at->second);
}
