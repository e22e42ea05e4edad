/*
 * Makes the files of a map for the Tiled map editor: a tileset picture with its description, and
 * the map's layers and objects as XML. size_tileset comes first, then copy_tile fills the picture
 * tile by tile and marks clear pixels, and key_clear_pixels runs once all tiles are in, since it
 * looks for a colour that no opaque pixel has. The description carries that colour as the
 * transparent one. The map refers to the tileset by the name that write_tileset_files writes under
 * its folder, so the two belong side by side.
 */
#include "output/tmx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "maps/map_rows.h"
#include "png/png.h"
#include "render/render.h"

int size_tileset(TmxTileset& tileset, int32_t tile_width, int32_t tile_height, int32_t tile_count) {
    // The count is rounded up to full rows of 16: 100 tiles make 7 rows, and the tileset then
    // tells of 112. Places not filled stay black and opaque.
    const int64_t rows = (static_cast<int64_t>(tile_count) + 15) / 16;
    const int64_t width = 16 * static_cast<int64_t>(tile_width);
    const int64_t height = rows * tile_height;
    // Three bytes a pixel must fit the 32-bit data_size; the products are made in 64 bits. Zero
    // and negative sizes end here too.
    if (tile_width <= 0 || tile_height <= 0 || tile_count <= 0 || width * height * 3 > 0xFFFFFFFF) {
        std::printf("error: tileset too large\n");
        return -1;
    }
    tileset.tile_width = tile_width;
    tileset.tile_height = tile_height;
    tileset.tile_count = static_cast<int32_t>(rows * 16);
    tileset.image.width = static_cast<uint32_t>(width);
    tileset.image.height = static_cast<uint32_t>(height);
    tileset.image.bit_count = 24;
    tileset.image.palette = nullptr;
    tileset.image.data_size = static_cast<uint32_t>(width * height * 3);
    tileset.keyed = false;
    tileset.key = 0;
    if (!tileset.image.pixels.assign(static_cast<size_t>(width * height * 3), 0) ||
        !tileset.clear.assign(static_cast<size_t>(width * height), 0)) {
        std::printf("error: memory exhausted!\n");
        return -1;
    }
    return 0;
}

// The colour comes back as 0xRRGGBB, whatever the sheet's depth.
uint32_t sheet_color(const TileSheet& sheet, const uint8_t* pixel) {
    switch (sheet.bytes_per_pixel) {
        case 1: {
            const size_t at = size_t{*pixel} * 4;
            // An index past the palette is black: with 16 entries, 64 bytes, index 15 needs 63 and
            // passes, index 16 needs 67 and does not.
            if (at + 3 > sheet.palette.size()) return 0;
            return uint32_t{sheet.palette[at + 2]} << 16 | uint32_t{sheet.palette[at + 1]} << 8 | sheet.palette[at];
        }
        case 2: {
            const unsigned v = pixel[0] | unsigned{pixel[1]} << 8;
            return uint32_t{widen_5_bits(v >> 10)} << 16 | uint32_t{widen_5_bits(v >> 5)} << 8 | widen_5_bits(v);
        }
        default:
            return uint32_t{pixel[2]} << 16 | uint32_t{pixel[1]} << 8 | pixel[0];
    }
}

