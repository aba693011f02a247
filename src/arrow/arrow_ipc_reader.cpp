// arrow_ipc_reader.cpp: the file's footer, schema and record batches.
//
// Index:
//   bitmaps           bytes of a validity or boolean bitmap
//   FbReader          verified access to one flatbuffer (positions, never raw offsets)
//   schema            fields and their accepted types
//   body buffers      spans inside the body, inflated when compressed
//   arrays            one checked ArrowArray per field node, depth first
//   read_arrow_ipc_file
#include "arrow/arrow_ipc_reader.h"

#include <cstring>

#include "arrow/arrow_format.h"
#include "arrow/arrow_inflate.h"
#include "platform/utf8.h"

namespace {

using flatbuffers::Table;
using flatbuffers::uoffset_t;
using flatbuffers::Verifier;
using flatbuffers::voffset_t;

// Copies the bytes out, so `p` need not be aligned; the caller must have checked that sizeof(T)
// bytes are there.
template <class T>
T load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// ---- bitmaps ----

// Bytes of a bitmap of `n` bits, for any length a file can state (no overflow near INT64_MAX).
static int64_t bitmap_bytes(int64_t n) { return n / 8 + (n % 8 != 0); }

// ---- FbReader ----

// Metadata is copied into 8-aligned storage so that the Verifier's alignment
// checks are checks of the real addresses.
struct FbReader {
    std::vector<uint64_t> storage;
    const uint8_t* buf = nullptr;
    size_t size = 0;
    std::optional<Verifier> v;
};

// Copies `n` bytes into whole words: 13 bytes take two words, the last three bytes zero. The
// Verifier gets the true length and keeps the address of the copy, so `storage` must not be
// resized afterwards.
bool fb_open(FbReader& r, const uint8_t* p, size_t n) {
    if (n < 8 || n >= FLATBUFFERS_MAX_BUFFER_SIZE) return false;
    r.storage.assign((n + 7) / 8, 0);
    std::memcpy(r.storage.data(), p, n);
    r.buf = reinterpret_cast<const uint8_t*>(r.storage.data());
    r.size = n;
    r.v.emplace(r.buf, n);
    return true;
}

// The table that the offset stored at `pos` leads to, or null.
const Table* fb_table_at(FbReader& r, size_t pos) {
    uoffset_t o = r.v->VerifyOffset(pos);
    if (!o) return nullptr;
    const Table* t = reinterpret_cast<const Table*>(r.buf + pos + o);
    if (!t->VerifyTableStart(*r.v)) return nullptr;
    // VerifyTableStart raises the Verifier's depth count and EndTable lowers it again. Without
    // this the count would climb with every table read, and valid files would hit the depth limit.
    r.v->EndTable();
    return t;
}

size_t fb_pos(const FbReader& r, const uint8_t* p) { return size_t(p - r.buf); }

// Absent fields succeed with null / zero elements; malformed ones fail.
bool fb_table(FbReader& r, const Table* t, voffset_t slot, const Table*& out) {
    out = nullptr;
    const uint8_t* a = t->GetAddressOf(slot);
    if (!a) return true;
    out = fb_table_at(r, fb_pos(r, a));
    return out != nullptr;
}

// Leaves `pos` just past the 4-byte count, so element i is at pos + i * elem_size. The Verifier
// checks the count against `elem_size`, so callers may read all `count` elements, provided they
// pass the true element size.
bool fb_vector(FbReader& r, const Table* t, voffset_t slot, size_t elem_size, size_t& pos, uint32_t& count) {
    count = 0;
    pos = 0;
    const uint8_t* a = t->GetAddressOf(slot);
    if (!a) return true;
    size_t at = fb_pos(r, a);
    uoffset_t o = r.v->VerifyOffset(at);
    if (!o || !r.v->VerifyVectorOrString(r.buf + at + o, elem_size)) return false;
    count = load<uint32_t>(r.buf + at + o);
    pos = at + o + 4;
    return true;
}

bool fb_string(FbReader& r, const Table* t, voffset_t slot, std::string& out) {
    out.clear();
    const uint8_t* a = t->GetAddressOf(slot);
    if (!a) return true;
    size_t at = fb_pos(r, a);
    uoffset_t o = r.v->VerifyOffset(at);
    if (!o || !r.v->VerifyString(reinterpret_cast<const flatbuffers::String*>(r.buf + at + o))) return false;
    uint32_t n = load<uint32_t>(r.buf + at + o);
    out = utf8_lossy(std::string_view(reinterpret_cast<const char*>(r.buf + at + o + 4), n));
    return true;
}

// An absent field passes VerifyField and yields `fallback`; a present one must lie inside the
// buffer before GetField reads it.
template <class T>
bool fb_scalar(FbReader& r, const Table* t, voffset_t slot, T fallback, T& out) {
    if (!t->VerifyField<T>(*r.v, slot, sizeof(T))) return false;
    out = t->GetField<T>(slot, fallback);
    return true;
}

// ---- schema ----

struct FieldType {
    ArrowKind kind = ArrowKind::Null;
    uint8_t byte_width = 0;
    int32_t child = -1;  // index in the type list
};

bool read_field(FbReader& r, const Table* field, uint32_t depth, uint32_t max_nesting, std::vector<FieldType>& types,
                int32_t& index, std::string* name);

// Only the integer and floating-point cases need the type table; for the others the id decides and
// a missing table is no error.
bool read_type(FbReader& r, const Table* field, uint8_t type_id, FieldType& ft) {
    const Table* type = nullptr;
    if (!fb_table(r, field, FIELD_TYPE, type)) return false;
    switch (type_id) {
    case ARROW_TYPE_NULL: ft.kind = ArrowKind::Null; return true;
    case ARROW_TYPE_BOOL: ft.kind = ArrowKind::Bool; return true;
    case ARROW_TYPE_INT: {
        int32_t bits = 0;
        uint8_t is_signed = 0;
        if (!type || !fb_scalar<int32_t>(r, type, INT_BIT_WIDTH, 0, bits) ||
            !fb_scalar<uint8_t>(r, type, INT_IS_SIGNED, 0, is_signed))
            return false;
        if (bits != 32 && bits != 64) return false;  // 8- and 16-bit integers are not read
        ft.kind = is_signed ? ArrowKind::Int : ArrowKind::UInt;
        ft.byte_width = uint8_t(bits / 8);
        return true;
    }
    case ARROW_TYPE_FLOATING_POINT: {
        int16_t precision = FLOAT_HALF;
        if (!type || !fb_scalar<int16_t>(r, type, FLOAT_PRECISION, FLOAT_HALF, precision)) return false;
        if (precision < FLOAT_HALF || precision > FLOAT_DOUBLE) return false;
        ft.kind = ArrowKind::Float;
        // Precision is 0, 1 or 2 for half, single and double, so the shift gives 2, 4 or 8 bytes.
        ft.byte_width = uint8_t(2 << precision);
        return true;
    }
    case ARROW_TYPE_UTF8: ft.kind = ArrowKind::Utf8; return true;
    case ARROW_TYPE_LARGE_UTF8: ft.kind = ArrowKind::LargeUtf8; return true;
    case ARROW_TYPE_UTF8_VIEW: ft.kind = ArrowKind::Utf8View; return true;
    case ARROW_TYPE_BINARY: ft.kind = ArrowKind::Binary; return true;
    case ARROW_TYPE_LARGE_BINARY: ft.kind = ArrowKind::LargeBinary; return true;
    case ARROW_TYPE_BINARY_VIEW: ft.kind = ArrowKind::BinaryView; return true;
    case ARROW_TYPE_LIST: ft.kind = ArrowKind::List; return true;
    case ARROW_TYPE_LARGE_LIST: ft.kind = ArrowKind::LargeList; return true;
    default: return false;  // dates, times, decimals, structs, maps, unions, views of lists...
    }
}

// Appends the field to `types`, then its descendants, which is the order in which read_array meets
// the nodes. List children pass a null `name`, so their names are not read. After a failure
// `types` may hold part of a field, so the schema must be dropped.
bool read_field(FbReader& r, const Table* field, uint32_t depth, uint32_t max_nesting, std::vector<FieldType>& types,
                int32_t& index, std::string* name) {
    // Top-level fields have depth 0, so a max_nesting of 16 allows sixteen lists around a value.
    // The cap on types is separate because flatbuffer offsets may share a table, so a small footer
    // can describe very many fields.
    if (depth > max_nesting || types.size() > 100000) return false;
    if (name && !fb_string(r, field, FIELD_NAME, *name)) return false;
    uint8_t type_id = 0;
    const Table* dictionary = nullptr;
    if (!fb_scalar<uint8_t>(r, field, FIELD_TYPE_TYPE, 0, type_id) || !fb_table(r, field, FIELD_DICTIONARY, dictionary))
        return false;
    if (dictionary) return false;  // dictionary-encoded (categoricals)
    FieldType ft;
    if (!read_type(r, field, type_id, ft)) return false;
    index = (int32_t)types.size();
    types.push_back(ft);
    if (ft.kind != ArrowKind::List && ft.kind != ArrowKind::LargeList) return true;
    size_t pos = 0;
    uint32_t count = 0;
    if (!fb_vector(r, field, FIELD_CHILDREN, 4, pos, count) || count != 1) return false;
    const Table* child = fb_table_at(r, pos);
    int32_t child_index = -1;
    if (!child || !read_field(r, child, depth + 1, max_nesting, types, child_index, nullptr)) return false;
    // Reading the child may have reallocated `types`, so the parent is reached by index; a
    // reference taken earlier could dangle.
    types[(size_t)index].child = child_index;
    return true;
}

struct Schema {
    std::vector<FieldType> types;
    std::vector<int32_t> columns;  // type index of each top-level field
    std::vector<std::string> names;
};

bool read_schema(FbReader& r, const Table* schema, uint32_t max_nesting, Schema& out) {
    int16_t endianness = 0;
    // Values are loaded in native byte order without swapping, so only 0, little-endian, is
    // accepted.
    if (!fb_scalar<int16_t>(r, schema, SCHEMA_ENDIANNESS, 0, endianness) || endianness != 0) return false;
    size_t pos = 0;
    uint32_t count = 0;
    if (!fb_vector(r, schema, SCHEMA_FIELDS, 4, pos, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const Table* field = fb_table_at(r, pos + 4 * size_t(i));
        std::string name;
        int32_t index = -1;
        if (!field || !read_field(r, field, 0, max_nesting, out.types, index, &name)) return false;
        out.columns.push_back(index);
        out.names.push_back(std::move(name));
    }
    return true;
}

// ---- body buffers ----

struct BatchCursor {
    // The next_ counters walk the node, buffer and variadic-count vectors in step with the schema.
    // Entries are matched to columns by position alone, so each array must take exactly its own or
    // all later ones are misread.
    FbReader* r = nullptr;
    const uint8_t* body = nullptr;
    int64_t body_length = 0;
    size_t nodes = 0, buffers = 0, variadic = 0;  // vector positions
    uint32_t node_count = 0, buffer_count = 0, variadic_count = 0;
    uint32_t next_node = 0, next_buffer = 0, next_variadic = 0;
    std::optional<int8_t> codec;
    ArrowTable* table = nullptr;
    uint64_t inflate_budget = 0;
};

// Hands out the next buffer and moves the cursor on. In a compressed batch a non-empty buffer
// starts with its inflated size in 8 bytes, and `p` ends up in memory owned by `table->inflated`.
// Stored, empty and uncompressed buffers stay in the file bytes.
bool take_buffer(BatchCursor& c, const uint8_t*& p, int64_t& size) {
    if (c.next_buffer >= c.buffer_count) return false;
    const uint8_t* e = c.r->buf + c.buffers + 16 * size_t(c.next_buffer++);
    int64_t offset = load<int64_t>(e), length = load<int64_t>(e + 8);
    // Comparing with body_length - offset avoids an overflow in offset + length. With a body of
    // 100 and an offset of 96, a length of 8 fails because only 4 bytes remain.
    if (offset < 0 || length < 0 || offset > c.body_length || length > c.body_length - offset) return false;
    p = c.body + offset;
    size = length;
    if (!c.codec || length == 0) return true;
    if (length < 8) return false;
    int64_t declared = load<int64_t>(p);
    if (declared == -1) {  // stored as is
        p += 8;
        size = length - 8;
        return true;
    }
    // The budget is tested before allocating, so a stated size cannot claim more memory than is
    // left. The nothrow new turns a failed allocation into an unreadable file.
    if (declared < 0 || uint64_t(declared) > c.inflate_budget) return false;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[size_t(declared) + 1]);
    if (!out || !arrow_inflate(*c.codec, p + 8, size_t(length - 8), out.get(), size_t(declared))) return false;
    c.inflate_budget -= uint64_t(declared);
    p = out.get();
    size = declared;
    // Moving the unique_ptr leaves its heap block in place, so `p` stays valid, even when the
    // vector grows later.
    c.table->inflated.push_back(std::move(out));
    return true;
}

// ---- arrays ----

bool check_offsets(const uint8_t* p, int64_t size, int64_t length, bool large, int64_t limit, int64_t& last) {
    // Checks length + 1 offsets, so that value i can be read from offset i up to offset i + 1.
    // Offsets 0, 3, 3, 7 with a limit of 7 pass for three values, the second of them empty.
    last = 0;
    // An array without values may have an empty offsets buffer, so no offset may be loaded from it
    // later.
    if (length == 0) return true;
    int64_t w = large ? 8 : 4;
    if (length > INT64_MAX / w - 1 || size < (length + 1) * w) return false;
    int64_t prev = 0;
    for (int64_t i = 0; i <= length; ++i) {
        int64_t o = large ? load<int64_t>(p + i * 8) : int64_t(load<int32_t>(p + i * 4));
        if (o < 0 || (i > 0 && o < prev) || o > limit) return false;
        prev = o;
    }
    last = prev;
    return true;
}

// Bits count from the low end of each byte: value 10 is bit 2 of byte 1.
bool valid_at(const uint8_t* validity, int64_t i) { return !validity || ((validity[i >> 3] >> (i & 7)) & 1); }

// `a.validity` must be set before this call, since null slots are skipped. Their views go
// unchecked, so nothing may follow the view of a null value. Each view array consumes one variadic
// count and then that many data buffers.
bool read_views(BatchCursor& c, ArrowArray& a, const uint8_t* views, int64_t size) {
    if (a.length > INT64_MAX / 16 || size < a.length * 16) return false;
    if (c.next_variadic >= c.variadic_count) return false;
    int64_t n = load<int64_t>(c.r->buf + c.variadic + 8 * size_t(c.next_variadic++));
    if (n < 0 || n > int64_t(c.buffer_count - c.next_buffer)) return false;
    for (int64_t k = 0; k < n; ++k) {
        const uint8_t* p = nullptr;
        int64_t s = 0;
        if (!take_buffer(c, p, s)) return false;
        a.view_buffers.push_back(p);
        a.view_buffer_sizes.push_back(s);
    }
    for (int64_t i = 0; i < a.length; ++i) {
        if (!valid_at(a.validity, i)) continue;
        const uint8_t* v = views + 16 * i;
        int32_t len = load<int32_t>(v);
        if (len < 0) return false;
        if (uint32_t(len) <= ARROW_VIEW_INLINE_BYTES) continue;
        // A long text's view holds the length, a 4-byte prefix, the buffer index at byte 8 and the
        // offset at byte 12. The sum below is taken in 64 bits because offset and length may both
        // be near INT32_MAX.
        int32_t index = load<int32_t>(v + 8), offset = load<int32_t>(v + 12);
        if (index < 0 || index >= n || offset < 0 || int64_t(offset) + len > a.view_buffer_sizes[(size_t)index]) return false;
    }
    a.values = views;
    return true;
}

bool read_array(BatchCursor& c, const Schema& s, int32_t type_index, ArrowBatch& batch, int32_t& array_index) {
    const FieldType& ft = s.types[(size_t)type_index];
    if (c.next_node >= c.node_count) return false;
    const uint8_t* node = c.r->buf + c.nodes + 16 * size_t(c.next_node++);
    ArrowArray a;
    a.kind = ft.kind;
    a.byte_width = ft.byte_width;
    a.length = load<int64_t>(node);
    int64_t nulls = load<int64_t>(node + 8);
    if (a.length < 0 || nulls < 0 || nulls > a.length) return false;
    array_index = (int32_t)batch.arrays.size();
    // Claims the slot before a child is read, which puts parents ahead of children. The array is
    // built in the local `a` and moved in at the end, because a child's emplace_back may
    // reallocate the vector.
    batch.arrays.emplace_back();
    if (ft.kind != ArrowKind::Null) {  // null arrays have no buffers at all
        const uint8_t* p = nullptr;
        int64_t size = 0;
        // The validity buffer is taken even when the null count is 0, to keep the cursor in step;
        // `validity` then stays null.
        if (!take_buffer(c, p, size)) return false;
        if (nulls > 0) {
            if (size < bitmap_bytes(a.length)) return false;
            a.validity = p;
        }
    }
    const uint8_t* p = nullptr;
    int64_t size = 0;
    int64_t last = 0;
    switch (ft.kind) {
    case ArrowKind::Null: break;
    case ArrowKind::Bool:
        if (!take_buffer(c, p, size) || size < bitmap_bytes(a.length)) return false;
        a.values = p;
        break;
    case ArrowKind::Int:
    case ArrowKind::UInt:
    case ArrowKind::Float:
        // byte_width is at most 8 here, so the INT64_MAX / 8 test rules out overflow in the
        // product.
        if (!take_buffer(c, p, size) || a.length > INT64_MAX / 8 || size < a.length * ft.byte_width) return false;
        a.values = p;
        break;
    case ArrowKind::Utf8:
    case ArrowKind::Binary:
    case ArrowKind::LargeUtf8:
    case ArrowKind::LargeBinary: {
        bool large = ft.kind == ArrowKind::LargeUtf8 || ft.kind == ArrowKind::LargeBinary;
        const uint8_t* data = nullptr;
        int64_t data_size = 0;
        if (!take_buffer(c, p, size) || !take_buffer(c, data, data_size)) return false;
        if (!check_offsets(p, size, a.length, large, data_size, last)) return false;
        a.offsets = p;
        a.data = data;
        break;
    }
    case ArrowKind::Utf8View:
    case ArrowKind::BinaryView:
        if (!take_buffer(c, p, size) || !read_views(c, a, p, size)) return false;
        break;
    case ArrowKind::List:
    case ArrowKind::LargeList: {
        // The offsets come before the child's buffers in the file, so they are taken first. They
        // can be checked only after the child is read, because its length is their limit.
        if (!take_buffer(c, p, size)) return false;
        int32_t child = -1;
        if (!read_array(c, s, ft.child, batch, child)) return false;
        int64_t child_length = batch.arrays[(size_t)child].length;
        if (!check_offsets(p, size, a.length, ft.kind == ArrowKind::LargeList, child_length, last)) return false;
        a.offsets = p;
        a.child = child;
        break;
    }
    }
    batch.arrays[(size_t)array_index] = std::move(a);
    return true;
}

// Reads the message that one 24-byte footer block points to: offset at byte 0, metadata length at
// 8, body length at 16. `data_end` is the start of the footer, which no message may reach into.
// The batch joins `t` only after all its columns pass; on failure the caller drops the whole
// table.
bool read_batch(const std::shared_ptr<const std::string>& bytes, size_t data_end, const uint8_t* block, const Schema& s,
                ArrowTable& t, uint64_t& inflate_budget) {
    const uint8_t* file = reinterpret_cast<const uint8_t*>(bytes->data());
    int64_t offset = load<int64_t>(block), body_length = load<int64_t>(block + 16);
    int32_t meta_length = load<int32_t>(block + 8);
    // Each subtraction relies on the test before it, so none can wrap. With data_end 1000, offset
    // 600 and metadata 200, the body may have at most 200 bytes. Metadata of at least 8 bytes
    // makes both prefix words readable.
    if (offset < 8 || meta_length < 8 || body_length < 0 || uint64_t(offset) > data_end ||
        uint64_t(meta_length) > data_end - uint64_t(offset) ||
        uint64_t(body_length) > data_end - uint64_t(offset) - uint64_t(meta_length))
        return false;
    // The marker and the length word; files before the marker begin with the length.
    const uint8_t* m = file + offset;
    size_t prefix = load<uint32_t>(m) == ARROW_CONTINUATION ? 8 : 4;
    int32_t fb_length = load<int32_t>(m + prefix - 4);
    if (fb_length <= 0 || uint64_t(fb_length) > uint64_t(meta_length) - prefix) return false;
    FbReader r;
    if (!fb_open(r, m + prefix, size_t(fb_length))) return false;
    const Table* message = fb_table_at(r, 0);
    if (!message) return false;
    int16_t version = 0;
    uint8_t header_type = 0;
    int64_t message_body = 0;
    const Table* rb = nullptr;
    if (!fb_scalar<int16_t>(r, message, MESSAGE_VERSION, 0, version) ||
        !fb_scalar<uint8_t>(r, message, MESSAGE_HEADER_TYPE, 0, header_type) ||
        !fb_scalar<int64_t>(r, message, MESSAGE_BODY_LENGTH, 0, message_body) ||
        !fb_table(r, message, MESSAGE_HEADER, rb))
        return false;
    if (header_type != MESSAGE_RECORD_BATCH || !rb || message_body < 0 || message_body > body_length) return false;

    BatchCursor c;
    c.r = &r;
    // The body starts where the block's metadata length ends, not where the flatbuffer does, since
    // padding may lie between them.
    c.body = m + meta_length;
    c.body_length = message_body;
    c.table = &t;
    c.inflate_budget = inflate_budget;
    ArrowBatch batch;
    const Table* compression = nullptr;
    if (!fb_scalar<int64_t>(r, rb, BATCH_LENGTH, 0, batch.length) || batch.length < 0 ||
        !fb_vector(r, rb, BATCH_NODES, 16, c.nodes, c.node_count) ||
        !fb_vector(r, rb, BATCH_BUFFERS, 16, c.buffers, c.buffer_count) ||
        !fb_vector(r, rb, BATCH_VARIADIC_COUNTS, 8, c.variadic, c.variadic_count) ||
        !fb_table(r, rb, BATCH_COMPRESSION, compression))
        return false;
    if (compression) {
        // Either field may be absent; the fallbacks then mean LZ4 frames, compressed buffer by
        // buffer.
        int8_t codec = CODEC_LZ4_FRAME, method = METHOD_BUFFER;
        if (!fb_scalar<int8_t>(r, compression, COMPRESSION_CODEC, CODEC_LZ4_FRAME, codec) ||
            !fb_scalar<int8_t>(r, compression, COMPRESSION_METHOD, METHOD_BUFFER, method))
            return false;
        if (method != METHOD_BUFFER || (codec != CODEC_LZ4_FRAME && codec != CODEC_ZSTD)) return false;
        c.codec = codec;
    }
    for (int32_t type_index : s.columns) {
        int32_t array = -1;
        // Only top-level arrays must match the batch's row count; the values inside lists have
        // lengths of their own.
        if (!read_array(c, s, type_index, batch, array) || batch.arrays[(size_t)array].length != batch.length) return false;
        batch.columns.push_back(array);
    }
    // Handing back what is left makes the cap apply to all batches together.
    inflate_budget = c.inflate_budget;
    t.rows += uint64_t(batch.length);
    t.batches.push_back(std::move(batch));
    return true;
}

}  // namespace

