#include "atlas.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "embedded_files.h"
#include "file.h"
#include "map_rows.h"
#include "map_selection.h"

namespace fs = std::filesystem;

#ifndef U2_ATLAS
// Built without the viewer: no files to write.
const EmbeddedFile embedded_files[1] = {{"", nullptr, 0}};
const size_t embedded_file_count = 0;
#endif

namespace {

constexpr const char* data_json_name = "atlas-data.json";
constexpr const char* releases_name = "atlas-releases.js";
// Marks the index pages the atlas writes, so that a page of the user's own
// is never replaced.
constexpr const char* generator_meta = "<meta name=\"generator\" content=\"u2maps atlas\">";

void append_string(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

void append_number(std::string& out, const char* name, long long value) {
    out += '"';
    out += name;
    out += "\": ";
    out += std::to_string(value);
}

void append_text(std::string& out, const char* name, const std::string& value) {
    out += '"';
    out += name;
    out += "\": ";
    append_string(out, value);
}

void append_flag(std::string& out, const char* name, bool value) {
    out += '"';
    out += name;
    out += "\": ";
    out += value ? "true" : "false";
}

// The surface map a town belongs to: the nearest surface at or before it.
int surface_of(int map) {
    while (map > 0 && map_rows[static_cast<size_t>(map)].outdoor == 0) --map;
    return map;
}

void append_map(std::string& out, const AtlasMap& m, bool time_doors_drawn) {
    const MapRow& row = map_rows[static_cast<size_t>(m.map)];
    const int surface = surface_of(m.map);
    out += "{";
    append_number(out, "number", m.map + 1);
    out += ", ";
    append_text(out, "name", std::string(short_name(row)));
    out += ", ";
    append_text(out, "title", std::string(row.title));
    out += ", ";
    append_text(out, "file", m.file);
    out += ",\n  ";
    append_number(out, "width", static_cast<long long>(m.width));
    out += ", ";
    append_number(out, "height", static_cast<long long>(m.height));
    out += ", ";
    append_flag(out, "outdoor", row.outdoor != 0);
    out += ", ";
    append_number(out, "surface", surface + 1);
    out += ", ";
    append_flag(out, "earth", map_rows[static_cast<size_t>(surface)].era >= 0);
    out += ",\n  \"codes\": \"";
    static constexpr char digits[] = "0123456789abcdef";
    for (const uint8_t code : m.codes) {
        out += digits[code >> 4];
        out += digits[code & 15];
    }
    out += "\",\n  \"monsters\": [";
    for (size_t i = 0; i < m.monsters.size(); ++i) {
        const AtlasMonster& a = m.monsters[i];
        out += i == 0 ? "" : ", ";
        out += "{";
        append_number(out, "slot", a.slot);
        out += ", ";
        append_number(out, "x", a.x);
        out += ", ";
        append_number(out, "y", a.y);
        out += ", ";
        append_number(out, "tile", a.tile);
        out += ", ";
        append_number(out, "beneath", a.beneath);
        out += "}";
    }
    out += "],\n  \"differences\": [";
    for (size_t i = 0; i < m.differences.size(); ++i) {
        const MapDifference& d = m.differences[i];
        out += i == 0 ? "" : ", ";
        out += "{";
        append_number(out, "slot", d.slot);
        out += ", ";
        append_number(out, "x", d.x);
        out += ", ";
        append_number(out, "y", d.y);
        out += ", ";
        append_text(out, "line", d.line);
        out += "}";
    }
    out += "],\n  \"time_doors\": [";
    if (row.era >= 0 && row.era <= 4) {
        for (int i = 0; i < 4; ++i) {
            const TimeDoor& door = time_door_table[row.era][i];
            out += i == 0 ? "{" : ", {";
            append_number(out, "x", door.x);
            out += ", ";
            append_number(out, "y", door.y);
            out += ", ";
            append_flag(out, "drawn", time_doors_drawn);
            out += "}";
        }
    }
    out += "]}";
}

int write_text(const fs::path& path, const void* bytes, size_t size) {
    FilePtr file = open_file(path.string().c_str(), "wb");
    bool ok = file != nullptr && (size == 0 || std::fwrite(bytes, 1, size, file.get()) == size);
    if (file != nullptr && std::fclose(file.release()) != 0) ok = false;
    return ok ? 0 : -1;
}

int write_text(const fs::path& path, const std::string& text) { return write_text(path, text.data(), text.size()); }

std::string html_text(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

std::string release_page(const AtlasRelease& release) {
    return std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n") + generator_meta +
           "\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>Atlas: " +
           html_text(release.label) +
           "</title>\n<link rel=\"icon\" href=\"data:,\">\n"
           "<link rel=\"stylesheet\" href=\"leaflet.css\">\n<link rel=\"stylesheet\" href=\"atlas.css\">\n"
           "</head>\n<body>\n<noscript>The atlas needs JavaScript.</noscript>\n"
           "<script src=\"leaflet.js\"></script>\n<script src=\"atlas-data.js\"></script>\n"
           "<script src=\"atlas-releases.js\"></script>\n<script src=\"atlas.js\"></script>\n</body>\n</html>\n";
}

// A folder name as one segment of a relative link.
std::string url_segment(const std::string& name) {
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", u);
            out += escape;
        }
    }
    return out;
}

struct Sibling {
    std::string folder;  // name inside the parent
    std::string label;
};

// The label an atlas-data.json starts with: {"label": "...",
std::string read_label(const fs::path& json) {
    FilePtr file = open_file(json.string().c_str(), "rb");
    if (!file) return "";
    char head[256] = {};
    const size_t got = std::fread(head, 1, sizeof head - 1, file.get());
    const std::string text(head, got);
    const std::string key = "{\"label\": \"";
    if (text.compare(0, key.size(), key) != 0) return "";
    const size_t end = text.find('"', key.size());
    return end == std::string::npos ? "" : text.substr(key.size(), end - key.size());
}

std::string releases_script(const std::vector<Sibling>& siblings, const std::string& current) {
    std::string out = "window.ATLAS_RELEASES = [";
    for (size_t i = 0; i < siblings.size(); ++i) {
        out += i == 0 ? "\n  {" : ",\n  {";
        append_text(out, "folder", siblings[i].folder);
        out += ", ";
        append_text(out, "label", siblings[i].label);
        out += ", ";
        append_flag(out, "current", siblings[i].folder == current);
        out += "}";
    }
    return out + "\n];\n";
}

std::string parent_page(const std::vector<Sibling>& siblings) {
    std::string out = std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n") +
                      generator_meta +
                      "\n<title>Atlas</title>\n<link rel=\"icon\" href=\"data:,\">\n<style>\n"
                      "body { font: 16px/1.5 system-ui, sans-serif; margin: 2em; background: #1d1f21; color: #ddd; }\n"
                      "a { color: #8cc4ff; } li { margin: 0.3em 0; }\n</style>\n</head>\n<body>\n"
                      "<h1>Atlas</h1>\n<ul class=\"releases\">\n";
    for (const Sibling& s : siblings) {
        out += "<li><a href=\"" + url_segment(s.folder) + "/index.html\">" + html_text(s.label) + "</a> (" +
               html_text(s.folder) + ")</li>\n";
    }
    return out + "</ul>\n</body>\n</html>\n";
}

bool is_ours_or_missing(const fs::path& page) {
    std::error_code error;
    if (!fs::exists(page, error)) return true;
    FilePtr file = open_file(page.string().c_str(), "rb");
    if (!file) return false;
    char head[512] = {};
    const size_t got = std::fread(head, 1, sizeof head - 1, file.get());
    return std::string(head, got).find(generator_meta) != std::string::npos;
}

// The release lists of the folder and its siblings, and the parent's page.
// Siblings that cannot be written to keep their old list.
int link_releases(const fs::path& folder, const AtlasRelease& release) {
    std::error_code error;
    const fs::path absolute = fs::weakly_canonical(fs::absolute(folder, error), error);
    const std::string self = absolute.filename().string();
    const fs::path parent = absolute.parent_path();
    std::vector<Sibling> siblings;
    if (!self.empty() && !parent.empty() && parent != absolute) {
        for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
            std::error_code entry_error;
            if (!it->is_directory(entry_error)) continue;
            const std::string name = it->path().filename().string();
            if (name == self) continue;
            if (!fs::is_regular_file(it->path() / data_json_name, entry_error)) continue;
            const std::string label = read_label(it->path() / data_json_name);
            if (!label.empty()) siblings.push_back(Sibling{name, label});
        }
    }
    siblings.push_back(Sibling{self.empty() ? std::string(".") : self, release.label});
    std::sort(siblings.begin(), siblings.end(), [](const Sibling& a, const Sibling& b) { return a.folder < b.folder; });