// Copies one tile from the sheet to a place in the tileset, both counted row by row, 16 to a row.
// The steps come from the tileset's tile size, so sheet and mask must have the same, and both
// numbers must lie within their pictures.
void copy_tile(TmxTileset& tileset, int32_t place, const TileSheet& sheet, int32_t tile, const TileSheet* mask) {
    const size_t w = static_cast<size_t>(tileset.tile_width);
    const size_t h = static_cast<size_t>(tileset.tile_height);
    const size_t bpp = static_cast<size_t>(sheet.bytes_per_pixel);
    const size_t sheet_row = 16 * w * bpp;
    const size_t image_row = size_t{tileset.image.width};
    const uint8_t* source = sheet.pixels.data() + static_cast<size_t>(tile / 16) * h * sheet_row +
                            static_cast<size_t>(tile % 16) * w * bpp;
    // The mask has one byte a pixel in the sheet's layout, so its steps leave out bpp.
    const uint8_t* clear_source = mask != nullptr ? mask->pixels.data() + static_cast<size_t>(tile / 16) * h * 16 * w +
                                                        static_cast<size_t>(tile % 16) * w
                                                  : nullptr;
    // Counted in pixels, so it serves both buffers: with 16 x 16 tiles, place 35 is row 2, column
    // 3, and starts at 2 * 16 * 256 + 3 * 16 = 8240.
    const size_t first = static_cast<size_t>(place / 16) * h * image_row + static_cast<size_t>(place % 16) * w;
    for (size_t r = 0; r < h; ++r) {
        uint8_t* target = tileset.image.pixels.data() + (first + r * image_row) * 3;
        uint8_t* clear = tileset.clear.data() + first + r * image_row;
        for (size_t p = 0; p < w; ++p) {
            const uint32_t color = sheet_color(sheet, source + r * sheet_row + p * bpp);
            target[3 * p] = static_cast<uint8_t>(color);
            target[3 * p + 1] = static_cast<uint8_t>(color >> 8);
            target[3 * p + 2] = static_cast<uint8_t>(color >> 16);
            clear[p] = clear_source != nullptr && clear_source[r * 16 * w + p] != 0 ? 1 : 0;
        }
    }
}

void key_clear_pixels(TmxTileset& tileset) {
    const size_t pixels = tileset.clear.size();
    const uint8_t* const clear = tileset.clear.data();
    uint8_t* const bgr = tileset.image.pixels.data();
    if (std::find(clear, clear + pixels, 1) == clear + pixels) return;
    // The key makes each pixel of its colour transparent, so the colours of the opaque ones are
    // gathered and sorted for the search. If 0xFF00FF is taken, 0xFF0100 is tried next, and after
    // 0xFFFFFF the count goes on at 0.
    std::vector<uint32_t> used;
    for (size_t i = 0; i < pixels; ++i) {
        if (clear[i] == 0) used.push_back(uint32_t{bgr[3 * i + 2]} << 16 | uint32_t{bgr[3 * i + 1]} << 8 | bgr[3 * i]);
    }
    std::sort(used.begin(), used.end());
    // Magenta, a colour the releases' palettes rarely hold; else the next
    // colour up (there are fewer pixels than colours).
    uint32_t key = 0xFF00FF;
    while (std::binary_search(used.begin(), used.end(), key)) key = (key + 1) & 0xFFFFFF;
    for (size_t i = 0; i < pixels; ++i) {
        if (clear[i] == 0) continue;
        bgr[3 * i] = static_cast<uint8_t>(key);
        bgr[3 * i + 1] = static_cast<uint8_t>(key >> 8);
        bgr[3 * i + 2] = static_cast<uint8_t>(key >> 16);
    }
    tileset.keyed = true;
    tileset.key = key;
}

int make_sheet_tileset(const TileSheet& sheet, TmxTileset& tileset) {
    // Four rows of 16, without a mask, so no pixel is marked clear. The sheet must hold 64 tiles.
    if (size_tileset(tileset, sheet.tile_width, sheet.tile_height, 64) != 0) return -1;
    for (int32_t t = 0; t < 64; ++t) copy_tile(tileset, t, sheet, t);
    return 0;
}

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            // XML 1.0 allows no control characters below 0x20 but tab, line feed and carriage
            // return. The cast keeps the bytes of UTF-8 text, which may be negative as char, out
            // of the test.
            default:
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') out += '?';
                else out += c;
        }
    }
    return out;
}