// ---- read_arrow_ipc_file ----

std::optional<ArrowTable> read_arrow_ipc_file(std::shared_ptr<const std::string> bytes, const ArrowReadLimits& limits) {
    if (!bytes) return std::nullopt;
    const std::string& b = *bytes;
    // The least size is 8 bytes in front, magic and padding, and 10 behind, a 4-byte footer length
    // and the magic.
    if (b.size() < 8 + 10 || std::memcmp(b.data(), ARROW_MAGIC, 6) != 0 ||
        std::memcmp(b.data() + b.size() - 6, ARROW_MAGIC, 6) != 0)
        return std::nullopt;
    const uint8_t* file = reinterpret_cast<const uint8_t*>(b.data());
    int32_t footer_length = load<int32_t>(file + b.size() - 10);
    if (footer_length <= 0 || uint64_t(footer_length) > b.size() - 18) return std::nullopt;
    // In a file of 1000 bytes a footer of 200 starts at 790. The longest one accepted, 982, starts
    // at 8, right after the leading magic and padding.
    size_t footer_start = b.size() - 10 - size_t(footer_length);

    FbReader r;
    if (!fb_open(r, file + footer_start, size_t(footer_length))) return std::nullopt;
    const Table* footer = fb_table_at(r, 0);
    const Table* schema_table = nullptr;
    if (!footer || !fb_table(r, footer, FOOTER_SCHEMA, schema_table) || !schema_table) return std::nullopt;
    size_t dictionaries = 0, batches = 0;
    uint32_t dictionary_count = 0, batch_count = 0;
    if (!fb_vector(r, footer, FOOTER_DICTIONARIES, 24, dictionaries, dictionary_count) ||
        !fb_vector(r, footer, FOOTER_RECORD_BATCHES, 24, batches, batch_count) || dictionary_count > 0)
        return std::nullopt;
    Schema schema;
    if (!read_schema(r, schema_table, limits.max_nesting, schema)) return std::nullopt;

    ArrowTable t;
    t.names = schema.names;
    t.bytes = bytes;
    uint64_t inflate_budget = limits.max_inflated_bytes;
    // Batches are read whole, so `rows` may pass the limit: with max_rows 1000 and batches of 600,
    // two are read and give 1200. The blocks lie in `r.buf`, so `r` must live until the loop ends.
    for (uint32_t i = 0; i < batch_count && t.rows < limits.max_rows; ++i) {
        if (!read_batch(bytes, footer_start, r.buf + batches + 24 * size_t(i), schema, t, inflate_budget)) return std::nullopt;
    }
    return t;
}
