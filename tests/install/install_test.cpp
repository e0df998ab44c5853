// What `cmake --install` and the Debian package put on a machine, checked
// as a user meets it: the files in their freedesktop places, validated by
// the freedesktop tools, the icons looked at pixel by pixel, the licence
// named alike wherever it is named, and the package really built, checked
// by Debian's own checker, installed, run and removed.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "install/documents.h"
#include "support/program.h"

namespace korva {
namespace {

using namespace korva::testing;

const fs::path kSource = KORVA_SOURCE_DIR;
const fs::path kBuild = KORVA_BUILD_DIR;
const std::string kAppId = KORVA_APP_ID;
const std::string kVersion = KORVA_VERSION;
const std::string kHomepage = KORVA_HOMEPAGE;
// The licence as SPDX (AppStream) and Debian's copyright format name it.
const std::string kSpdxLicence = "GPL-2.0-or-later";
const std::string kDebianLicence = "GPL-2+";

std::vector<int> icon_sizes() {
    std::vector<int> sizes;
    std::istringstream in(KORVA_ICON_SIZES);
    for (std::string s; std::getline(in, s, ',');) sizes.push_back(std::stoi(s));
    return sizes;
}

// Every file an installation holds, relative to its prefix.
std::set<std::string> expected_files() {
    std::set<std::string> files = {
        "bin/korva-demo",
        "lib/korva-demo/korva-window.so",
        "lib/korva-demo/korva-video.so",
        "share/man/man6/korva-demo.6.gz",
        "share/applications/" + kAppId + ".desktop",
        "share/metainfo/" + kAppId + ".metainfo.xml",
        "share/doc/korva-demo/README.md",
        "share/doc/korva-demo/copyright",
        "share/doc/korva-demo/changelog.gz",
    };
    for (const int size : icon_sizes()) {
        const std::string s = std::to_string(size);
        files.insert("share/icons/hicolor/" + s + "x" + s + "/apps/" + kAppId + ".png");
    }
    return files;
}

std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
    }
    return files;
}