    const fs::path own_list = folder / releases_name;
    if (siblings.size() < 2) {
        return write_text(own_list, releases_script(siblings, siblings.front().folder)) == 0 ? 0 : -2;
    }
    for (const Sibling& s : siblings) {
        if (s.folder == self) continue;
        write_text(parent / s.folder / releases_name, releases_script(siblings, s.folder));
    }
    if (write_text(own_list, releases_script(siblings, self)) != 0) return -2;
    const fs::path page = parent / "index.html";
    if (is_ours_or_missing(page) && write_text(page, parent_page(siblings)) != 0) {
        std::printf("error: write atlas file '%s'\n", page.string().c_str());
        return -1;
    }
    return 0;
}

}  // namespace

bool atlas_available() { return embedded_file_count > 0; }

void record_map_block(const MapBlock& block, AtlasMap& map) {
    std::copy(std::begin(block.tile_codes), std::end(block.tile_codes), map.codes.begin());
    const MonsterTable& m = block.monsters;
    for (int slot = 0; slot < 32; ++slot) {
        if (m.monster_tile[slot] == 0) continue;
        map.monsters.push_back(
            AtlasMonster{slot, m.monster_x[slot], m.monster_y[slot], m.monster_tile[slot], m.under_tile[slot]});
    }
}

