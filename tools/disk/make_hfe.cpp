// make_hfe: writes the plain sectors of a floppy image as an HFE image.
//
//   make_hfe IN.img OUT.hfe [--v3] [--double-step]
//
// The geometry comes from the file's size: a PC floppy of 160 to 1,440 KB,
// or a PC-98 disk of 1,232 KB (2HD) or 640 KB (2DD); 720 KB is the same
// disk for both.
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/file.h"
#include "hfe_writer.h"

int main(int argc, char** argv) {
    hfe::HfeOptions options;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--v3") == 0) options.v3 = true;
        else if (std::strcmp(argv[i], "--double-step") == 0) options.double_step = true;
        else argc = 0;
    }
    if (argc < 3) {
        std::printf("usage: make_hfe IN.img OUT.hfe [--v3] [--double-step]\n");
        return 1;
    }
    std::vector<uint8_t> disk;
    {
        FilePtr in = open_file(argv[1], "rb");
        if (!in) {
            std::printf("error: open '%s'\n", argv[1]);
            return 1;
        }
        uint8_t buffer[65536];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) disk.insert(disk.end(), buffer, buffer + count);
    }
    const int kilobytes = static_cast<int>(disk.size() / 1024);
    hfe::HfeGeometry geometry{};
    switch (disk.size() % 1024 == 0 ? kilobytes : 0) {
    case 160: case 180: case 320: case 360: case 720: case 1200: case 1440:
        geometry = hfe::pc_floppy_geometry(kilobytes);
        break;
    case 1232: case 640:
        geometry = hfe::pc98_disk_geometry(kilobytes);
        break;
    default:
        std::printf("error: %zu bytes are no floppy of 160, 180, 320, 360, 640, 720, 1200, 1232 or 1440 KB\n",
                    disk.size());
        return 1;
    }
    const std::vector<uint8_t> bytes = hfe::make_hfe_image(disk, geometry, options);
    FilePtr out = open_file(argv[2], "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size() ||
        std::fclose(out.release()) != 0) {
        std::printf("error: write '%s'\n", argv[2]);
        return 1;
    }
    return 0;
}
