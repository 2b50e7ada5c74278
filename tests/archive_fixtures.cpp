#include "tests/archive_fixtures.h"

#include <algorithm>
#include <unordered_map>

namespace fixture {

namespace {

constexpr std::size_t chunkSize = 4096;
constexpr unsigned clearCode = 0x100;
constexpr unsigned firstCode = 0x101;
constexpr unsigned tableSize = 0x1000;

void put16(Bytes& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void append16(Bytes& b, std::uint16_t v)
{
    b.resize(b.size() + 2);
    put16(b, b.size() - 2, v);
}

void append(Bytes& b, const Bytes& more)
{
    b.resize(b.size() + more.size());
    std::copy(more.begin(), more.end(), b.end() - static_cast<long>(more.size()));
}

// Codes least significant bit first.
class BitWriter {
public:
    void put(unsigned code, unsigned width)
    {
        buffer_ |= code << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            out_.push_back(static_cast<std::uint8_t>(buffer_));
            buffer_ >>= 8;
            bits_ -= 8;
        }
    }
    Bytes finish()
    {
        if (bits_ > 0)
            out_.push_back(static_cast<std::uint8_t>(buffer_));
        buffer_ = 0;
        bits_ = 0;
        return std::move(out_);
    }

private:
    Bytes out_;
    unsigned buffer_ = 0;
    unsigned bits_ = 0;
};

// A greedy LZW coder with 9- to 12-bit codes, code $100 clearing the table
// when it is full. Between chunks it can keep its table and the code it
// ended on (LZW/2): the expander then adds the entry joining that code to
// the next chunk's first byte, and so does the coder.
class LzwCoder {
public:
    void reset()
    {
        table_.clear();
        next_ = firstCode;
        pending_ = -1;
    }

    // Codes for one chunk, ending on a byte boundary.
    Bytes codeChunk(const Bytes& chunk, bool& cleared)
    {
        cleared = false;
        BitWriter bits;
        int current = -1;
        for (std::uint8_t byte : chunk) {
            if (current < 0) {
                if (pending_ >= 0)
                    cleared |= add(bits, static_cast<unsigned>(pending_), byte);
                pending_ = -1;
                current = byte;
                continue;
            }
            const auto found = table_.find(key(static_cast<unsigned>(current), byte));
            if (found != table_.end()) {
                current = found->second;
                continue;
            }
            emit(bits, static_cast<unsigned>(current));
            cleared |= add(bits, static_cast<unsigned>(current), byte);
            current = byte;
        }
        if (current >= 0) {
            emit(bits, static_cast<unsigned>(current));
            pending_ = current;
        }
        return bits.finish();
    }

private:
    static unsigned key(unsigned prefix, std::uint8_t byte) { return prefix << 8 | byte; }

    // The width for the next code: by the entries added so far, one ahead
    // of the expander, which adds each entry a code later.
    unsigned width() const { return next_ < 0x200 ? 9 : next_ < 0x400 ? 10 : next_ < 0x800 ? 11 : 12; }

    void emit(BitWriter& bits, unsigned code) { bits.put(code, width()); }

    // Adds prefix+byte; when the table is then full, writes a clear code
    // and starts again. Returns whether it cleared.
    bool add(BitWriter& bits, unsigned prefix, std::uint8_t byte)
    {
        table_[key(prefix, byte)] = next_++;
        if (next_ < tableSize)
            return false;
        emit(bits, clearCode);
        table_.clear();
        next_ = firstCode;
        return true;
    }

