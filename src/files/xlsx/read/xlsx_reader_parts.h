// xlsx_reader_parts.h: what the workbook-level reader and the cell reader of xlsx
// packages share: element text decoding and opening a part as an XML stream.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "files/package/xml_reader.h"
#include "files/package/zip_archive.h"

// Appends element text: entities and character references decoded, CDATA as written.
// False when the bytes are not valid UTF-8.
bool append_xml_text(std::string& out, std::string_view raw, bool cdata);
// What append_xml_text would answer, for text the reader does not keep (a formula's
// text when only values are read, and the other way round): the cell's fate is the same.
bool xml_text_valid(std::string_view raw, bool cdata);

struct PartStream {
    ZipStream zip;
    XmlReader xml;
};

enum class PartOpen : uint8_t { Ok, Absent, Failed };

// A part the load holds inflated is parsed from that buffer; any other is streamed.
PartOpen open_part_stream(ZipReader& z, std::string_view name, PartStream& s, std::string& error,
                          std::string_view* in_memory_out = nullptr);