namespace {

std::string format_text(const char* pattern, auto... values) {
    char text[256];
    // Longer text is cut at 255 characters, so names and values of open length are appended by the
    // callers instead of passing through here.
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

std::string property(const char* name, const char* type, const std::string& value, const char* indent) {
    std::string line = indent;
    line += "<property name=\"";
    line += name;
    line += '"';
    // Without a type the format takes the value as a string.
    if (type != nullptr) {
        line += " type=\"";
        line += type;
        line += '"';
    }
    line += " value=\"" + xml_escape(value) + "\"/>\n";
    return line;
}

// A tile layer's CSV data: global tile ids, 0 where the layer is empty.
void add_layer(std::string& out, int id, const char* name, const uint16_t (&cells)[64][64]) {
    out += format_text(" <layer id=\"%d\" name=\"%s\" width=\"64\" height=\"64\">\n", id, name);
    out += "  <data encoding=\"csv\">\n";
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const uint16_t tile = cells[y][x];
            // The tileset starts at id 1 and 0 means no tile, so tile 0 is written as 1.
            out += std::to_string(tile == MapLayers::none ? 0 : tile + 1);
            // Commas also end the lines; the very last cell has none.
            if (x < 63 || y < 63) out += ',';
        }
        out += '\n';
    }
    out += "</data>\n </layer>\n";
}

// One cell-sized rectangle of an object group, with its properties.
struct CellObject {
    std::string name;
    int32_t x;
    int32_t y;
    std::string properties;
};

void add_group(std::string& out, int id, const char* name, const char* color, const std::vector<CellObject>& objects,
               int& next_object, const TmxMapInfo& info) {
    out += format_text(" <objectgroup id=\"%d\" name=\"%s\" color=\"%s\" visible=\"0\">\n", id, name, color);
    for (const CellObject& object : objects) {
        // The caller's counter runs on from group to group, which keeps object ids apart within
        // the map.
        out += format_text("  <object id=\"%d\" name=\"", next_object++);
        out += xml_escape(object.name);
        // Cells become pixels: cell 5, 3 with tiles of 16 lies at 80, 48.
        out += format_text("\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\">\n", object.x * info.tile_width,
                      object.y * info.tile_height, info.tile_width, info.tile_height);
        out += "   <properties>\n" + object.properties + "   </properties>\n  </object>\n";
    }
    out += " </objectgroup>\n";
}

}  // namespace

std::string tileset_xml(const TmxTileset& tileset) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += format_text("<tileset version=\"1.8\" name=\"u2.tiles\" tilewidth=\"%d\" tileheight=\"%d\" tilecount=\"%d\" "
                  "columns=\"16\">\n",
                  tileset.tile_width, tileset.tile_height, tileset.tile_count);
    out += " <image source=\"";
    out += tileset_picture;
    out += '"';
    // Six digits with leading zeros, so blue alone stays 0000ff.
    if (tileset.keyed) out += format_text(" trans=\"%06x\"", static_cast<unsigned>(tileset.key));
    out += format_text(" width=\"%u\" height=\"%u\"/>\n", tileset.image.width, tileset.image.height);
    out += "</tileset>\n";
    return out;
}

