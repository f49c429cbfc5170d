/*
 * Builds a ZIP archive in memory: each entry's local header, name and stored bytes are appended to
 * one buffer while a central directory record pointing back at that header's offset goes to
 * another, and the two are joined and closed with an end-of-central-directory record. All fields
 * are written little-endian through Put16 and Put32. An entry's flags, wrongCrc and claimedSize go
 * into both of its headers alike, so a reader sees the same fault whichever header it trusts.
 */
#include "zip_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace ravlo::ui::test {
namespace {

// Writes the low 16 bits of v, low byte first: 0x0102 gives the bytes 02 01.
void Put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

std::string RawDeflate(const std::string& data) {
    z_stream z{};
    // A negative window size asks zlib for raw deflate with no zlib header or checksum, the form
    // ZIP method 8 holds.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    // deflateBound plus slack lets a single Z_FINISH call finish the stream.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

std::string MakeZip(const std::vector<ZipEntry>& entries) {
    std::string local, central;
    for (const ZipEntry& e : entries) {
        std::string stored = e.deflate ? RawDeflate(e.data) : e.data;
        // The CRC always covers the uncompressed data, as the ZIP format requires.
        uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                   static_cast<uInt>(e.data.size())));
        if (e.wrongCrc) crc ^= 0x5A5A5A5Au;
        // claimedSize replaces only the uncompressed size; the compressed size written is always
        // the real stored length.
        uint32_t size = e.claimedSize ? *e.claimedSize : static_cast<uint32_t>(e.data.size());
        // Local records come first in the archive, so this buffer's length is the header's offset
        // from the archive start.
        uint32_t offset = static_cast<uint32_t>(local.size());
        uint16_t method = e.deflate ? 8 : 0;
        Put32(local, 0x04034b50);
        Put16(local, 20);
        Put16(local, e.flags);
        Put16(local, method);
        Put16(local, 0);
        Put16(local, 0x21);
        Put32(local, crc);
        Put32(local, static_cast<uint32_t>(stored.size()));
        Put32(local, size);
        Put16(local, static_cast<uint32_t>(e.name.size()));
        Put16(local, 0);
        local += e.name;
        local += stored;

        Put32(central, 0x02014b50);
        Put16(central, 20);
        Put16(central, 20);
        Put16(central, e.flags);
        Put16(central, method);
        Put16(central, 0);
        Put16(central, 0x21);
        Put32(central, crc);
        Put32(central, static_cast<uint32_t>(stored.size()));
        Put32(central, size);
        Put16(central, static_cast<uint32_t>(e.name.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, 0);
        Put32(central, offset);
        central += e.name;
    }
    std::string out = local + central;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put32(out, static_cast<uint32_t>(central.size()));
    Put32(out, static_cast<uint32_t>(local.size()));
    Put16(out, 0);
    return out;
}

}  // namespace ravlo::ui::test
