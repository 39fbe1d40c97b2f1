// --find: the catalogue searched by the names its users gave their files.
// Each file line's real path is made from the names file (a component with
// no line there is its DOS name in lower case) and matched with the pattern.
#include <algorithm>
#include <cstring>

#include "catalogue/catalogue.hpp"
#include "control/control.hpp"

namespace {

constexpr const char* bar_line_start = "|----------|";

}  // namespace

// ---- the names file, looked up by label and DOS path ----

bool RealNames::load(TextReader& names) {
    text_.clear();
    lines_.clear();
    std::string line;
    while (names.read_line(line)) {
        NamesLine parts;
        if (!split_names_line(line, parts) || is_identity_line(parts)) continue;
        std::size_t start = text_.size();
        // Label and path compared ignoring case, as the catalogue is.
        text_.append(line);
        std::size_t key_length = parts.label.size() + 1 + parts.path.size();
        ascii_upper_case(text_.data() + start, text_.data() + start + key_length);
        text_ += '\n';
        lines_.push_back({start, key_length});
    }
    // Written in byte order, so this is a check; a file put in another
    // order by hand is sorted here.
    auto before = [this](const Line& a, const Line& b) { return key(a) < key(b); };
    if (!std::is_sorted(lines_.begin(), lines_.end(), before)) std::stable_sort(lines_.begin(), lines_.end(), before);
    return !names.failed();
}

bool RealNames::find(std::string_view label, std::string_view path, std::string& host) const {
    if (lines_.empty()) return false;
    probe_.assign(label);
    probe_ += '\t';
    probe_.append(path);
    upper_case(probe_);
    auto at = std::lower_bound(lines_.begin(), lines_.end(), std::string_view(probe_),
                               [this](const Line& a, std::string_view b) { return key(a) < b; });
    if (at == lines_.end() || key(*at) != probe_) return false;
    const char* begin = text_.data() + at->start + at->key_length + 1;
    const char* end = static_cast<const char*>(std::memchr(begin, '\n', text_.size() - (begin - text_.data())));
    host = unescaped(std::string_view(begin, static_cast<std::size_t>(end - begin)));
    return true;
}

std::string_view RealNames::key(const Line& line) const {
    return std::string_view(text_.data() + line.start, line.key_length);
}

// ---- the search ----

namespace {

// The real name of the entry at a DOS path of the line's disk.
std::string real_name(const RealNames& names, std::string_view label, std::string_view path) {
    std::string host;
    if (names.find(label, path, host)) return host;
    std::size_t cut = path.rfind('\\');
    return ascii_lower_text(path.substr(cut == std::string_view::npos ? 0 : cut + 1));
}

// The real path of a file: each directory component, then the name.
std::string real_path(const RealNames& names, std::string_view label, std::string_view directory,
                      const std::string& name) {
    std::string path;
    for (std::size_t at = directory.find('\\', 1);; at = directory.find('\\', at + 1)) {
        std::string_view prefix = directory.substr(0, at);
        if (prefix.size() > 1) {
            path += '/';
            path += real_name(names, label, prefix);
        }
        if (at == std::string_view::npos) break;
    }
    path += '/';
    path += name;
    return path;
}

}  // namespace

bool find_in_catalog(TextReader& catalog, const RealNames& names, std::string_view pattern,
                     void (*show)(std::string_view match)) {
    const bool whole_path = pattern.find('/') != std::string_view::npos;
    bool matched = false;
    bool in_file_list = false;
    std::string line;
    std::string own_path;
    std::string shown;
    while (catalog.read_line(line)) {
        if (!in_file_list) {
            in_file_list = line.compare(0, std::strlen(bar_line_start), bar_line_start) == 0;
            continue;
        }
        if (line.size() <= directory_column) continue;  // no file line
        std::string_view view(line);
        std::string_view dos_name = view.substr(0, name_width);
        dos_name = dos_name.substr(0, dos_name.find(' '));
        std::string_view label = view.substr(label_column, label_width);
        std::string_view directory = view.substr(directory_column);
        own_path.assign(directory);
        append_dos_component(own_path, dos_name);
        std::string name = real_name(names, label, own_path);
        std::string path;
        bool hit;
        if (whole_path) {
            path = real_path(names, label, directory, name);
            hit = pattern_matches(pattern, path);
        } else {
            hit = pattern_matches(pattern, name);
            if (hit) path = real_path(names, label, directory, name);
        }
        if (!hit) continue;
        matched = true;
        shown.assign(line);
        shown += "  ";
        append_escaped(shown, path);
        shown += '\n';
        show(shown);
    }
    return matched;
}

// ---- the run ----

namespace {

void show_match(std::string_view text) { dos->write_console(text); }

int refuse(const std::string& why) {
    dos->write_error("quarv: " + why + "\n");
    return 3;
}

int cannot_read(const std::string& path, Status why) { return refuse("cannot read " + path + ": " + error_text(why)); }

}  // namespace

int run_find(const std::string& pattern, std::vector<std::string>& arguments) {
    reset_run_state();
    parse_command_line(arguments);
    build_catalog_paths(options.catalog_base);
    const CatalogPaths& p = catalog_paths;

    // Only a catalogue is searched, as only a catalogue is updated.
    std::unique_ptr<TextReader> catalog;
    if (Status opened = dos->open_read(p.catalog_path, catalog); !opened) {
        if (opened.link()) return refuse("cannot use " + p.catalog_path + ", it is a symbolic link");
        return cannot_read(p.catalog_path, opened);
    }
    std::string heading;
    if (catalog->read_line_start(heading, std::char_traits<char>::length(catalog_heading)) &&
        !is_catalog_heading(heading))
        return refuse(p.catalog_path + " is not a catalog file");

    // No names file: every path is made of DOS names in lower case.
    RealNames names;
    std::unique_ptr<TextReader> names_in;
    if (Status opened = dos->open_read(p.names_path, names_in); opened) {
        if (!names.load(*names_in)) return cannot_read(p.names_path, names_in->read_error());
    } else if (!opened.missing()) {
        return cannot_read(p.names_path, opened);  // there, but no text to read (a link is never followed)
    }
    names_in.reset();

    bool matched = find_in_catalog(*catalog, names, pattern, show_match);
    if (catalog->failed()) return cannot_read(p.catalog_path, catalog->read_error());
    return matched ? 0 : 1;
}
