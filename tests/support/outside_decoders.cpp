/*
 * Looks for the outside decoders anew on each call and runs them through tool_succeeds, so that a
 * missing decoder and a failed run both come back as false.
 */
#include "outside_decoders.h"

#include <filesystem>

#include "program_under_test.h"

namespace e2e {

std::string magick() {
    for (const char* name : {"convert", "convert-im6.q16"})
        if (have_program(name)) return name;
    return {};
}

bool run_magick(const std::vector<std::string>& arguments) {
    const std::string convert = magick();
    return !convert.empty() && tool_succeeds(convert, arguments);
}

bool magick_rgb(const std::string& image, const TempDir& dir, Bytes& rgb) {
    const std::string out = dir.file("decoded.rgb");
    // Nothing happens here when the file does not exist yet; a later call with the same `dir`
    // starts without the previous image's pixels.
    std::filesystem::remove(out);
    if (!run_magick({image, "-depth", "8", "rgb:" + out})) return false;
    rgb = read_whole_file(out);
    return true;
}

std::string pillow_python() {
    for (const char* candidate : {"python3", "/usr/bin/python3"})
        if (tool_succeeds(candidate, {"-c", "import PIL"})) return candidate;
    return {};
}

bool pillow_rgb(const std::vector<std::string>& images) {
    // With -c, Python puts "-c" itself in sys.argv[0], so the image paths start at index 1.
    std::vector<std::string> arguments = {
        "-c",
        "import sys; from PIL import Image\n"
        "for f in sys.argv[1:]: open(f + '.pillow', 'wb').write(Image.open(f).convert('RGB').tobytes())"};
    arguments.insert(arguments.end(), images.begin(), images.end());
    const std::string python = pillow_python();
    return !python.empty() && tool_succeeds(python, arguments);
}

}  // namespace e2e
