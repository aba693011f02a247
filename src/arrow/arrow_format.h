// arrow_format.h: the pieces of the Arrow IPC file format that our writer and
// reader share, written from the published columnar and IPC format.
//
// Index:
//   ARROW_MAGIC, ARROW_CONTINUATION, ARROW_METADATA_V5
//   fb_slot                 vtable slot of a flatbuffer field id
//   MESSAGE_* .. FOOTER_*   field slots of the metadata tables
//   ArrowTypeId             the Type union's member ids
//   ArrowFieldNode, ArrowBufferSpan, ArrowBlock   the metadata structs
//   arrow_pad8
//
// File layout: "ARROW1", two padding bytes, encapsulated messages (schema,
// dictionaries, record batches), the Footer flatbuffer, its int32 length and
// "ARROW1" again. An encapsulated message is the continuation marker
// 0xFFFFFFFF, an int32 metadata length (flatbuffer plus padding, so that the
// body starts 8-aligned), the Message flatbuffer, then the body of
// `bodyLength` bytes. All integers are little-endian.
#pragma once
#include <cstdint>

#include <flatbuffers/flatbuffers.h>

inline constexpr char ARROW_MAGIC[6] = {'A', 'R', 'R', 'O', 'W', '1'};
inline constexpr uint32_t ARROW_CONTINUATION = 0xFFFFFFFFu;
inline constexpr int16_t ARROW_METADATA_V5 = 4;  // MetadataVersion: V1 = 0 .. V5 = 4

// A table field with id n sits at vtable offset 4 + 2n; a union takes two
// ids (its type byte, then its value).
constexpr flatbuffers::voffset_t fb_slot(int id) { return flatbuffers::voffset_t(4 + 2 * id); }

// Message { version, header (union), bodyLength, custom_metadata }
inline constexpr flatbuffers::voffset_t MESSAGE_VERSION = fb_slot(0);
inline constexpr flatbuffers::voffset_t MESSAGE_HEADER_TYPE = fb_slot(1);
inline constexpr flatbuffers::voffset_t MESSAGE_HEADER = fb_slot(2);
inline constexpr flatbuffers::voffset_t MESSAGE_BODY_LENGTH = fb_slot(3);
inline constexpr uint8_t MESSAGE_SCHEMA = 1, MESSAGE_DICTIONARY_BATCH = 2, MESSAGE_RECORD_BATCH = 3;

// Schema { endianness, fields, custom_metadata, features }
inline constexpr flatbuffers::voffset_t SCHEMA_ENDIANNESS = fb_slot(0);
inline constexpr flatbuffers::voffset_t SCHEMA_FIELDS = fb_slot(1);

// Field { name, nullable, type (union), dictionary, children, custom_metadata }
inline constexpr flatbuffers::voffset_t FIELD_NAME = fb_slot(0);
inline constexpr flatbuffers::voffset_t FIELD_NULLABLE = fb_slot(1);
inline constexpr flatbuffers::voffset_t FIELD_TYPE_TYPE = fb_slot(2);
inline constexpr flatbuffers::voffset_t FIELD_TYPE = fb_slot(3);
inline constexpr flatbuffers::voffset_t FIELD_DICTIONARY = fb_slot(4);
inline constexpr flatbuffers::voffset_t FIELD_CHILDREN = fb_slot(5);

// Int { bitWidth: int, is_signed: bool }; FloatingPoint { precision: short }
inline constexpr flatbuffers::voffset_t INT_BIT_WIDTH = fb_slot(0);
inline constexpr flatbuffers::voffset_t INT_IS_SIGNED = fb_slot(1);
inline constexpr flatbuffers::voffset_t FLOAT_PRECISION = fb_slot(0);
inline constexpr int16_t FLOAT_HALF = 0, FLOAT_SINGLE = 1, FLOAT_DOUBLE = 2;

