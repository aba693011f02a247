// xlsx_reader_threads.h: the xlsx open with shared strings on their own thread,
// and clones of an opened reader for the threads of the values road.
//
// Index:
//   read_shared_strings_thread      body of the shared-strings thread
//   open_xlsx_reader_parallel_sst   strict open: styles, rels, workbook beside the strings
//   clone_xlsx_reader               same workbook state over a new archive reader
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/package/zip_archive.h"
#include "files/xlsx/read/xlsx_reader.h"

std::optional<std::vector<std::string>> read_shared_strings_thread(std::unique_ptr<ZipReader> archive, bool tracing);

// Stricter than the standard open: a missing workbook relationships part, an unknown
// sheet state, relationship id or sheet folder, and any XML error fail it.
std::optional<XlsxReaderState> open_xlsx_reader_parallel_sst(std::unique_ptr<ZipReader> reader_archive,
                                                            std::unique_ptr<ZipReader> sst_archive, bool tracing);

// The clone shares the immutable shared-string table; everything else is copied.
std::optional<XlsxReaderState> clone_xlsx_reader(const XlsxReaderState& opened, std::shared_ptr<const std::string> bytes);