std::string map_xml(const TmxMapInfo& info, const MapLayers& layers) {
    const AtlasMap& record = *info.record;
    const MapRow& row = map_rows[static_cast<size_t>(record.map)];
    // The objects are gathered before the map text is begun, because the map element at the top
    // already needs their number.
    std::vector<CellObject> monsters;
    for (const AtlasMonster& m : record.monsters) {
        monsters.push_back(CellObject{format_text("slot %d", m.slot), m.x, m.y,
                                      property("slot", "int", std::to_string(m.slot), "    ") +
                                          property("tile", "int", std::to_string(m.tile), "    ") +
                                          property("beneath", "int", std::to_string(m.beneath), "    ")});
    }
    std::vector<CellObject> doors;
    // Eras 0 to 4 look up the table; for others the group is written empty.
    if (row.era >= 0 && row.era <= 4) {
        for (const TimeDoor& d : time_door_table[row.era])
            doors.push_back(CellObject{"time door", d.x, d.y,
                                       property("drawn", "bool", info.time_doors_drawn ? "true" : "false", "    ")});
    }
    std::vector<CellObject> differences;
    for (const MapDifference& d : record.differences) {
        differences.push_back(CellObject{format_text("slot %d", d.slot), d.x, d.y,
                                         property("slot", "int", std::to_string(d.slot), "    ") +
                                             property("line", nullptr, d.line, "    ")});
    }
    // Ground, people and three object groups, plus the shores where there are any. This must match
    // the ids given out below, as nextlayerid is one more.
    const int layer_count = layers.has_shores ? 6 : 5;
    const size_t object_count = monsters.size() + doors.size() + differences.size();

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += format_text("<map version=\"1.8\" orientation=\"orthogonal\" renderorder=\"right-down\" width=\"64\" "
                  "height=\"64\" tilewidth=\"%d\" tileheight=\"%d\" infinite=\"0\" nextlayerid=\"%d\" "
                  "nextobjectid=\"%d\">\n",
                  info.tile_width, info.tile_height, layer_count + 1, static_cast<int>(object_count) + 1);
    out += " <properties>\n";
    out += property("release", nullptr, info.release, "  ");
    out += property("map number", "int", std::to_string(record.map + 1), "  ");
    out += property("title", nullptr, row.title, "  ");
    out += property("name", nullptr, std::string(short_name(row)), "  ");
    out += " </properties>\n";
    out += " <tileset firstgid=\"1\" source=\"";
    out += tileset_file;
    out += "\"/>\n";
    int id = 1;
    // Layers are drawn in file order, so the people come last and lie on top of ground and shores.
    add_layer(out, id++, "ground", layers.ground);
    if (layers.has_shores) add_layer(out, id++, "shores", layers.shores);
    add_layer(out, id++, "people and monsters", layers.people);
    int next_object = 1;
    add_group(out, id++, "monster table", "#ffff00", monsters, next_object, info);
    add_group(out, id++, "time doors", "#00ffff", doors, next_object, info);
    add_group(out, id++, "differences", "#ff0000", differences, next_object, info);
    out += "</map>\n";
    return out;
}

namespace {

std::string folder_path(const char* folder, const char* name) {
    if (folder == nullptr) return name;
    return (std::filesystem::path(folder) / name).string();
}

int write_text_file(const std::string& path, const std::string& text, const char* kind, int overwrite) {
    // Asked before the stream opens, since opening for writing empties the file.
    if (!may_write(path.c_str(), overwrite)) return -1;
    return write_through_stream(path.c_str(), kind, [&](std::FILE* file) {
        return std::fwrite(text.data(), 1, text.size(), file) == text.size() ? 0 : -1;
    });
}

}  // namespace

int write_tileset_files(const char* folder, const TmxTileset& tileset, int overwrite, RunMemory& memory) {
    const std::string picture = folder_path(folder, tileset_picture);
    // The picture goes first, and without it no description is written. A "no" to overwriting
    // counts as a failure as well.
    if (write_png_file(picture.c_str(), tileset.image, overwrite, &memory) != 0) {
        std::printf("error: write tileset file '%s'\n", picture.c_str());
        return -1;
    }
    const std::string tsx = folder_path(folder, tileset_file);
    if (write_text_file(tsx, tileset_xml(tileset), "tileset", overwrite) != 0) {
        std::printf("error: write tileset file '%s'\n", tsx.c_str());
        return -1;
    }
    return 0;
}

int write_tmx_file(const std::string& path, const std::string& text, int overwrite) {
    if (write_text_file(path, text, "tmx", overwrite) != 0) {
        std::printf("error: write tmx file '%s'\n", path.c_str());
        return -1;
    }
    return 0;
}