// RecordBatch { length, nodes, buffers, compression, variadicBufferCounts }
inline constexpr flatbuffers::voffset_t BATCH_LENGTH = fb_slot(0);
inline constexpr flatbuffers::voffset_t BATCH_NODES = fb_slot(1);
inline constexpr flatbuffers::voffset_t BATCH_BUFFERS = fb_slot(2);
inline constexpr flatbuffers::voffset_t BATCH_COMPRESSION = fb_slot(3);
inline constexpr flatbuffers::voffset_t BATCH_VARIADIC_COUNTS = fb_slot(4);

// BodyCompression { codec: byte = LZ4_FRAME, method: byte = BUFFER }
inline constexpr flatbuffers::voffset_t COMPRESSION_CODEC = fb_slot(0);
inline constexpr flatbuffers::voffset_t COMPRESSION_METHOD = fb_slot(1);
inline constexpr int8_t CODEC_LZ4_FRAME = 0, CODEC_ZSTD = 1, METHOD_BUFFER = 0;

// Footer { version, schema, dictionaries, recordBatches, custom_metadata }
inline constexpr flatbuffers::voffset_t FOOTER_VERSION = fb_slot(0);
inline constexpr flatbuffers::voffset_t FOOTER_SCHEMA = fb_slot(1);
inline constexpr flatbuffers::voffset_t FOOTER_DICTIONARIES = fb_slot(2);
inline constexpr flatbuffers::voffset_t FOOTER_RECORD_BATCHES = fb_slot(3);

// Members of the Type union, in declaration order.
enum ArrowTypeId : uint8_t {
    ARROW_TYPE_NONE = 0,
    ARROW_TYPE_NULL = 1,
    ARROW_TYPE_INT = 2,
    ARROW_TYPE_FLOATING_POINT = 3,
    ARROW_TYPE_BINARY = 4,
    ARROW_TYPE_UTF8 = 5,
    ARROW_TYPE_BOOL = 6,
    ARROW_TYPE_DECIMAL = 7,
    ARROW_TYPE_DATE = 8,
    ARROW_TYPE_TIME = 9,
    ARROW_TYPE_TIMESTAMP = 10,
    ARROW_TYPE_INTERVAL = 11,
    ARROW_TYPE_LIST = 12,
    ARROW_TYPE_STRUCT = 13,
    ARROW_TYPE_UNION = 14,
    ARROW_TYPE_FIXED_SIZE_BINARY = 15,
    ARROW_TYPE_FIXED_SIZE_LIST = 16,
    ARROW_TYPE_MAP = 17,
    ARROW_TYPE_DURATION = 18,
    ARROW_TYPE_LARGE_BINARY = 19,
    ARROW_TYPE_LARGE_UTF8 = 20,
    ARROW_TYPE_LARGE_LIST = 21,
    ARROW_TYPE_RUN_END_ENCODED = 22,
    ARROW_TYPE_BINARY_VIEW = 23,
    ARROW_TYPE_UTF8_VIEW = 24,
    ARROW_TYPE_LIST_VIEW = 25,
    ARROW_TYPE_LARGE_LIST_VIEW = 26,
};

// The flatbuffer structs, laid out as the format stores them.
struct ArrowFieldNode {
    int64_t length = 0;
    int64_t null_count = 0;
};
struct ArrowBufferSpan {
    int64_t offset = 0;  // from the start of the message body
    int64_t length = 0;
};
struct ArrowBlock {
    int64_t offset = 0;           // of the message's continuation marker in the file
    int32_t metadata_length = 0;  // marker, length word, flatbuffer and padding
    int32_t padding = 0;
    int64_t body_length = 0;
};
static_assert(sizeof(ArrowFieldNode) == 16 && sizeof(ArrowBufferSpan) == 16 && sizeof(ArrowBlock) == 24);

// A 16-byte view of a string or binary value: the length, then either the
// bytes themselves (up to 12) or a 4-byte prefix, a data buffer index and an
// offset into that buffer.
inline constexpr uint32_t ARROW_VIEW_INLINE_BYTES = 12;

constexpr uint64_t arrow_pad8(uint64_t n) { return (n + 7) & ~uint64_t(7); }
