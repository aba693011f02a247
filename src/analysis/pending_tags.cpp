// pending_tags.cpp: stand-ins for the tag store until it is built; they fail
// with a message instead of touching the file. Delete this file when tags.cpp lands.
#include "analysis/tags.h"

static const char* const TAGS_NOT_AVAILABLE = "cell tags are not available yet";

bool add_cell_tag(const std::string&, const std::vector<CellTag>&, uint64_t& total, std::string& error) {
    total = 0;
    error = TAGS_NOT_AVAILABLE;
    return false;
}

bool read_cell_tags(const std::string&, std::vector<CellTag>& tags, std::string& error) {
    tags.clear();
    error = TAGS_NOT_AVAILABLE;
    return false;
}
