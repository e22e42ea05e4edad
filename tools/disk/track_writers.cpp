#include "track_writers.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/little_endian.h"
#include "disk/lzhuf.h"

namespace track_image {

namespace {

using Bytes = std::vector<uint8_t>;

uint8_t size_code_of(int32_t bytes) {
    uint8_t code = 0;
    while ((128 << code) < bytes) ++code;
    return code;
}

// The order sectors are written in a track: odd numbers first, then even,
// as an interleaved format leaves them.
int sector_at(int k, int sectors) {
    const int half = (sectors + 1) / 2;
    return k < half ? 2 * k + 1 : 2 * (k - half) + 2;
}

// The change for a sector, or null.
const SectorChange* change_of(const TrackWriterOptions& options, int c, int h, int r) {
    for (const SectorChange& change : options.changes) {
        if (change.cylinder == c && change.head == h && change.sector == r) return &change;
    }
    return nullptr;
}

const uint8_t* sector_data(std::span<const uint8_t> disk, const DiskGeometry& g, int c, int h, int r) {
    const std::size_t index = (static_cast<std::size_t>(c) * g.heads + h) * g.sectors_per_track + (r - 1);
    return disk.data() + index * static_cast<std::size_t>(g.bytes_per_sector);
}

bool uniform(const uint8_t* data, int32_t bytes) { return std::all_of(data, data + bytes, [&](uint8_t b) { return b == data[0]; }); }

void append(Bytes& out, const uint8_t* data, std::size_t bytes) { out.insert(out.end(), data, data + bytes); }

// ---- Teledisk sector data ----------------------------------------------------

// Method 2: runs of a 2-byte pattern repeated at least 3 times become
// repeated blocks, the rest literal blocks of up to 255 bytes.
Bytes encode_runs(const uint8_t* data, int32_t bytes) {
    Bytes out;
    int32_t literal_from = 0;
    auto flush = [&](int32_t to) {
        while (literal_from < to) {
            const int32_t n = std::min<int32_t>(255, to - literal_from);
            out.push_back(0);
            out.push_back(static_cast<uint8_t>(n));
            append(out, data + literal_from, static_cast<std::size_t>(n));
            literal_from += n;
        }
    };
    int32_t at = 0;
    while (at + 1 < bytes) {
        int32_t count = 1;
        while (count < 255 && at + 2 * (count + 1) <= bytes && data[at + 2 * count] == data[at] &&
               data[at + 2 * count + 1] == data[at + 1])
            ++count;
        if (count >= 3) {
            flush(at);
            out.push_back(1);
            out.push_back(static_cast<uint8_t>(count));
            out.push_back(data[at]);
            out.push_back(data[at + 1]);
            at += 2 * count;
            literal_from = at;
        } else {
            ++at;
        }
    }
    flush(bytes);
    return out;
}

// The data block of a sector: its size, its method and the stored bytes,
// the method chosen by what the data is like.
Bytes td0_data_block(const uint8_t* data, int32_t bytes) {
    Bytes stored;
    uint8_t method = 0;
    bool pairs = bytes % 2 == 0;
    for (int32_t k = 2; pairs && k < bytes; ++k) pairs = data[k] == data[k - 2];
    if (pairs) {
        method = 1;
        stored.resize(4);
        put_le16(stored.data(), static_cast<uint32_t>(bytes / 2));
        stored[2] = data[0];
        stored[3] = data[1];
    } else {
        Bytes runs = encode_runs(data, bytes);
        if (runs.size() < static_cast<std::size_t>(bytes)) {
            method = 2;
            stored = std::move(runs);
        } else {
            stored.assign(data, data + bytes);
        }
    }
    Bytes block(3);
    put_le16(block.data(), static_cast<uint32_t>(stored.size() + 1));
    block[2] = method;
    block.insert(block.end(), stored.begin(), stored.end());
    return block;
}

// ---- LZHUF ------------------------------------------------------------------

struct BitWriter {
    Bytes out;
    uint32_t bits = 0;
    int count = 0;
};

void put_bits(BitWriter& writer, uint32_t value, int n) {
    for (int k = n - 1; k >= 0; --k) {
        writer.bits = (writer.bits << 1) | ((value >> k) & 1);
        if (++writer.count == 8) {
            writer.out.push_back(static_cast<uint8_t>(writer.bits));
            writer.bits = 0;
            writer.count = 0;
        }
    }
}

// The symbol's path from the root, each step the lowest bit of the node it
// leads to; then the symbol is counted.
void put_symbol(BitWriter& writer, lzhuf::HuffmanTree& tree, int symbol) {
    std::vector<int> path;
    for (int node = tree.parent[symbol + lzhuf::nodes]; node != lzhuf::root; node = tree.parent[node])
        path.push_back(node & 1);
    std::reverse(path.begin(), path.end());
    for (int bit : path) put_bits(writer, static_cast<uint32_t>(bit), 1);
    lzhuf::count_symbol(tree, symbol);
}

void put_distance(BitWriter& writer, int distance) {
    const int upper = distance >> 6;
    int first = 0;
    while (lzhuf::distance_codes.upper[static_cast<std::size_t>(first)] != upper) ++first;
    const int length = lzhuf::distance_prefix_length(upper);
    put_bits(writer, static_cast<uint32_t>(first >> (8 - length)), length);
    put_bits(writer, static_cast<uint32_t>(distance & 0x3F), 6);
}

}  // namespace

std::vector<uint8_t> compress_lzhuf(std::span<const uint8_t> in) {
    lzhuf::HuffmanTree tree;
    lzhuf::start_tree(tree);
    BitWriter writer;
    // Matches are looked for among the positions since the start with the
    // same 3 bytes, through chains of a hash, 64 candidates at most.
    constexpr int hash_bits = 15;
    std::vector<int32_t> head(1u << hash_bits, -1);
    std::vector<int32_t> previous(in.size(), -1);
    const auto hash = [&](std::size_t at) {
        return ((in[at] << 10) ^ (in[at + 1] << 5) ^ in[at + 2]) & ((1 << hash_bits) - 1);
    };
    const auto insert = [&](std::size_t at) {
        if (at + 3 > in.size()) return;
        const int h = hash(at);
        previous[at] = head[static_cast<std::size_t>(h)];
        head[static_cast<std::size_t>(h)] = static_cast<int32_t>(at);
    };
    constexpr std::size_t farthest = lzhuf::window - lzhuf::longest - 1;
    std::size_t at = 0;
    while (at < in.size()) {
        std::size_t best_length = 0;
        std::size_t best_from = 0;
        if (at + lzhuf::shortest <= in.size()) {
            int32_t candidate = head[static_cast<std::size_t>(hash(at))];
            const std::size_t most = std::min<std::size_t>(lzhuf::longest, in.size() - at);
            for (int tries = 0; candidate >= 0 && tries < 64; ++tries, candidate = previous[static_cast<std::size_t>(candidate)]) {
                const std::size_t from = static_cast<std::size_t>(candidate);
                if (at - from > farthest) break;
                std::size_t length = 0;
                while (length < most && in[from + length] == in[at + length]) ++length;
                if (length > best_length) {
                    best_length = length;
                    best_from = from;
                }
            }
        }
        if (best_length >= lzhuf::shortest) {
            put_symbol(writer, tree, static_cast<int>(256 + best_length - lzhuf::shortest));
            put_distance(writer, static_cast<int>(at - best_from - 1));
            for (std::size_t k = 0; k < best_length; ++k) insert(at + k);
            at += best_length;
        } else {
            put_symbol(writer, tree, in[at]);
            insert(at);
            ++at;
        }
    }
    if (writer.count > 0) put_bits(writer, 0, 8 - writer.count);
    // Decoders of the time stop as soon as their input runs dry, with up to
    // 16 bits still unread: two bytes of padding carry the last symbols to
    // them (what the padding decodes to follows the end of the tracks).
    put_bits(writer, 0, 16);
    return writer.out;
}

std::vector<uint8_t> make_imd_image(std::span<const uint8_t> disk, const DiskGeometry& g,
                                    const TrackWriterOptions& options) {
    const std::string header = "IMD 1.18: 18/12/2026 10:00:00\r\nThe sample release, written for the tests.\r\n";
    Bytes out(header.begin(), header.end());
    out.push_back(0x1A);
    // 500 kbps for the high-density disks (15 sectors of 512, or 1,024-byte
    // sectors), 250 kbps for the others; MFM.
    const uint8_t mode = g.sectors_per_track >= 15 || g.bytes_per_sector == 1024 ? 3 : 5;
    for (int c = 0; c < g.cylinders; ++c) {
        for (int h = 0; h < g.heads; ++h) {
            if (options.track_offsets != nullptr) options.track_offsets->push_back(out.size());
            std::vector<int> numbers;
            for (int k = 0; k < g.sectors_per_track; ++k) {
                const int r = sector_at(k, g.sectors_per_track);
                const SectorChange* change = change_of(options, c, h, r);
                if (change == nullptr || change->mark >= 0) numbers.push_back(r);
            }
            out.push_back(mode);
            out.push_back(static_cast<uint8_t>(c));
            out.push_back(static_cast<uint8_t>(h));
            out.push_back(static_cast<uint8_t>(numbers.size()));
            out.push_back(size_code_of(g.bytes_per_sector));
            for (int r : numbers) out.push_back(static_cast<uint8_t>(r));
            for (int r : numbers) {
                const SectorChange* change = change_of(options, c, h, r);
                const int mark = change != nullptr ? change->mark : mark_good;
                if (mark == mark_unavailable) {
                    out.push_back(0);
                    continue;
                }
                static constexpr uint8_t normal_records[] = {1, 0, 5, 3, 7};
                const uint8_t* data = sector_data(disk, g, c, h, r);
                const bool same = uniform(data, g.bytes_per_sector);
                out.push_back(static_cast<uint8_t>(normal_records[mark] + (same ? 1 : 0)));
                append(out, data, same ? 1 : static_cast<std::size_t>(g.bytes_per_sector));
            }
        }
    }
    return out;
}

std::vector<uint8_t> make_td0_image(std::span<const uint8_t> disk, const DiskGeometry& g, bool compressed,
                                    const TrackWriterOptions& options) {
    const bool high_density = g.sectors_per_track >= 15 || g.bytes_per_sector == 1024;
    Bytes header(12, 0);
    header[0] = compressed ? 't' : 'T';
    header[1] = compressed ? 'd' : 'D';
    header[4] = 21;                           // version 2.1
    header[5] = high_density ? 2 : 0;        // 500 or 250 kbps
    header[6] = g.sectors_per_track >= 18 ? 4 : g.sectors_per_track == 15 || g.bytes_per_sector == 1024 ? 2
                : g.cylinders >= 80       ? 3
                                          : 1;  // 1.44 MB, 1.2 MB, 720 KB, 360 KB drive
    header[7] = options.comment ? 0x80 : 0x00;
    header[9] = static_cast<uint8_t>(g.heads);
    put_le16(header.data() + 10, td0_crc(std::span<const uint8_t>(header).first(10)));

    Bytes body;
    if (options.comment) {
        const std::string text = std::string("The sample release") + '\0' + "written for the tests" + '\0';
        Bytes block(10);
        put_le16(block.data() + 2, static_cast<uint32_t>(text.size()));
        const uint8_t date[6] = {126, 11, 18, 10, 0, 0};  // years since 1900, month from 0
        std::memcpy(block.data() + 4, date, 6);
        block.insert(block.end(), text.begin(), text.end());
        put_le16(block.data(), td0_crc(std::span<const uint8_t>(block).subspan(2)));
        body = std::move(block);
    }
    for (int c = 0; c < g.cylinders; ++c) {
        for (int h = 0; h < g.heads; ++h) {
            if (options.track_offsets != nullptr) options.track_offsets->push_back(body.size());
            std::vector<int> numbers;
            for (int k = 0; k < g.sectors_per_track; ++k) {
                const int r = sector_at(k, g.sectors_per_track);
                const SectorChange* change = change_of(options, c, h, r);
                if (change == nullptr || change->mark >= 0) numbers.push_back(r);
            }
            uint8_t track[4] = {static_cast<uint8_t>(numbers.size()), static_cast<uint8_t>(c), static_cast<uint8_t>(h), 0};
            track[3] = static_cast<uint8_t>(td0_crc(std::span<const uint8_t>(track, 3)));
            append(body, track, 4);
            for (int r : numbers) {
                const SectorChange* change = change_of(options, c, h, r);
                const int mark = change != nullptr ? change->mark : mark_good;
                static constexpr uint8_t flags_of[] = {0x00, 0x20, 0x02, 0x04, 0x06};
                const uint8_t* data = sector_data(disk, g, c, h, r);
                const uint8_t id[6] = {static_cast<uint8_t>(c),
                                       static_cast<uint8_t>(h),
                                       static_cast<uint8_t>(r),
                                       size_code_of(g.bytes_per_sector),
                                       flags_of[mark],
                                       static_cast<uint8_t>(td0_crc(std::span<const uint8_t>(
                                           data, static_cast<std::size_t>(g.bytes_per_sector))))};
                append(body, id, 6);
                if (mark == mark_unavailable) continue;
                const Bytes block = td0_data_block(data, g.bytes_per_sector);
                body.insert(body.end(), block.begin(), block.end());
            }
        }
    }
    body.push_back(0xFF);  // the end of the tracks
    if (compressed) body = compress_lzhuf(body);
    header.insert(header.end(), body.begin(), body.end());
    return header;
}

}  // namespace track_image
