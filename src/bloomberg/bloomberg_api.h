// bloomberg_api.h: the C entry points of the desktop market-data library, as this
// program calls them.
//
// The library is closed and loaded at run time (bloomberg_library.h); its handles are
// opaque here. Each entry point is listed once, in the order it is looked up, with the
// arguments the program passes: 0 from an int-returning call means success.
#pragma once
#include <cstddef>
#include <cstdint>

struct BbgOptions;
struct BbgSession;
struct BbgService;
struct BbgRequest;
struct BbgElement;
struct BbgEvent;
struct BbgMessage;
struct BbgMessageIterator;

// The correlation id record passed with every request, and returned with every message
// that answers one: a 32-bit word (size 56 in the low 8 bits, value type 1 = integer in
// the next 4 bits), 4 zero bytes, the integer, then zeros.
struct BbgCorrelationId {
    uint32_t word = 0;
    uint32_t zero = 0;
    uint64_t value = 0;
    uint8_t rest[40] = {};
};
static_assert(sizeof(BbgCorrelationId) == 56);
constexpr uint32_t BBG_CORRELATION_INT_WORD = 56u | (1u << 8);  // 0x138

// The event type that ends the events of one request.
constexpr int BBG_EVENT_RESPONSE = 5;

// X(name, return type, parameters) in lookup order.
#define QX_BBG_ENTRY_POINTS(X)                                                                          \
    X(blpapi_SessionOptions_create, BbgOptions*, (void))                                               \
    X(blpapi_SessionOptions_setServerHost, int, (BbgOptions*, const char* host))                       \
    X(blpapi_SessionOptions_setServerPort, int, (BbgOptions*, unsigned short port))                    \
    X(blpapi_Session_create, BbgSession*, (BbgOptions*, void* handler, void* dispatcher, void* user))  \
    X(blpapi_Session_start, int, (BbgSession*))                                                        \
    X(blpapi_Session_openService, int, (BbgSession*, const char* name))                                \
    X(blpapi_Session_getService, int, (BbgSession*, BbgService** out, const char* name))               \
    X(blpapi_Service_createRequest, int, (BbgService*, BbgRequest** out, const char* operation))       \
    X(blpapi_Request_elements, BbgElement*, (BbgRequest*))                                             \
    X(blpapi_Element_getElement, int,                                                                  \
      (const BbgElement*, BbgElement** out, const char* name, const void* name_object))               \
    X(blpapi_Element_setValueString, int, (BbgElement*, const char* value, size_t index))              \
    X(blpapi_Element_setElementString, int,                                                            \
      (BbgElement*, const char* name, const void* name_object, const char* value))                     \
    X(blpapi_Session_sendRequest, int,                                                                 \
      (BbgSession*, const BbgRequest*, BbgCorrelationId*, void* identity, void* queue, const char* label, \
       int label_length))                                                                              \
    X(blpapi_Session_nextEvent, int, (BbgSession*, BbgEvent** out, unsigned int timeout_ms))           \
    X(blpapi_Event_eventType, int, (const BbgEvent*))                                                  \
    X(blpapi_Event_release, int, (const BbgEvent*))                                                    \
    X(blpapi_MessageIterator_create, BbgMessageIterator*, (const BbgEvent*))                           \
    X(blpapi_MessageIterator_next, int, (BbgMessageIterator*, BbgMessage** out))                       \
    X(blpapi_MessageIterator_destroy, void, (BbgMessageIterator*))                                     \
    X(blpapi_Message_elements, BbgElement*, (const BbgMessage*))                                       \
    X(blpapi_Element_numValues, size_t, (const BbgElement*))                                           \
    X(blpapi_Element_getValueAsElement, int, (const BbgElement*, BbgElement** out, size_t index))      \
    X(blpapi_Element_getValueAsString, int, (const BbgElement*, const char** out, size_t index))       \
    X(blpapi_Element_getValueAsFloat64, int, (const BbgElement*, double* out, size_t index))           \
    X(blpapi_SessionOptions_destroy, void, (BbgOptions*))                                              \
    X(blpapi_Session_destroy, void, (BbgSession*))                                                     \
    X(blpapi_Message_correlationId, BbgCorrelationId, (const BbgMessage*, size_t index))

// The resolved entry points, one field per name.
struct BloombergApi {
#define QX_BBG_FIELD(name, ret, params) ret(*name) params = nullptr;
    QX_BBG_ENTRY_POINTS(QX_BBG_FIELD)
#undef QX_BBG_FIELD
};

constexpr size_t BBG_ENTRY_POINT_COUNT = 27;
#define QX_BBG_ONE(name, ret, params) +1
static_assert(0 QX_BBG_ENTRY_POINTS(QX_BBG_ONE) == BBG_ENTRY_POINT_COUNT);
#undef QX_BBG_ONE
extern const char* const BBG_ENTRY_POINT_NAMES[BBG_ENTRY_POINT_COUNT];
