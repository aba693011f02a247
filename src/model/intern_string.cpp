/*
 * Gives equal texts one shared index through a linear search that appends on a miss.
 */
#include "model/intern_string.h"

uint32_t intern_string(std::vector<std::string>& list, std::string_view text) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == text) return (uint32_t)i;
    list.emplace_back(text);
    return (uint32_t)(list.size() - 1);
}
