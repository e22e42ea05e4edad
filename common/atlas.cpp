#include "atlas.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "embedded_files.h"
#include "file.h"
#include "map_rows.h"
#include "map_selection.h"

namespace fs = std::filesystem;
// Objects keep their keys in the order written.
using Json = nlohmann::ordered_json;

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

// A string as JSON text. Bytes that are not UTF-8 (a folder name can hold
// any) become U+FFFD, which a reader of the file would have made of them.
std::string json_string(const std::string& text) {
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The surface map a town belongs to: the nearest surface at or before it.
int surface_of(int map) {
    while (map > 0 && map_rows[static_cast<size_t>(map)].outdoor == 0) --map;
    return map;
}

Json map_json(const AtlasMap& m, bool time_doors_drawn) {
    const MapRow& row = map_rows[static_cast<size_t>(m.map)];
    const int surface = surface_of(m.map);
    Json out = Json::object();
    out["number"] = m.map + 1;
    out["name"] = std::string(short_name(row));
    out["title"] = row.title;
    out["file"] = m.file;
    out["width"] = m.width;
    out["height"] = m.height;
    out["outdoor"] = row.outdoor != 0;
    out["surface"] = surface + 1;
    out["earth"] = map_rows[static_cast<size_t>(surface)].era >= 0;
    std::string codes;
    codes.reserve(2 * m.codes.size());
    constexpr char digits[] = "0123456789abcdef";
    for (const uint8_t code : m.codes) {
        codes += digits[code >> 4];
        codes += digits[code & 15];
    }
    out["codes"] = std::move(codes);
    Json monsters = Json::array();
    for (const AtlasMonster& a : m.monsters) {
        Json monster = Json::object();
        monster["slot"] = a.slot;
        monster["x"] = a.x;
        monster["y"] = a.y;
        monster["tile"] = a.tile;
        monster["beneath"] = a.beneath;
        monsters.push_back(std::move(monster));
    }
    out["monsters"] = std::move(monsters);
    Json differences = Json::array();
    for (const MapDifference& d : m.differences) {
        Json difference = Json::object();
        difference["slot"] = d.slot;
        difference["x"] = d.x;
        difference["y"] = d.y;
        difference["line"] = d.line;
        differences.push_back(std::move(difference));
    }
    out["differences"] = std::move(differences);
    Json doors = Json::array();
    if (row.era >= 0 && row.era <= 4) {
        for (const TimeDoor& d : time_door_table[row.era]) {
            Json door = Json::object();
            door["x"] = d.x;
            door["y"] = d.y;
            door["drawn"] = time_doors_drawn;
            doors.push_back(std::move(door));
        }
    }
    out["time_doors"] = std::move(doors);
    return out;
}

// Returns 0, or the error number of what failed (EIO where the C library
// gave none).
int write_text(const fs::path& path, const void* bytes, size_t size) {
    errno = 0;
    FilePtr file = open_file(path.string().c_str(), "wb");
    bool ok = file != nullptr && (size == 0 || std::fwrite(bytes, 1, size, file.get()) == size);
    int error = ok ? 0 : errno;
    if (file != nullptr && std::fclose(file.release()) != 0 && ok) {
        ok = false;
        error = errno;
    }
    return ok ? 0 : error != 0 ? error : EIO;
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

// Far more than the data of 31 maps; a bigger file is not an atlas.
constexpr uintmax_t largest_data_file = 16u << 20;

// The label of the atlas whose atlas-data.json this is, or none when the
// file is not an atlas's data: unreadable, too big, not JSON, or not an
// object with a string "label". Only the label is read, whatever the file's
// format_version, so atlases of older and newer builds are linked too.
std::string read_label(const fs::path& json) {
    std::error_code error;
    const uintmax_t size = fs::file_size(json, error);
    if (error || size > largest_data_file) return "";
    FilePtr file = open_file(json.string().c_str(), "rb");
    if (!file) return "";
    std::string text(static_cast<size_t>(size), '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file.get()));
    const Json data = Json::parse(text, nullptr, false);
    if (data.is_discarded() || !data.is_object()) return "";
    const auto label = data.find("label");
    if (label == data.end() || !label->is_string()) return "";
    return label->get<std::string>();
}

std::string releases_script(const std::vector<Sibling>& siblings, const std::string& current) {
    std::string out = "window.ATLAS_RELEASES = [";
    for (size_t i = 0; i < siblings.size(); ++i) {
        out += i == 0 ? "\n  {" : ",\n  {";
        out += "\"folder\": " + json_string(siblings[i].folder);
        out += ", \"label\": " + json_string(siblings[i].label);
        out += siblings[i].folder == current ? ", \"current\": true}" : ", \"current\": false}";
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
// Returns 0, -1 after a message, or -2 when the folder's own list could not
// be written.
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
    if (write_text(own_list, releases_script(siblings, self)) != 0) return -2;
    for (const Sibling& s : siblings) {
        if (s.folder == self) continue;
        const fs::path list = parent / s.folder / releases_name;
        const int error = write_text(list, releases_script(siblings, s.folder));
        if (error != 0) {
            std::printf("error: write atlas file '%s': %s\n", list.string().c_str(), std::strerror(error));
            return -1;
        }
    }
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
    Json data = Json::object();
    data["format_version"] = atlas_format_version;
    data["label"] = atlas.release.label;
    data["program"] = atlas.release.program;
    data["code_frames"] = atlas.release.code_frames;
    data["tile_width"] = atlas.tile_width;
    data["tile_height"] = atlas.tile_height;
    Json maps = Json::array();
    for (const AtlasMap& m : atlas.maps) maps.push_back(map_json(m, atlas.time_doors_drawn));
    data["maps"] = std::move(maps);
    return data.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

int write_atlas(const char* folder, const Atlas& atlas) {
    const fs::path base = folder != nullptr ? fs::path(folder) : fs::path(".");
    const std::string json = atlas_json(atlas);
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
