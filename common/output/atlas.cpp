#include "output/atlas.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/file.h"
#include "maps/map_rows.h"
#include "maps/map_selection.h"
#include "output/embedded_files.h"
#include "png/png.h"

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
constexpr const char* thumbnail_folder = "thumbnails";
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
    out["thumbnail"] = m.thumbnail;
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

// An Earth map of a release, as the parent's page shows it.
struct StripMap {
    std::string name;
    std::string title;
    std::string thumbnail;  // the file's name inside thumbnails/; none for an older atlas
};

struct Sibling {
    std::string folder;  // name inside the parent
    std::string label;
    std::string program;
    std::vector<StripMap> earth;  // catalogue order
};

// Far more than the data of 31 maps; a bigger file is not an atlas.
constexpr uintmax_t largest_data_file = 16u << 20;

std::string string_field(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The name of a thumbnail inside thumbnails/, or none when `path` is not
// such a file.
std::string thumbnail_name(const std::string& path) {
    const std::string folder = std::string(thumbnail_folder) + "/";
    if (path.compare(0, folder.size(), folder) != 0) return "";
    const std::string name = path.substr(folder.size());
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) return "";
    return name;
}

// The sibling whose atlas-data.json this is, or false when the file is not
// an atlas's data: unreadable, too big, not JSON, or not an object with a
// string "label". The label makes an atlas, whatever the file's
// format_version, so atlases of older and newer builds are linked too; the
// program and the Earth maps are taken where they are there.
bool read_sibling(const fs::path& json, Sibling& sibling) {
    std::error_code error;
    const uintmax_t size = fs::file_size(json, error);
    if (error || size > largest_data_file) return false;
    FilePtr file = open_file(json.string().c_str(), "rb");
    if (!file) return false;
    std::string text(static_cast<size_t>(size), '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file.get()));
    const Json data = Json::parse(text, nullptr, false);
    if (data.is_discarded() || !data.is_object()) return false;
    sibling.label = string_field(data, "label");
    if (sibling.label.empty()) return false;
    sibling.program = string_field(data, "program");
    const auto maps = data.find("maps");
    if (maps == data.end() || !maps->is_array()) return true;
    for (const Json& m : *maps) {
        if (!m.is_object()) continue;
        const auto earth = m.find("earth");
        if (earth == m.end() || !earth->is_boolean() || !earth->get<bool>()) continue;
        StripMap map{string_field(m, "name"), string_field(m, "title"), thumbnail_name(string_field(m, "thumbnail"))};
        if (!map.name.empty()) sibling.earth.push_back(std::move(map));
    }
    return true;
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

// The parent's page: each release with its label, its program and a strip
// of its Earth maps' thumbnails, each opening that map in the release's
// viewer.
std::string parent_page(const std::vector<Sibling>& siblings) {
    std::string out =
        std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n") + generator_meta +
        "\n<title>Atlas</title>\n<link rel=\"icon\" href=\"data:,\">\n<style>\n"
        "body { font: 16px/1.5 system-ui, sans-serif; margin: 2em; background: #1d1f21; color: #ddd; }\n"
        "a { color: #8cc4ff; } ul.releases { list-style: none; padding: 0; }\n"
        "li { margin: 0 0 1.2em; } .program { color: #999; margin-left: 0.6em; }\n"
        ".strip { display: flex; flex-wrap: wrap; gap: 6px; margin-top: 0.3em; }\n"
        ".strip a { display: block; background: #000; border: 1px solid #3a3d40; min-height: 96px; }\n"
        ".strip a:hover, .strip a:focus { border-color: #8cc4ff; }\n"
        ".strip img { display: block; height: 96px; image-rendering: pixelated; }\n"
        ".strip .title { display: block; padding: 0.3em 0.6em; font-size: 13px; }\n"
        "</style>\n</head>\n<body>\n<h1>Atlas</h1>\n<ul class=\"releases\">\n";
    for (const Sibling& s : siblings) {
        const std::string folder = url_segment(s.folder);
        out += "<li><a class=\"release\" href=\"" + folder + "/index.html\">" + html_text(s.label) + "</a> (" +
               html_text(s.folder) + ")";
        if (!s.program.empty()) out += "<span class=\"program\">" + html_text(s.program) + "</span>";
        out += "\n<div class=\"strip\">";
        for (const StripMap& m : s.earth) {
            const std::string title = html_text(m.title.empty() ? m.name : m.title);
            out += "\n<a href=\"" + folder + "/index.html#map=" + url_segment(m.name) + "\" title=\"" + title + "\">";
            if (m.thumbnail.empty()) {
                out += "<span class=\"title\">" + title + "</span></a>";
            } else {
                out += "<img src=\"" + folder + "/" + thumbnail_folder + "/" + url_segment(m.thumbnail) + "\" alt=\"" +
                       title + "\"></a>";
            }
        }
        out += "\n</div></li>\n";
    }
    return out + "</ul>\n</body>\n</html>\n";
}

// The release the run writes, as the parent's page shows it.
Sibling own_release(const std::string& folder, const Atlas& atlas) {
    Sibling own{folder, atlas.release.label, atlas.release.program, {}};
    for (const AtlasMap& m : atlas.maps) {
        const MapRow& row = map_rows[static_cast<size_t>(m.map)];
        if (map_rows[static_cast<size_t>(surface_of(m.map))].era < 0) continue;
        own.earth.push_back(StripMap{std::string(short_name(row)), row.title, thumbnail_name(m.thumbnail)});
    }
    return own;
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
int link_releases(const fs::path& folder, const Atlas& atlas) {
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
            Sibling sibling{name, "", "", {}};
            if (read_sibling(it->path() / data_json_name, sibling)) siblings.push_back(std::move(sibling));
        }
    }
    siblings.push_back(own_release(self.empty() ? std::string(".") : self, atlas));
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

int write_thumbnail(const char* folder, const AtlasMap& map, const MapImage& thumbnail, PngScratch& scratch) {
    const fs::path base = folder != nullptr ? fs::path(folder) : fs::path(".");
    const fs::path path = base / map.thumbnail;
    std::error_code made;
    fs::create_directories(path.parent_path(), made);
    FilePtr file = open_file(path.string().c_str(), "wb");
    if (file == nullptr || write_png(file.get(), thumbnail, scratch, PngCompression::light) != 0 ||
        std::fclose(file.release()) != 0) {
        std::printf("error: write atlas file '%s'\n", path.string().c_str());
        return -1;
    }
    return 0;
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
    const int linked = link_releases(base, atlas);
    if (linked == -2) return fail(base / releases_name);
    return linked;
}
