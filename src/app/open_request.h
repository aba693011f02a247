// open_request.h: a workbook's pending request for the application object.
#pragma once
#include <string>

struct OpenRequest {
    enum class Kind : uint8_t { Path, NewWorkbook } kind = Kind::NewWorkbook;
    std::string path;
};
