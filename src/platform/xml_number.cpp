// xml_number.cpp: shortest positional number text.
#include "platform/xml_number.h"

#include <charconv>

void append_xml_number(std::string& out, double v) {
    char buf[400];  // the longest fixed form of a double is 17 digits after 308 zeros
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    out.append(buf, r.ptr);
}
