// Writes the window's design as JSON, for the end-to-end cases: they read the geometry, the texts
// and the mark colours from it instead of typing them again. Built for the build machine and run
// by the build, so the file always matches the program beside it.
//   design_json OUT.json

#include "platform/utf8.hpp"
#include "window/design.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using bm::toolkit::ControlKind;
using nlohmann::ordered_json;

std::string utf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        bm::appendUtf8(out, cp);
    }
    return out;
}

const char* kindName(ControlKind kind) {
    switch (kind) {
    case ControlKind::Label:
        return "Label";
    case ControlKind::TextBox:
        return "TextBox";
    case ControlKind::Button:
        return "Button";
    }
    return "?";
}

// As the e2e driver takes a colour: six hex digits, RRGGBB.
std::string hex(const bm::toolkit::Colour& c) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", c.red, c.green, c.blue);
    return text;
}

ordered_json designJson(const bm::toolkit::WindowDesign& d) {
    ordered_json controls = ordered_json::array();
    for (const auto& c : d.controls) {
        ordered_json font = nullptr;
        if (c.font)
            font = {{"face", utf8(c.font->face)},
                    {"points", c.font->points},
                    {"weight", c.font->weight}};
        controls.push_back({{"kind", kindName(c.kind)},
                            {"name", utf8(c.name)},
                            {"groupIndex", c.groupIndex},
                            {"caption", utf8(c.caption)},
                            {"left", c.left},
                            {"top", c.top},
                            {"width", c.width},
                            {"height", c.height},
                            {"tabIndex", c.tabIndex},
                            {"font", font},
                            {"accessibleName", utf8(c.accessibleName)},
                            {"acceptsFiles", c.acceptsFiles}});
    }
    return {{"name", utf8(d.name)},
            {"title", utf8(d.title)},
            {"clientWidth", d.clientWidth},
            {"clientHeight", d.clientHeight},
            {"rowPitch", bm::window::RowPitch},
            {"controls", controls},
            {"marks", {{"alert", hex(d.marks.alert)}, {"caution", hex(d.marks.caution)}}}};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: design_json OUT.json\n");
        return 2;
    }
    // Written beside its place and renamed, so that a build cut short leaves no half file.
    const std::string path = argv[1];
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << designJson(bm::window::design()).dump(2) << '\n';
        if (!out.flush()) {
            std::fprintf(stderr, "design_json: can't write %s\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "design_json: can't write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
