// korva-docs: the documents' lists of options and keys, from the program's
// option table and key table.
//
//   korva-docs man TEMPLATE OUTPUT [NAME=VALUE]...
//       writes the manual page: TEMPLATE with the items of the options and
//       keys in place of their placeholders and VALUE in place of @NAME@
//       (the build does this)
//   korva-docs readme FILE [OUTPUT]
//       writes FILE's tables of options and keys again, into OUTPUT or in
//       place (scripts/docs does this)
//
// A text of the tables that the documents cannot show as written stops it
// first. Exit status 0, 1 when a file cannot be read or written or a text
// or a document is at fault, 2 for bad arguments.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tools/docs_tables.h"

namespace {

using namespace korva;

constexpr const char* kUsage =
    "usage: korva-docs man TEMPLATE OUTPUT [NAME=VALUE]...\n"
    "       korva-docs readme FILE [OUTPUT]\n";

int fail(const std::string& message) {
    std::cerr << "korva-docs: " << message << "\n";
    return 1;
}

bool read_file(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = path + ": cannot be read";
        return false;
    }
    return true;
}

// Written under a temporary name beside it, then renamed over it: the file
// is the old one or the new one, never half of it.
bool write_file(const std::string& path, const std::string& text, std::string& error) {
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) {
        error = temporary + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const int write_errno = errno;
    if (std::fclose(f) != 0 || !written) {
        error = temporary + ": " + std::strerror(written ? errno : write_errno);
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

int write_man_page(const std::vector<std::string>& args) {
    docs::Values values;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const auto eq = args[i].find('=');
        if (eq == std::string::npos || eq == 0) {
            std::cerr << kUsage;
            return 2;
        }
        values.emplace_back(args[i].substr(0, eq), args[i].substr(eq + 1));
    }
    std::string page, error;
    if (!read_file(args[0], page, error)) return fail(error);
    const auto filled = docs::fill_man_page(page, values, error);
    if (!filled) return fail(args[0] + ": " + error);
    if (!write_file(args[1], *filled, error)) return fail(error);
    return 0;
}

int write_readme(const std::vector<std::string>& args) {
    const std::string& path = args[0];
    const std::string& output = args.size() > 1 ? args[1] : path;
    std::string readme, error;
    if (!read_file(path, readme, error)) return fail(error);
    const auto filled = docs::fill_readme(readme, error);
    if (!filled) return fail(path + ": " + error);
    if (output == path && *filled == readme) return 0;
    if (!write_file(output, *filled, error)) return fail(error);
    if (output == path) std::cout << path << ": the tables of options and keys written again\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const std::string mode = args.empty() ? std::string() : args[0];
    const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    const bool man = mode == "man" && rest.size() >= 2;
    const bool readme = mode == "readme" && (rest.size() == 1 || rest.size() == 2);
    if (!man && !readme) {
        std::cerr << kUsage;
        return 2;
    }
    if (const auto faults = docs::table_faults(); !faults.empty()) {
        for (const std::string& fault : faults) std::cerr << "korva-docs: " << fault << "\n";
        return 1;
    }
    return man ? write_man_page(rest) : write_readme(rest);
}
