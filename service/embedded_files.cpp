/*
 * Serves files built into the program as gzip members listed in g_embeddedFiles. Before main, a
 * static initialiser reads each member's inflated size from the 8 bytes just before its data and
 * stores it in the row, or 0 if it exceeds 32 bits. OpenEmbeddedFile inflates one member into a
 * malloc'd handle passed around as a FILE*; ReadEmbeddedFile copies from that handle at its
 * position, and CloseEmbeddedFile frees it. EmbeddedFileContents instead inflates every member
 * once and returns views into that copy. Both paths inflate through GunzipBuffer.
 */
#include "embedded_files.h"

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Allocated as sizeof plus row->size, so data holds the whole inflated member; position never
// exceeds row->size.
struct EmbeddedFileHandle {
    const EmbeddedFile* row;
    uint32_t position;
    unsigned char data[1];  // row->size bytes follow
};

// p[7] ends up in the highest byte, so the bytes 10 00 00 00 00 00 00 00 give 16.
uint64_t readLittleEndian64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Copies each member's inflated size into its row before main runs.
struct SizeInitialiser {
    SizeInitialiser() {
        for (auto& row : g_embeddedFiles) {
            uint64_t size = readLittleEndian64(row.data - 8);
            row.size = size > UINT32_MAX ? 0 : static_cast<uint32_t>(size);
        }
    }
} g_sizeInitialiser;

}  // namespace

int GunzipBuffer(unsigned char* dest, size_t* destLength, const unsigned char* source,
                 size_t sourceLength) {
    // zlib counts bytes in uInt, so larger lengths are refused rather than cut short.
    if (sourceLength > UINT_MAX || *destLength > UINT_MAX) return Z_BUF_ERROR;
    z_stream zs{};
    zs.next_in = const_cast<unsigned char*>(source);
    zs.avail_in = static_cast<uInt>(sourceLength);
    int rc = inflateInit2(&zs, 31);  // gzip only
    if (rc != Z_OK) return rc;
    zs.next_out = dest;
    zs.avail_out = static_cast<uInt>(*destLength);
    for (;;) {
        rc = inflate(&zs, Z_SYNC_FLUSH);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
        // Room exhausted, or input exhausted without the end of the member: both mean the
        // member does not fit what the row promised.
        if (zs.avail_out == 0 || zs.avail_in == 0) {
            rc = Z_DATA_ERROR;
            break;
        }
    }
    size_t produced = *destLength - zs.avail_out;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) return rc;
    *destLength = produced;
    return 0;
}

FILE* OpenEmbeddedFile(const char* name, const char* /*mode*/) {
    if (name == nullptr) return nullptr;
    for (const auto& row : g_embeddedFiles) {
        if (std::strcmp(row.name, name) != 0) continue;
        auto* h =
            static_cast<EmbeddedFileHandle*>(std::malloc(sizeof(EmbeddedFileHandle) + row.size));
        if (h == nullptr) return nullptr;
        h->row = &row;
        h->position = 0;
        size_t length = row.size;
        // One spare byte of room: a member longer than the row says then fails instead of
        // fitting exactly by accident.
        length += 1;
        // With row.size 100 there are 101 bytes of room: a 100-byte member passes, and a 101-byte
        // member gives length 101 and is refused.
        if (GunzipBuffer(h->data, &length, row.data, row.gzipSize) != 0 || length != row.size) {
            std::free(h);
            return nullptr;
        }
        return reinterpret_cast<FILE*>(h);
    }
    return nullptr;
}

size_t ReadEmbeddedFile(void* buffer, size_t size, size_t count, FILE* handle) {
    auto* h = reinterpret_cast<EmbeddedFileHandle*>(handle);
    if (h == nullptr || buffer == nullptr) return 0;
    size_t want = 0;
    // An overflowing size*count becomes SIZE_MAX and is then clamped to the bytes left; the return
    // value counts bytes, not items.
    if (__builtin_mul_overflow(size, count, &want)) want = SIZE_MAX;
    size_t left = h->row->size - h->position;
    if (want > left) want = left;
    std::memcpy(buffer, h->data + h->position, want);
    h->position += static_cast<uint32_t>(want);
    return want;
}

bool EmbeddedFileContents(const char* name, std::string_view& contents) {
    // Kept to the process's end; an empty slot with `ok` false is a damaged member.
    struct Inflated {
        std::string bytes;
        bool ok = false;
    };
    static Inflated files[kEmbeddedFileCount];
    static std::once_flag once;
    std::call_once(once, [] {
        for (size_t i = 0; i < kEmbeddedFileCount; ++i) {
            const EmbeddedFile& row = g_embeddedFiles[i];
            // The same spare byte as in OpenEmbeddedFile; a failed member is shrunk to empty and
            // marked not ok.
            files[i].bytes.resize(size_t{row.size} + 1);
            size_t length = files[i].bytes.size();
            files[i].ok = GunzipBuffer(reinterpret_cast<unsigned char*>(files[i].bytes.data()),
                                       &length, row.data, row.gzipSize) == 0 &&
                          length == row.size;
            files[i].bytes.resize(files[i].ok ? length : 0);
        }
    });
    // This check comes after call_once, so even a first call with a null name inflates every
    // member.
    if (name == nullptr) return false;
    for (size_t i = 0; i < kEmbeddedFileCount; ++i) {
        if (std::strcmp(g_embeddedFiles[i].name, name) != 0) continue;
        if (!files[i].ok) return false;
        // The view points into static storage, which lives until the process exits.
        contents = files[i].bytes;
        return true;
    }
    return false;
}

int CloseEmbeddedFile(FILE* handle) {
    // free ignores null, so closing a null handle does nothing.
    std::free(reinterpret_cast<EmbeddedFileHandle*>(handle));
    return 0;
}
