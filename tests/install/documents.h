// Reading the project's documents as their readers do, for the tests: the
// manual page as groff shows it, the README's tables as a Markdown renderer
// makes them, PNG pictures.
#pragma once

#include <png.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace korva::testing {

// Whitespace runs as one space, none at the ends.
inline std::string collapsed(std::string_view text) {
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\t') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// A manual page as groff shows it on a terminal, in lines as long as its
// paragraphs: the reading of each section ("OPTIONS") and subsection
// ("KEYS/Keys of the show"), whitespace collapsed.
struct ManReading {
    std::vector<std::string> names;  // in order
    std::vector<std::string> texts;
    std::string of(std::string_view name) const {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return texts[i];
        }
        return {};
    }
};

inline ManReading read_rendered_man_page(const std::string& rendered) {
    ManReading page;
    std::string section;
    std::istringstream in(rendered);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        const auto indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) continue;
        if (indent == 0 || indent == 3) {
            // A section, or a subsection (indented by 3).
            const std::string name = collapsed(line);
            if (indent == 0) section = name;
            page.names.push_back(indent == 0 ? name : section + "/" + name);
            page.texts.emplace_back();
            continue;
        }
        if (page.texts.empty()) continue;
        std::string& text = page.texts.back();
        if (!text.empty()) text += ' ';
        text += collapsed(line);
    }
    return page;
}

// groff's output in the old overstrike form ("X\bX" bold, "_\bX" in
// italics) as it reads, bold runs written `...` and italic ones *...*, as
// the tables write them; whitespace collapsed.
inline std::string styled_reading(std::string_view out) {
    auto char_at = [&](std::size_t i) {
        std::size_t n = 1;
        while (i + n < out.size() && (static_cast<unsigned char>(out[i + n]) & 0xC0) == 0x80) ++n;
        return out.substr(i, n);
    };
    struct Glyph {
        std::string_view text;
        char style;  // ' ', '`' (bold) or '*' (italic)
    };
    std::vector<Glyph> glyphs;
    for (std::size_t i = 0; i < out.size();) {
        const std::string_view c = char_at(i);
        i += c.size();
        if (c == "\n" || c == "\t") {
            if (glyphs.empty() || glyphs.back().text != " ") glyphs.push_back({" ", ' '});
            continue;
        }
        if (i < out.size() && out[i] == '\b') {
            const std::string_view over = char_at(i + 1);
            i += 1 + over.size();
            glyphs.push_back({over, c == "_" && over != "_" ? '*' : '`'});
            continue;
        }
        if (c == " " && !glyphs.empty() && glyphs.back().text == " ") continue;
        glyphs.push_back({c, ' '});
    }
    // A space between two runs of one style belongs to them.
    for (std::size_t i = 1; i + 1 < glyphs.size(); ++i) {
        if (glyphs[i].text == " " && glyphs[i - 1].style == glyphs[i + 1].style) {
            glyphs[i].style = glyphs[i - 1].style;
        }
    }
    std::string reading;
    char style = ' ';
    for (const Glyph& g : glyphs) {
        if (g.style != style) {
            if (style != ' ') reading += style;
            if (g.style != ' ') reading += g.style;
            style = g.style;
        }
        reading += g.text;
    }
    if (style != ' ') reading += style;
    return collapsed(reading);
}

// The tables of a page of HTML as cmark-gfm writes it: each cell as it
// reads, code written `...` as the tables write it, entities resolved;
// any other element is left in the text, tags and all.
struct HtmlTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

inline std::string html_cell_reading(std::string_view html) {
    std::string text;
    for (std::size_t i = 0; i < html.size();) {
        if (html.substr(i, 6) == "<code>" || html.substr(i, 7) == "</code>") {
            text += '`';
            i += html[i + 1] == '/' ? 7 : 6;
            continue;
        }
        bool entity = false;
        for (const auto& [name, c] : {std::pair{"&amp;", '&'}, std::pair{"&lt;", '<'},
                                      std::pair{"&gt;", '>'}, std::pair{"&quot;", '"'}}) {
            const std::string_view n(name);
            if (html.substr(i, n.size()) == n) {
                text += c;
                i += n.size();
                entity = true;
                break;
            }
        }
        if (!entity) text += html[i++];
    }
    return text;
}

inline std::vector<HtmlTable> html_tables(const std::string& html) {
    std::vector<HtmlTable> tables;
    for (std::size_t at = html.find("<table>"); at != std::string::npos;
         at = html.find("<table>", at + 1)) {
        const std::size_t end = html.find("</table>", at);
        HtmlTable table;
        for (std::size_t row = html.find("<tr>", at); row < end; row = html.find("<tr>", row + 1)) {
            const std::size_t row_end = html.find("</tr>", row);
            std::vector<std::string> cells;
            bool header = false;
            for (std::size_t cell = html.find("<t", row + 4); cell < row_end;
                 cell = html.find("<t", cell + 1)) {
                const std::size_t open_end = html.find('>', cell);
                const std::string tag = html.substr(cell + 1, 2);
                if (tag != "td" && tag != "th") continue;
                header = tag == "th";
                const std::size_t close = html.find("</" + tag + ">", open_end);
                cells.push_back(html_cell_reading(html.substr(open_end + 1, close - open_end - 1)));
                cell = close;
            }
            if (header) {
                table.header = std::move(cells);
            } else {
                table.rows.push_back(std::move(cells));
            }
            row = row_end;
        }
        tables.push_back(std::move(table));
        at = end;
    }
    return tables;
}

// A PNG file as 8-bit RGBA.
struct Rgba {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // 4 bytes a pixel
    const uint8_t* at(int x, int y) const {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    }
};

inline std::optional<Rgba> read_png(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    Rgba out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

}  // namespace korva::testing
