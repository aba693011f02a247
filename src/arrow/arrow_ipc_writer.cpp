// arrow_ipc_writer.cpp: column buffers and the one-pass file writer.
//
// Index:
//   column building
//   FdOut            buffered sequential output to a descriptor
//   metadata         Schema, RecordBatch and Footer flatbuffers
//   write_arrow_ipc_file
#include "arrow/arrow_ipc_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "arrow/arrow_format.h"

// ---- column building ----

namespace {

// Appends one validity bit, lowest bit first, and counts the row. Row 8 opens byte 1 and takes its
// bit 0. The caller must append the value too, or `length` and the value buffer drift apart.
void push_validity(ArrowColumnBuffers& c, bool present) {
    uint64_t i = c.length;
    if ((i & 7) == 0) c.validity.push_back(0);
    if (present) c.validity.back() |= uint8_t(1u << (i & 7));
    else ++c.null_count;
    ++c.length;
}

}  // namespace

// `rows` only sizes the reservations; the column starts empty, and its real length is checked when
// the file is written.
ArrowColumnBuffers arrow_column_start(std::string name, ArrowColumnKind kind, uint64_t rows) {
    ArrowColumnBuffers c;
    c.name = std::move(name);
    c.kind = kind;
    c.validity.reserve((rows + 7) / 8);
    if (kind == ArrowColumnKind::Float64) c.numbers.reserve(rows);
    else c.views.reserve(rows * 16);
    return c;
}

// A null still takes a slot, 0.0 or an all-zero view, so that row i stays at index i of the value
// buffer.
void arrow_append_null(ArrowColumnBuffers& c) {
    push_validity(c, false);
    if (c.kind == ArrowColumnKind::Float64) c.numbers.push_back(0.0);
    else c.views.resize(c.views.size() + 16, 0);
}

// For Float64 columns only: on a text column `length` would run ahead of `views`, and
// write_arrow_ipc_file would refuse the column.
void arrow_append_number(ArrowColumnBuffers& c, double value) {
    push_validity(c, true);
    c.numbers.push_back(value);
}

// Stores a text as a 16-byte view. "hello" gets length 5 in the first 4 bytes, then its
// characters, then zeros. A long text gets its length, first 4 bytes, buffer index and offset,
// with the whole text in `data`. A false return leaves the column unchanged.
bool arrow_append_text(ArrowColumnBuffers& c, std::string_view text) {
    if (text.size() > uint64_t(INT32_MAX)) return false;
    uint8_t view[16] = {};
    int32_t length = (int32_t)text.size();
    std::memcpy(view, &length, 4);
    if (text.size() <= ARROW_VIEW_INLINE_BYTES) {
        if (!text.empty()) std::memcpy(view + 4, text.data(), text.size());
    } else {
        // A text is never split over two buffers. A new buffer is opened when the text would push
        // a non-empty one past ARROW_VIEW_BUFFER_BYTES, so a larger text still fits in one of its
        // own. The last test keeps offsets within int32_t.
        if (c.data.empty() || (c.data.back().size() + text.size() > ARROW_VIEW_BUFFER_BYTES && !c.data.back().empty()) ||
            c.data.back().size() + text.size() > uint64_t(INT32_MAX)) {
            c.data.emplace_back();
            c.data.back().reserve(std::min<uint64_t>(ARROW_VIEW_BUFFER_BYTES, std::max<uint64_t>(text.size(), 4096)));
        }
        int32_t index = (int32_t)(c.data.size() - 1);
        int32_t offset = (int32_t)c.data.back().size();
        std::memcpy(view + 4, text.data(), 4);
        std::memcpy(view + 8, &index, 4);
        std::memcpy(view + 12, &offset, 4);
        c.data.back().append(text);
    }
    push_validity(c, true);
    size_t at = c.views.size();
    c.views.resize(at + 16);
    std::memcpy(c.views.data() + at, view, 16);
    return true;
}

// ---- FdOut ----

