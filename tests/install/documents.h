// Reading the project's documents as their readers do, for the tests: the
// manual page's sections and item tags, the README's tables, PNG pictures.
#pragma once

#include <png.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace korva::testing {

// The text of a roff line as it reads: font changes dropped, escapes
// resolved, the arguments of a font macro joined as it joins them.
inline std::string roff_text(std::string_view line) {
    std::string text;
    if (!line.empty() && line[0] == '.') {
        const auto space = line.find(' ');
        const std::string_view macro =
            line.substr(1, space == std::string_view::npos ? line.npos : space - 1);
        std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
        // .B and .I join their arguments with spaces; .BR, .IR and the
        // like alternate fonts with nothing between.
        const bool alternating = macro.size() == 2;
        std::vector<std::string> args;
        std::string arg;
        bool quoted = false, any = false;
        for (const char c : rest) {
            if (c == '"') {
                quoted = !quoted;
                any = true;
            } else if (c == ' ' && !quoted) {
                if (any) args.push_back(arg);
                arg.clear();
                any = false;
            } else {
                arg += c;
                any = true;
            }
        }
        if (any) args.push_back(arg);
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (i > 0 && !alternating) text += ' ';
            text += args[i];
        }
    } else {
        text = line;
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char e = text[++i];
        if (e == 'f' && i + 1 < text.size()) {
            ++i;  // \fB, \fI, \fR, \fP
        } else if (e == '-') {
            out += '-';
        } else if (e == 'e') {
            out += '\\';
        } else if (e == '&' || e == 'c') {
        } else if (e == '(' && i + 2 < text.size()) {
            const std::string name = text.substr(i + 1, 2);
            i += 2;
            out += name == "aq" ? "'" : name == "dq" ? "\"" : name == "mu" ? "x" : "?";
        } else {
            out += e;
        }
    }
    return out;
}

// One item of a manual page: a tagged paragraph (.TP) with its section.
struct ManItem {
    std::string section;     // as in .SH
    std::string subsection;  // as in .SS, or empty
    std::string tag;         // the item's tag as it reads
    std::string body;        // its text, lines joined by spaces
};

struct ManPage {
    std::vector<std::string> sections;
    std::vector<ManItem> items;
};

inline ManPage read_man_page(const std::string& roff) {
    ManPage page;
    std::istringstream in(roff);
    std::string section, subsection;
    ManItem* item = nullptr;
    bool tag_next = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".\\\"", 0) == 0) continue;  // a comment
        if (line.rfind(".SH", 0) == 0 || line.rfind(".SS", 0) == 0) {
            const std::string name = roff_text(".B" + line.substr(3));
            if (line.rfind(".SH", 0) == 0) {
                section = name;
                subsection.clear();
                page.sections.push_back(name);
            } else {
                subsection = name;
            }
            item = nullptr;
            continue;
        }
        if (line == ".TP") {
            tag_next = true;
            continue;
        }
        if (tag_next) {
            page.items.push_back({section, subsection, roff_text(line), ""});
            item = &page.items.back();
            tag_next = false;
            continue;
        }
        if (line == ".PP" || line == ".RS" || line == ".RE") {
            item = nullptr;
            continue;
        }
        if (item != nullptr) {
            if (!item->body.empty()) item->body += ' ';
            item->body += roff_text(line);
        }
    }
    return page;
}

// The tags of the items of one section (and subsection, when given).
inline std::vector<std::string> man_tags(const ManPage& page, std::string_view section,
                                         std::optional<std::string_view> subsection = {}) {
    std::vector<std::string> tags;
    for (const ManItem& item : page.items) {
        if (item.section == section && (!subsection || item.subsection == *subsection)) {
            tags.push_back(item.tag);
        }
    }
    return tags;
}

// A Markdown table: its header cells and rows of cells, trimmed.
struct MarkdownTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

inline std::vector<std::string> table_cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '|') {
            const auto a = cell.find_first_not_of(' ');
            const auto b = cell.find_last_not_of(' ');
            cells.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    return cells;
}

inline std::vector<MarkdownTable> markdown_tables(const std::string& text) {
    std::vector<MarkdownTable> tables;
    std::istringstream in(text);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] != '|') {
            inside = false;
            continue;
        }
        if (!inside) {
            tables.push_back({table_cells(line), {}});
            inside = true;
        } else if (line.rfind("|---", 0) != 0) {
            tables.back().rows.push_back(table_cells(line));
        }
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