// The value of `key` in a desktop entry's main group.
std::string desktop_value(const std::string& entry, const std::string& key) {
    for (const std::string& line : lines(entry)) {
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

// The text of the first <tag ...>...</tag> (or the value of attribute
// `attribute` of the first <tag ...>).
std::string xml_of(const std::string& xml, const std::string& tag,
                   const std::string& attribute = "") {
    auto open = xml.find("<" + tag);
    // "<release" is not "<releases".
    while (open != std::string::npos &&
           std::string(" >/").find(xml[open + 1 + tag.size()]) == std::string::npos) {
        open = xml.find("<" + tag, open + 1);
    }
    if (open == std::string::npos) return {};
    const auto close = xml.find('>', open);
    if (!attribute.empty()) {
        const auto a = xml.find(attribute + "=\"", open);
        if (a == std::string::npos || a > close) return {};
        const auto from = a + attribute.size() + 2;
        return xml.substr(from, xml.find('"', from) - from);
    }
    const auto end = xml.find("</" + tag + ">", close);
    return xml.substr(close + 1, end - close - 1);
}

// The lines of a checker's output that start with one of `tags` ("E:").
std::vector<std::string> lines_tagged(const std::string& out,
                                      const std::vector<std::string>& tags) {
    std::vector<std::string> found;
    for (const std::string& line : lines(out)) {
        for (const std::string& tag : tags) {
            if (line.rfind(tag, 0) == 0) found.push_back(line);
        }
    }
    return found;
}

// The paragraphs of a Debian control-style file (the copyright file), each
// a map of field to value; a field's continuation lines are joined with
// newlines.
std::vector<std::map<std::string, std::string>> paragraphs(const std::string& text) {
    std::vector<std::map<std::string, std::string>> out(1);
    std::string field;
    for (const std::string& line : lines(text)) {
        if (line.empty()) {
            if (!out.back().empty()) out.emplace_back();
        } else if (line[0] == ' ' || line[0] == '\t') {
            out.back()[field] += "\n" + line.substr(1);
        } else {
            const auto colon = line.find(':');
            field = line.substr(0, colon);
            const auto value = line.find_first_not_of(' ', colon + 1);
            out.back()[field] = value == std::string::npos ? "" : line.substr(value);
        }
    }
    if (out.back().empty()) out.pop_back();
    return out;
}

std::string gunzip(const fs::path& file) {
    const Result r = run_command({"gzip", "-d", "-c", file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(Install, DesktopEntryAndAppStreamDataValidateAndAgree) {
    if (!have_program("desktop-file-validate") || !have_program("appstreamcli")) {
        GTEST_SKIP()
            << "needs desktop-file-validate (desktop-file-utils) and appstreamcli (appstream)";
    }
    const fs::path desktop = kSource / "data" / (kAppId + ".desktop");
    const fs::path metainfo = kBuild / "data" / (kAppId + ".metainfo.xml");
    const Result d = run_command({"desktop-file-validate", desktop.string()});
    EXPECT_EQ(d.status, 0) << d.out << d.err;
    EXPECT_EQ(d.out + d.err, "");  // not even a hint
    const Result m =
        run_command({"appstreamcli", "validate", "--pedantic", "--no-net", metainfo.string()});
    EXPECT_EQ(m.status, 0) << m.out << m.err;
    EXPECT_EQ(lines_tagged(m.out, {"E:", "W:"}), std::vector<std::string>{}) << m.out;

    const std::string entry = read_text(desktop);
    EXPECT_EQ(desktop_value(entry, "Exec"), "korva-demo");
    EXPECT_EQ(desktop_value(entry, "Icon"), kAppId);
    EXPECT_EQ(desktop_value(entry, "Terminal"), "false");
    const std::string xml = read_text(metainfo);
    EXPECT_EQ(xml_of(xml, "id"), kAppId);
    EXPECT_EQ(xml_of(xml, "launchable"), kAppId + ".desktop");
    EXPECT_EQ(xml_of(xml, "binary"), "korva-demo");
    EXPECT_EQ(xml_of(xml, "release", "version"), kVersion);
    EXPECT_EQ(xml_of(xml, "project_license"), kSpdxLicence);
    EXPECT_EQ(xml_of(xml, "url"), kHomepage);
    EXPECT_EQ(xml_of(xml, "url", "type"), "homepage");
    EXPECT_NE(xml_of(xml, "developer", "id"), "");
    EXPECT_NE(xml_of(xml_of(xml, "developer"), "name"), "");
}

// The project's licence is the one every packaging file names: LICENSE holds
// its text, the copyright file names it in Debian's machine-readable format
// (pointing at Debian's copy of the text), the AppStream data names it in
// SPDX; and the changelog's newest entry is this version's, of the day the
// AppStream data gives for it.
TEST(Install, LicenceAndChangelogAgreeWithThePackagingData) {
    const std::string licence = read_text(kSource / "LICENSE");
    ASSERT_FALSE(licence.empty());
    EXPECT_NE(lines(licence).at(0).find("GNU GENERAL PUBLIC LICENSE"), std::string::npos);
    EXPECT_NE(licence.find("Version 2, June 1991"), std::string::npos);
    const fs::path debian_gpl2 = "/usr/share/common-licenses/GPL-2";
    if (fs::exists(debian_gpl2)) {
        EXPECT_EQ(licence, read_text(debian_gpl2));
    }

    const auto copyright = paragraphs(read_text(kBuild / "data" / "copyright"));
    ASSERT_GE(copyright.size(), 3u);
    EXPECT_EQ(copyright[0].at("Format"),
              "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
    EXPECT_EQ(copyright[0].at("Upstream-Name"), "korva-demo");
    EXPECT_EQ(copyright[0].at("Source"), kHomepage);
    bool all_files = false, licence_text = false;
    for (const auto& p : copyright) {
        if (p.count("Files") && p.at("Files") == "*") {
            all_files = true;
            EXPECT_EQ(p.at("License"), kDebianLicence);
            EXPECT_NE(p.at("Copyright"), "");
        }
        if (!p.count("Files") && p.count("License") &&
            p.at("License").rfind(kDebianLicence + "\n", 0) == 0) {
            licence_text = true;
            EXPECT_NE(p.at("License").find("either version 2 of the License, or\n(at your option) "
                                           "any later version."),
                      std::string::npos);
            EXPECT_NE(p.at("License").find(debian_gpl2.string()), std::string::npos);
        }
    }
    EXPECT_TRUE(all_files) << "no Files: * paragraph";
    EXPECT_TRUE(licence_text) << "no License: " << kDebianLicence << " paragraph with its text";

    const std::string xml = read_text(kBuild / "data" / (kAppId + ".metainfo.xml"));
    EXPECT_EQ(xml_of(xml, "project_license"), kSpdxLicence);

    // The changelog as installed, and its newest entry:
    // "korva-demo (VERSION) ..." and " -- Name <address>  Sun, 20 Dec 2026 ...".
    const std::vector<std::string> changelog = lines(gunzip(kBuild / "data" / "changelog.gz"));
    ASSERT_FALSE(changelog.empty());
    EXPECT_EQ(changelog[0].rfind("korva-demo (" + kVersion + ") ", 0), 0u) << changelog[0];
    const auto trailer = std::find_if(changelog.begin(), changelog.end(),
                                      [](const std::string& l) { return l.rfind(" -- ", 0) == 0; });
    ASSERT_NE(trailer, changelog.end());
    const auto date = trailer->find(">  ");
    ASSERT_NE(date, std::string::npos) << *trailer;
    std::istringstream words(trailer->substr(date + 3));
    std::string weekday, day, month, year;
    words >> weekday >> day >> month >> year;
    const std::vector<std::string> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto m = std::find(months.begin(), months.end(), month);
    ASSERT_NE(m, months.end()) << *trailer;
    char iso[16];
    std::snprintf(iso, sizeof iso, "%s-%02d-%02d", year.c_str(), int(m - months.begin()) + 1,
                  std::stoi(day));
    EXPECT_EQ(xml_of(xml, "release", "date"), iso);
}

// Each icon is square at its size, a tile with see-through corners, with
// the show's red bands at top and bottom and the logo's white lines.
TEST(Install, IconsInEverySizeShowTheLogoOnTheBands) {
    for (const int size : icon_sizes()) {
        SCOPED_TRACE(size);
        const std::string s = std::to_string(size);
        const auto icon =
            read_png((kBuild / "icons" / (s + "x" + s) / "apps" / (kAppId + ".png")).string());
        ASSERT_TRUE(icon);
        ASSERT_EQ(icon->width, size);
        ASSERT_EQ(icon->height, size);
        EXPECT_LE(icon->at(0, 0)[3], 32);  // the rounded corner's edge
        EXPECT_LE(icon->at(size - 1, size - 1)[3], 32);
        EXPECT_EQ(icon->at(size / 2, size / 2)[3], 255);
        const uint8_t* top = icon->at(size / 2, 0);
        EXPECT_GE(top[0], 200);  // bright red
        EXPECT_LE(top[1], 40);
        const uint8_t* bottom = icon->at(size / 2, size - 1);
        EXPECT_GE(bottom[0], 100);
        EXPECT_LE(bottom[1], 40);
        int white = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const uint8_t* p = icon->at(x, y);
                white += p[0] >= 160 && p[1] >= 160 && p[2] >= 160;
            }
        }
        // The lines cover a part of the tile, neither nothing nor most of it.
        EXPECT_GT(white, size * size / 100);
        EXPECT_LT(white, size * size / 3);
    }
}

TEST(Install, CmakeInstallPutsEveryFileInItsPlace) {
    TempDir dir;
    const fs::path prefix = dir.path() / "prefix";
    const Result r =
        run_command({"cmake", "--install", kBuild.string(), "--prefix", prefix.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(files_under(prefix), expected_files());

    const Result version = run_command({(prefix / "bin" / "korva-demo").string(), "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "korva-demo " + kVersion + "\n");
    if (have_program("man")) {
        const Result where =
            run_command({"man", "-M", (prefix / "share" / "man").string(), "-w", "korva-demo"});
        EXPECT_EQ(where.status, 0) << where.err;
        EXPECT_EQ(where.out, (prefix / "share/man/man6/korva-demo.6.gz").string() + "\n");
        const Result page = run_command(
            {"man", "-P", "cat", "-l", (prefix / "share/man/man6/korva-demo.6.gz").string()},
            {"MANWIDTH=80"});
        EXPECT_EQ(page.status, 0) << page.err;
        EXPECT_NE(page.out.find("--integer-scale"), std::string::npos);
    }
}

// Holds a lock that other runs of this test on the machine wait for, so
// that two never install or remove the package at once.
class MachineLock {
  public:
    MachineLock() : fd_(open("/tmp/korva-demo-package-test.lock", O_RDWR | O_CREAT, 0600)) {
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~MachineLock() {
        if (fd_ >= 0) close(fd_);
    }
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

  private:
    int fd_;
};

bool package_installed() {
    const Result r = run_command({"dpkg-query", "-W", "-f=${Status}", "korva-demo"});
    return r.status == 0 && r.out.find("install ok installed") != std::string::npos;
}

// Removes the package at the end, whatever happened.
struct Uninstall {
    ~Uninstall() {
        if (package_installed()) {
            run_command({"apt-get", "remove", "--purge", "-y", "-q", "-o",
                         "DPkg::Lock::Timeout=120", "korva-demo"},
                        {"DEBIAN_FRONTEND=noninteractive"}, 300s);
        }
    }
};

// Makes the package of this build in `dir` as scripts/package does, into *deb.
void make_package(const fs::path& dir, fs::path* deb) {
    const Result made = run_command(
        {"cpack", "--config", (kBuild / "CPackConfig.cmake").string(), "-B", dir.string()}, {},
        300s);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    *deb = dir / ("korva-demo_" + kVersion + "_" +
                  lines(run_command({"dpkg", "--print-architecture"}).out).at(0) + ".deb");
    ASSERT_TRUE(fs::exists(*deb)) << made.out;
}

TEST(DebianPackage, BuildsInstallsRunsAndIsRemoved) {
    if (geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "apt-get"}) {
        if (!have_program(tool)) GTEST_SKIP() << "needs " << tool;
    }
    MachineLock lock;
    if (package_installed()) {
        GTEST_SKIP() << "a korva-demo package is installed already; this test would replace "
                        "and remove it (apt-get remove korva-demo to run it)";
    }
    TempDir dir;
    fs::path deb;
    ASSERT_NO_FATAL_FAILURE(make_package(dir.path(), &deb));

    // What it holds: every file under /usr, and nothing else.
    const Result contents = run_command({"dpkg-deb", "--contents", deb.string()});
    ASSERT_EQ(contents.status, 0) << contents.err;
    std::set<std::string> files;
    for (const std::string& line : lines(contents.out)) {
        if (line.empty() || line[0] == 'd') continue;
        const auto path = line.find("./");
        ASSERT_NE(path, std::string::npos) << line;
        ASSERT_EQ(line.compare(path, 6, "./usr/"), 0) << line;
        files.insert(line.substr(path + 6));
    }
    EXPECT_EQ(files, expected_files());

    // Its dependencies are Debian's runtime libraries, each one installed here.
    const Result depends = run_command({"dpkg-deb", "--field", deb.string(), "Depends"});
    ASSERT_EQ(depends.status, 0);
    std::vector<std::string> packages;
    std::istringstream list(depends.out);
    for (std::string item; std::getline(list, item, ',');) {
        std::istringstream words(item);
        std::string name;
        words >> name;
        packages.push_back(name);
    }
    // The window's font is data, not a library: named by hand.
    for (const char* needed : {"libc6", "libsdl2-2.0-0", "libpng16-16", "libstdc++6",
                               "libsdl2-ttf-2.0-0", "libepoxy0", "fonts-dejavu-core"}) {
        EXPECT_NE(std::find(packages.begin(), packages.end(), needed), packages.end())
            << needed << " missing from: " << depends.out;
    }
    for (const std::string& name : packages) {
        EXPECT_EQ(name.find("-dev"), std::string::npos) << name;
        const Result q = run_command({"dpkg-query", "-W", "-f=${Status}", name});
        EXPECT_NE(q.out.find("install ok installed"), std::string::npos) << name;
    }

    // Installed as a user installs it, and run from where it landed.
    Uninstall uninstall;
    const Result installed = run_command(
        {"apt-get", "install", "-y", "-q", "-o", "DPkg::Lock::Timeout=120", deb.string()},
        {"DEBIAN_FRONTEND=noninteractive"}, 300s);
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    ASSERT_TRUE(package_installed());
    const Result version = run_command({"/usr/bin/korva-demo", "--version"});
    EXPECT_EQ(version.out, "korva-demo " + kVersion + "\n") << version.err;
    const Result man = run_command({"man", "-w", "korva-demo"});
    EXPECT_EQ(man.out, "/usr/share/man/man6/korva-demo.6.gz\n") << man.err;
    EXPECT_TRUE(fs::exists("/usr/share/applications/" + kAppId + ".desktop"));
    EXPECT_EQ(read_text("/usr/share/doc/korva-demo/copyright"),
              read_text(kBuild / "data" / "copyright"));

    const Result removed = run_command(
        {"apt-get", "remove", "--purge", "-y", "-q", "-o", "DPkg::Lock::Timeout=120", "korva-demo"},
        {"DEBIAN_FRONTEND=noninteractive"}, 300s);
    EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
    EXPECT_FALSE(package_installed());
    EXPECT_FALSE(fs::exists("/usr/bin/korva-demo"));
    EXPECT_FALSE(fs::exists("/usr/share/man/man6/korva-demo.6.gz"));
}

// Debian's own checker, lintian, finds no error and no warning in the
// package; its information and pedantic notes are left to the reader.
TEST(DebianPackage, LintianFindsNoErrorOrWarning) {
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian"}) {
        if (!have_program(tool)) GTEST_SKIP() << "needs " << tool;
    }
    TempDir dir;
    fs::path deb;
    ASSERT_NO_FATAL_FAILURE(make_package(dir.path(), &deb));
    const Result lint = run_command(
        {"lintian", "--pedantic", "--display-info", "--no-tag-display-limit", deb.string()}, {},
        600s);
    EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
    EXPECT_EQ(lines_tagged(lint.out, {"E:", "W:"}), std::vector<std::string>{})
        << lint.out << lint.err;
}

// The program and its modules in the package are built hardened as Debian's
// packages are: read-only relocations bound at start (RELRO, BIND_NOW), the
// stack protector, and the program's buffer calls checked (the *_chk
// functions of _FORTIFY_SOURCE).
TEST(DebianPackage, ProgramAndModulesAreHardened) {
    if (!KORVA_HARDENED) {
        GTEST_SKIP() << "this build is not hardened (KORVA_HARDEN=OFF, the sanitizers or Debug)";
    }
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "readelf"}) {
        if (!have_program(tool)) GTEST_SKIP() << "needs " << tool;
    }
    TempDir dir;
    fs::path deb;
    ASSERT_NO_FATAL_FAILURE(make_package(dir.path(), &deb));

    const fs::path root = dir.path() / "root";
    const Result unpacked = run_command({"dpkg-deb", "--extract", deb.string(), root.string()});
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    for (const char* file : {"usr/bin/korva-demo", "usr/lib/korva-demo/korva-window.so",
                             "usr/lib/korva-demo/korva-video.so"}) {
        SCOPED_TRACE(file);
        const std::string path = (root / file).string();
        const Result dynamic = run_command({"readelf", "--dynamic", "--wide", path});
        ASSERT_EQ(dynamic.status, 0) << dynamic.err;
        bool bind_now = false;
        for (const std::string& line : lines(dynamic.out)) {
            bind_now |= line.find("(FLAGS)") != std::string::npos &&
                        line.find("BIND_NOW") != std::string::npos;
            bind_now |= line.find("(FLAGS_1)") != std::string::npos &&
                        line.find(" NOW") != std::string::npos;
        }
        EXPECT_TRUE(bind_now) << dynamic.out;
        const Result segments = run_command({"readelf", "--segments", "--wide", path});
        EXPECT_NE(segments.out.find("GNU_RELRO"), std::string::npos) << segments.out;
        const Result symbols = run_command({"readelf", "--dyn-syms", "--wide", path});
        ASSERT_EQ(symbols.status, 0) << symbols.err;
        EXPECT_NE(symbols.out.find(" __stack_chk_fail@"), std::string::npos);
        if (std::string(file) == "usr/bin/korva-demo") {
            std::vector<std::string> fortified;
            for (const std::string& line : lines(symbols.out)) {
                const auto at = line.find("_chk@");
                const auto name = line.rfind(' ', at);
                if (at != std::string::npos && line.compare(name + 1, 7, "__stack") != 0) {
                    fortified.push_back(line.substr(name + 1, at + 4 - name - 1));
                }
            }
            EXPECT_FALSE(fortified.empty()) << symbols.out;
        }
    }
}

}  // namespace
}  // namespace korva