namespace {

// `position` counts all bytes put, including those still in `pending`, and serves for padding and
// block offsets. The first error sticks: later bytes are dropped, though `position` goes on
// counting.
struct FdOut {
    int fd = -1;
    uint64_t position = 0;
    std::string pending;
    std::optional<std::string> error;
};

void out_flush(FdOut& o) {
    size_t done = 0;
    while (!o.error && done < o.pending.size()) {
        ssize_t n = ::write(o.fd, o.pending.data() + done, o.pending.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as EIO, since retrying it could loop forever.
        if (n <= 0) o.error = std::strerror(n < 0 ? errno : EIO);
        else done += (size_t)n;
    }
    o.pending.clear();
}

void out_write_direct(FdOut& o, const void* data, uint64_t size) {
    const char* p = static_cast<const char*>(data);
    while (!o.error && size > 0) {
        ssize_t n = ::write(o.fd, p, (size_t)std::min<uint64_t>(size, uint64_t(1) << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) { o.error = std::strerror(n < 0 ? errno : EIO); break; }
        p += n;
        size -= (uint64_t)n;
    }
}

// Small pieces gather in memory; large buffers go straight to the descriptor.
void out_put(FdOut& o, const void* data, uint64_t size) {
    o.position += size;
    if (size >= (1u << 16)) {
        // The pending bytes come earlier in the file, so they must go out before the direct write.
        out_flush(o);
        out_write_direct(o, data, size);
        return;
    }
    o.pending.append(static_cast<const char*>(data), (size_t)size);
    if (o.pending.size() >= (1u << 16)) out_flush(o);
}

// `count` must not exceed 8, the size of the static array; the callers here need at most 7.
void out_zeros(FdOut& o, uint64_t count) {
    static const char zeros[8] = {};
    out_put(o, zeros, count);
}

void out_pad8(FdOut& o) { out_zeros(o, arrow_pad8(o.position) - o.position); }

template <class T>
void out_scalar(FdOut& o, T v) { out_put(o, &v, sizeof v); }

// ---- metadata ----

using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;
using flatbuffers::uoffset_t;

uoffset_t end_vector_of_offsets(FlatBufferBuilder& fbb, const std::vector<uoffset_t>& items) {
    fbb.StartVector(items.size(), sizeof(uoffset_t));
    // Flatbuffers are built back to front, so the items are pushed last to first to come out in
    // order.
    for (size_t i = items.size(); i-- > 0;) fbb.PushElement(Offset<void>(items[i]));
    return fbb.EndVector(items.size());
}

uoffset_t add_field(FlatBufferBuilder& fbb, const ArrowColumnBuffers& c) {
    // The name, type and children must be finished before the field's StartTable, because a
    // builder cannot nest one open object in another.
    uoffset_t name = fbb.CreateString(c.name).o;
    uoffset_t type;
    uint8_t type_id;
    if (c.kind == ArrowColumnKind::Float64) {
        uoffset_t start = fbb.StartTable();
        fbb.AddElement<int16_t>(FLOAT_PRECISION, FLOAT_DOUBLE);
        type = fbb.EndTable(start);
        type_id = ARROW_TYPE_FLOATING_POINT;
    } else {
        type = fbb.EndTable(fbb.StartTable());
        type_id = ARROW_TYPE_UTF8_VIEW;
    }
    uoffset_t children = end_vector_of_offsets(fbb, {});  // readers expect the vector, even empty
    uoffset_t start = fbb.StartTable();
    fbb.AddOffset(FIELD_NAME, Offset<void>(name));
    fbb.AddElement<uint8_t>(FIELD_NULLABLE, 1);
    fbb.AddElement<uint8_t>(FIELD_TYPE_TYPE, type_id);
    fbb.AddOffset(FIELD_TYPE, Offset<void>(type));
    fbb.AddOffset(FIELD_CHILDREN, Offset<void>(children));
    return fbb.EndTable(start);
}

uoffset_t add_schema(FlatBufferBuilder& fbb, const std::vector<ArrowColumnBuffers>& columns) {
    std::vector<uoffset_t> fields;
    fields.reserve(columns.size());
    for (const ArrowColumnBuffers& c : columns) fields.push_back(add_field(fbb, c));
    uoffset_t vec = end_vector_of_offsets(fbb, fields);
    uoffset_t start = fbb.StartTable();
    fbb.AddElement<int16_t>(SCHEMA_ENDIANNESS, 0);  // little-endian
    fbb.AddOffset(SCHEMA_FIELDS, Offset<void>(vec));
    return fbb.EndTable(start);
}

void finish_message(FlatBufferBuilder& fbb, uint8_t header_type, uoffset_t header, int64_t body_length) {
    uoffset_t start = fbb.StartTable();
    fbb.AddElement<int64_t>(MESSAGE_BODY_LENGTH, body_length);
    fbb.AddOffset(MESSAGE_HEADER, Offset<void>(header));
    fbb.AddElement<int16_t>(MESSAGE_VERSION, ARROW_METADATA_V5);
    fbb.AddElement<uint8_t>(MESSAGE_HEADER_TYPE, header_type);
    fbb.Finish(Offset<void>(fbb.EndTable(start)));
}

// Continuation marker, padded length, flatbuffer, padding; returns the block's metadata length.
int32_t out_message(FdOut& o, const FlatBufferBuilder& fbb) {
    // The marker and length word count toward the padding. A flatbuffer of 300 bytes gives
    // arrow_pad8(308) - 8 = 304, so 4 zeros follow and 312 is returned.
    uint64_t padded = arrow_pad8(8 + fbb.GetSize()) - 8;
    out_scalar<uint32_t>(o, ARROW_CONTINUATION);
    out_scalar<int32_t>(o, (int32_t)padded);
    out_put(o, fbb.GetBufferPointer(), fbb.GetSize());
    out_zeros(o, padded - fbb.GetSize());
    return (int32_t)(8 + padded);
}

struct BodyPiece {
    // Borrowed from the columns, which must stay unchanged until the body is written.
    const void* data = nullptr;
    uint64_t size = 0;
};

}  // namespace

// ---- write_arrow_ipc_file ----

std::optional<std::string> write_arrow_ipc_file(int fd, const std::vector<ArrowColumnBuffers>& columns, uint64_t rows) {
    // Keeps rows * 16, the size of a view buffer, within int64_t. This error and those of the
    // column loop return before anything is written.
    if (rows > uint64_t(INT64_MAX) / 16) return "too many rows";
    // The body: every buffer in order, each padded to 8 bytes.
    std::vector<ArrowFieldNode> nodes;
    std::vector<ArrowBufferSpan> spans;
    std::vector<BodyPiece> pieces;
    std::vector<int64_t> variadic_counts;
    uint64_t body = 0;
    auto add_buffer = [&](const void* data, uint64_t size) {
        // The span records the true size while `body` advances by the padded one: buffers of 3 and
        // 16 bytes get offsets 0 and 8 and a body of 24.
        spans.push_back({(int64_t)body, (int64_t)size});
        pieces.push_back({data, size});
        body += arrow_pad8(size);
    };
    for (const ArrowColumnBuffers& c : columns) {
        bool sized = c.length == rows && c.validity.size() == (rows + 7) / 8 &&
                     (c.kind == ArrowColumnKind::Float64 ? c.numbers.size() == rows : c.views.size() == rows * 16);
        if (!sized) return "column '" + c.name + "' does not hold " + std::to_string(rows) + " values";
        nodes.push_back({(int64_t)rows, (int64_t)c.null_count});
        // A column without nulls still lists a validity buffer, of size 0, because readers find
        // buffers by position.
        add_buffer(c.validity.data(), c.null_count ? c.validity.size() : 0);
        if (c.kind == ArrowColumnKind::Float64) {
            add_buffer(c.numbers.data(), rows * 8);
        } else {
            add_buffer(c.views.data(), rows * 16);
            for (const std::string& d : c.data) add_buffer(d.data(), d.size());
            // Each text column adds a count, even 0, so that readers know how many data buffers to
            // take.
            variadic_counts.push_back((int64_t)c.data.size());
        }
    }

    FdOut o;
    o.fd = fd;
    out_put(o, ARROW_MAGIC, 6);
    out_zeros(o, 2);

    FlatBufferBuilder schema_fbb;
    finish_message(schema_fbb, MESSAGE_SCHEMA, add_schema(schema_fbb, columns), 0);
    out_message(o, schema_fbb);

    FlatBufferBuilder batch_fbb;
    {
        FlatBufferBuilder& fbb = batch_fbb;
        uoffset_t counts = 0;
        bool has_views = !variadic_counts.empty();
        if (has_views) counts = fbb.CreateVector(variadic_counts).o;
        uoffset_t buffers = fbb.CreateVectorOfStructs(spans.data(), spans.size()).o;
        uoffset_t node_vec = fbb.CreateVectorOfStructs(nodes.data(), nodes.size()).o;
        uoffset_t start = fbb.StartTable();
        fbb.AddElement<int64_t>(BATCH_LENGTH, (int64_t)rows);
        fbb.AddOffset(BATCH_NODES, Offset<void>(node_vec));
        fbb.AddOffset(BATCH_BUFFERS, Offset<void>(buffers));
        if (has_views) fbb.AddOffset(BATCH_VARIADIC_COUNTS, Offset<void>(counts));
        finish_message(fbb, MESSAGE_RECORD_BATCH, fbb.EndTable(start), (int64_t)body);
    }
    ArrowBlock block;
    // Taken before the message goes out, since the block must point at its continuation marker.
    block.offset = (int64_t)o.position;
    block.metadata_length = out_message(o, batch_fbb);
    block.body_length = (int64_t)body;
    for (const BodyPiece& p : pieces) {
        if (p.size) out_put(o, p.data, p.size);
        // Pads by file position, which agrees with the offsets in `spans` because the body starts
        // at a multiple of 8.
        out_pad8(o);
    }

    FlatBufferBuilder footer_fbb;
    {
        FlatBufferBuilder& fbb = footer_fbb;
        uoffset_t schema = add_schema(fbb, columns);
        uoffset_t dictionaries = fbb.CreateVectorOfStructs<ArrowBlock>(nullptr, 0).o;
        uoffset_t batches = fbb.CreateVectorOfStructs(&block, 1).o;
        uoffset_t start = fbb.StartTable();
        fbb.AddElement<int16_t>(FOOTER_VERSION, ARROW_METADATA_V5);
        fbb.AddOffset(FOOTER_SCHEMA, Offset<void>(schema));
        fbb.AddOffset(FOOTER_DICTIONARIES, Offset<void>(dictionaries));
        fbb.AddOffset(FOOTER_RECORD_BATCHES, Offset<void>(batches));
        fbb.Finish(Offset<void>(fbb.EndTable(start)));
    }
    // The footer's length and the magic follow it, so that a reader can find its start from the
    // end of the file.
    out_put(o, footer_fbb.GetBufferPointer(), footer_fbb.GetSize());
    out_scalar<int32_t>(o, (int32_t)footer_fbb.GetSize());
    out_put(o, ARROW_MAGIC, 6);
    // The last bytes may still be in `pending`, and an error in writing them must show in the
    // result. The descriptor is left open for the caller.
    out_flush(o);
    return o.error;
}