    std::unordered_map<unsigned, unsigned> table_;
    unsigned next_ = firstCode;
    int pending_ = -1;
};

// The chunks of `data`, the last one padded with zeros.
std::vector<Bytes> chunksOf(const Bytes& data)
{
    std::vector<Bytes> chunks;
    for (std::size_t at = 0; at < data.size(); at += chunkSize) {
        Bytes chunk(data.begin() + static_cast<long>(at),
                    data.begin() + static_cast<long>(std::min(data.size(), at + chunkSize)));
        chunk.resize(chunkSize, 0);
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

// The RLE step of one chunk when it makes the chunk smaller, else the chunk.
Bytes runsOrPlain(const Bytes& chunk, const Compression& how, ChunkShape& shape)
{
    if (how.rle) {
        Bytes runs = rleChunk(chunk, how.delimiter);
        if (runs.size() < chunk.size()) {
            shape.rle = true;
            return runs;
        }
    }
    return chunk;
}

Compressed compress(const Bytes& data, const Compression& how, bool keepTable)
{
    Compressed result;
    LzwCoder coder;
    coder.reset();
    for (const Bytes& chunk : chunksOf(data)) {
        ChunkShape shape;
        const Bytes stage = runsOrPlain(chunk, how, shape);
        if (!keepTable)
            coder.reset();
        Bytes codes;
        if (how.lzw) {
            LzwCoder trial = coder;
            codes = trial.codeChunk(stage, shape.tableCleared);
            if (codes.size() < stage.size()) {
                shape.lzw = true;
                coder = trial;
            }
        }
        if (!shape.lzw) {
            // LZW/2's expander starts a new table after a chunk stored without LZW.
            coder.reset();
            shape.tableCleared = false;
        }
        const std::uint16_t runLength = static_cast<std::uint16_t>(stage.size());
        if (keepTable) {
            append16(result.bytes, static_cast<std::uint16_t>(runLength | (shape.lzw ? 0x8000 : 0)));
            if (shape.lzw)
                append16(result.bytes, static_cast<std::uint16_t>(codes.size() + 4));
        } else {
            append16(result.bytes, runLength);
            result.bytes.push_back(shape.lzw ? 1 : 0);
        }
        append(result.bytes, shape.lzw ? codes : stage);
        result.chunks.push_back(shape);
    }
    return result;
}

ArchiveThread dataThread(std::uint16_t kind, std::uint16_t format, const Bytes& data, Bytes stored)
{
    ArchiveThread t;
    t.threadClass = 2;
    t.format = format;
    t.kind = kind;
    t.crc = crc16(data, 0xFFFF);
    t.threadEof = static_cast<std::uint32_t>(data.size());
    t.stored = std::move(stored);
    return t;
}

}  // namespace

std::uint16_t crc16(const Bytes& data, std::uint16_t seed)
{
    unsigned crc = seed;
    for (std::uint8_t byte : data) {
        crc ^= static_cast<unsigned>(byte) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return static_cast<std::uint16_t>(crc);
}

Bytes rleChunk(const Bytes& chunk, std::uint8_t delimiter)
{
    Bytes out;
    for (std::size_t i = 0; i < chunk.size();) {
        std::size_t run = 1;
        while (i + run < chunk.size() && run < 256 && chunk[i + run] == chunk[i])
            ++run;
        if (run >= 4 || chunk[i] == delimiter) {
            out.insert(out.end(), {delimiter, chunk[i], static_cast<std::uint8_t>(run - 1)});
            i += run;
        } else {
            out.push_back(chunk[i++]);
        }
    }
    return out;
}

Compressed lzw1(const Bytes& data, const Compression& how)
{
    Compressed body = compress(data, how, false);
    Bytes padded = data;
    padded.resize((data.size() + chunkSize - 1) / chunkSize * chunkSize, 0);
    Compressed result;
    append16(result.bytes, crc16(padded));
    result.bytes.push_back(how.volume);
    result.bytes.push_back(how.delimiter);
    append(result.bytes, body.bytes);
    result.chunks = std::move(body.chunks);
    return result;
}

Compressed lzw2(const Bytes& data, const Compression& how)
{
    Compressed body = compress(data, how, true);
    Compressed result;
    result.bytes = {how.volume, how.delimiter};
    append(result.bytes, body.bytes);
    result.chunks = std::move(body.chunks);
    return result;
}

ArchiveThread dataFork(const Bytes& data)
{
    return dataThread(0, nufxformat::none, data, data);
}

ArchiveThread dataForkLzw1(const Bytes& data, const Compression& how)
{
    return dataThread(0, nufxformat::lzw1, data, lzw1(data, how).bytes);
}

ArchiveThread dataForkLzw2(const Bytes& data, const Compression& how)
{
    return dataThread(0, nufxformat::lzw2, data, lzw2(data, how).bytes);
}

ArchiveThread resourceFork(const Bytes& data)
{
    return dataThread(2, nufxformat::none, data, data);
}

ArchiveThread diskImage(const Bytes& data, std::uint16_t format)
{
    Bytes stored = format == nufxformat::lzw1 ? lzw1(data).bytes : format == nufxformat::lzw2 ? lzw2(data).bytes : data;
    ArchiveThread t = dataThread(1, format, data, std::move(stored));
    t.threadEof = 0;
    return t;
}

ArchiveThread comment(const std::string& text, std::size_t reserved)
{
    ArchiveThread t;
    t.threadClass = 0;
    t.kind = 1;
    t.threadEof = static_cast<std::uint32_t>(text.size());
    t.stored.assign(text.begin(), text.end());
    t.stored.resize(std::max(reserved, text.size()), 0);
    return t;
}

ArchiveThread dataForkStoredAs(std::uint16_t format, const Bytes& data, const Bytes& stored)
{
    return dataThread(0, format, data, stored);
}

ArchiveRecord fileRecord(const std::string& name, std::uint32_t fileType, std::uint32_t auxType, ArchiveThread data)
{
    ArchiveRecord r;
    r.name = name;
    r.fileType = fileType;
    r.auxType = auxType;
    r.storageType = 1;
    r.threads.push_back(std::move(data));
    return r;
}

ArchiveRecord diskRecord(const std::string& name, const Bytes& image, std::uint16_t format)
{
    ArchiveRecord r;
    r.name = name;
    r.auxType = static_cast<std::uint32_t>(image.size() / 512);
    r.storageType = 512;
    r.threads.push_back(diskImage(image, format));
    return r;
}

// Record header: signature, CRC (+$04) of everything from +$06 to the end of
// the thread headers, attrib_count, version, thread count, file system,
// separator, access, file type, aux type, storage type, three dates, the
// option list length (version 1 and later), the old filename; then 16-byte
// thread headers (class, format, kind, CRC, thread_eof, comp_eof) and data.
Bytes recordBytes(const ArchiveRecord& record)
{
    std::vector<ArchiveThread> threads;
    if (!record.nameInHeader) {
        ArchiveThread name;
        name.threadClass = 3;
        name.threadEof = static_cast<std::uint32_t>(record.name.size());
        name.stored.assign(record.name.begin(), record.name.end());
        name.stored.resize(std::max<std::size_t>(32, record.name.size()), 0);
        threads.push_back(std::move(name));
    }
    threads.insert(threads.end(), record.threads.begin(), record.threads.end());

    const std::size_t attribCount = record.version == 0 ? 0x3A : 0x3C;
    const std::string oldName = record.nameInHeader ? record.name : std::string();
    Bytes b(attribCount + oldName.size() + 16 * threads.size(), 0);
    b[0] = 0x4E; b[1] = 0xF5; b[2] = 0x46; b[3] = 0xD8;
    put16(b, 0x06, static_cast<std::uint16_t>(attribCount));
    put16(b, 0x08, record.version);
    put32(b, 0x0A, static_cast<std::uint32_t>(threads.size()));
    put16(b, 0x0E, record.fileSystem);
    b[0x10] = record.separator;
    put32(b, 0x12, 0xE3);
    put32(b, 0x16, record.fileType);
    put32(b, 0x1A, record.auxType);
    put16(b, 0x1E, record.storageType);
    put16(b, attribCount - 2, static_cast<std::uint16_t>(oldName.size()));
    std::copy(oldName.begin(), oldName.end(), b.begin() + static_cast<long>(attribCount));
    std::size_t at = attribCount + oldName.size();
    for (const ArchiveThread& t : threads) {
        put16(b, at, t.threadClass);
        put16(b, at + 2, t.format);
        put16(b, at + 4, t.kind);
        put16(b, at + 6, t.crc);
        put32(b, at + 8, t.threadEof);
        put32(b, at + 12, static_cast<std::uint32_t>(t.stored.size()));
        at += 16;
    }
    const Bytes covered(b.begin() + 6, b.end());
    put16(b, 0x04, static_cast<std::uint16_t>(crc16(covered) ^ (record.badHeaderCrc ? 0x5A5A : 0)));
    for (const ArchiveThread& t : threads)
        append(b, t.stored);
    return b;
}

// Master header: "NuFile" signature, CRC (+$06) of +$08..+$2F, record count
// (+$08), dates, master version 2 (+$1C), archive length (+$26).
Bytes shrinkItArchive(const std::vector<ArchiveRecord>& records, const ArchiveOptions& options)
{
    Bytes b(48, 0);
    const std::uint8_t signature[6] = {0x4E, 0xF5, 0x46, 0xE9, 0x6C, 0xE5};
    std::copy(signature, signature + 6, b.begin());
    put32(b, 0x08, options.recordCount.value_or(static_cast<std::uint32_t>(records.size())));
    put16(b, 0x1C, 2);
    for (const ArchiveRecord& r : records)
        append(b, recordBytes(r));
    put32(b, 0x26, static_cast<std::uint32_t>(b.size()));
    const Bytes covered(b.begin() + 8, b.begin() + 48);
    put16(b, 0x06, static_cast<std::uint16_t>(crc16(covered) ^ (options.badMasterCrc ? 0x0101 : 0)));
    return b;
}

// Binary II header: 0A 47 4C, access (+$03), file type (+$04), aux type
// (+$05), storage type (+$07), blocks (+$08), ID $02 (+$12), EOF in three
// bytes (+$14), name with its length (+$17), version 1 (+$7E).
Bytes binaryIIWrapped(const Bytes& archive, const std::string& name)
{
    Bytes b(128, 0);
    b[0] = 0x0A; b[1] = 0x47; b[2] = 0x4C;
    b[0x03] = 0xE3;
    b[0x04] = 0xE0;
    put16(b, 0x05, 0x8002);
    b[0x07] = 2;
    put16(b, 0x08, static_cast<std::uint16_t>((archive.size() + 511) / 512));
    b[0x12] = 0x02;
    b[0x14] = static_cast<std::uint8_t>(archive.size());
    b[0x15] = static_cast<std::uint8_t>(archive.size() >> 8);
    b[0x16] = static_cast<std::uint8_t>(archive.size() >> 16);
    b[0x17] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), b.begin() + 0x18);
    b[0x7E] = 1;
    append(b, archive);
    b.resize((b.size() + 127) / 128 * 128, 0);
    return b;
}

Bytes musicLikeBytes(std::size_t length, std::uint32_t seed)
{
    Bytes b;
    b.reserve(length);
    std::uint32_t state = seed * 2654435761u + 1;
    auto random = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    while (b.size() < length) {
        const unsigned pick = random() % 8;
        if (pick < 4) {  // a phrase from earlier, slightly changed
            const std::size_t from = b.size() > 64 ? random() % (b.size() - 32) : 0;
            const std::size_t n = 8 + random() % 24;
            for (std::size_t i = 0; i < n && from + i < b.size(); ++i)
                b.push_back(static_cast<std::uint8_t>(b[from + i] + (i == n / 2 ? 1 : 0)));
            if (b.size() < 64)
                b.push_back(static_cast<std::uint8_t>(random()));
        } else if (pick < 6) {  // a run, now and then of the RLE delimiter
            const std::uint8_t value = random() % 5 == 0 ? 0xDB : static_cast<std::uint8_t>(random() % 4);
            b.insert(b.end(), 1 + random() % 300, value);
        } else {
            for (int i = 0; i < 6; ++i)
                b.push_back(static_cast<std::uint8_t>(random()));
        }
    }
    b.resize(length);
    return b;
}

Bytes noiseBytes(std::size_t length, std::uint32_t seed)
{
    Bytes b(length);
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 7;
    for (auto& byte : b) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return b;
}

}  // namespace fixture
