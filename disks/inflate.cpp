#include "disks/inflate.h"

#include <zlib.h>

namespace disks {

Inflation inflateInto(const std::uint8_t* data, std::size_t size, int windowBits, Bytes& into)
{
    Inflation result;
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK) {
        result.started = false;
        return result;
    }
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = into.data();
    stream.avail_out = static_cast<uInt>(into.size());
    int status = Z_OK;
    while (status == Z_OK && stream.avail_out > 0)
        status = inflate(&stream, Z_NO_FLUSH);
    result.produced = into.size() - stream.avail_out;
    inflateEnd(&stream);
    result.damaged = status == Z_DATA_ERROR || status == Z_MEM_ERROR || status == Z_NEED_DICT;
    result.ended = status == Z_STREAM_END;
    return result;
}

}  // namespace disks
