// open_request.h: a workbook's pending request for the application object (the record only:
// the app acts on it).
#pragma once
#include <cstdint>
#include <string>

struct OpenRequest {
    enum class Kind : uint8_t { Path, NewWorkbook } kind = Kind::NewWorkbook;
    std::string path;
};