std::string atlas_json(const Atlas& atlas) {
    std::string out = "{";
    append_text(out, "label", std::string(atlas.release.label));
    out += ",\n";
    append_text(out, "program", std::string(atlas.release.program));
    out += ",\n";
    append_flag(out, "code_frames", atlas.release.code_frames);
    out += ",\n";
    append_number(out, "tile_width", atlas.tile_width);
    out += ",\n";
    append_number(out, "tile_height", atlas.tile_height);
    out += ",\n\"maps\": [\n";
    for (size_t i = 0; i < atlas.maps.size(); ++i) {
        if (i != 0) out += ",\n";
        append_map(out, atlas.maps[i], atlas.time_doors_drawn);
    }
    return out + "\n]}\n";
}

int write_atlas(const char* folder, const Atlas& atlas) {
    const fs::path base = folder != nullptr ? fs::path(folder) : fs::path(".");
    std::string json;
    try {
        json = atlas_json(atlas);
    } catch (const std::bad_alloc&) {
        std::printf("error: memory exhausted!\n");
        return -1;
    }
    auto fail = [](const fs::path& path) {
        std::printf("error: write atlas file '%s'\n", path.string().c_str());
        return -1;
    };
    for (size_t i = 0; i < embedded_file_count; ++i) {
        const EmbeddedFile& f = embedded_files[i];
        if (write_text(base / f.name, f.bytes, f.size) != 0) return fail(base / f.name);
    }
    if (write_text(base / "index.html", release_page(atlas.release)) != 0) return fail(base / "index.html");
    if (write_text(base / data_json_name, json) != 0) return fail(base / data_json_name);
    if (write_text(base / "atlas-data.js", "window.ATLAS_DATA = " + json.substr(0, json.size() - 1) + ";\n") != 0)
        return fail(base / "atlas-data.js");
    const int linked = link_releases(base, atlas.release);
    if (linked == -2) return fail(base / releases_name);
    return linked;
}
