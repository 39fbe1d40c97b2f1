// Real paths: the components a path is made of, and the real paths of
// directories, kept once made.
#include "catalogue/catalogue.hpp"
#include "queries/queries.hpp"

// ---- real paths ----

void append_lower_component(std::string& path, std::string_view dos) {
    path += '/';
    std::size_t from = path.size();
    path.append(dos);
    ascii_lower_case(path.data() + from, path.data() + path.size());
}

void append_host_component(std::string& path, std::string_view escaped) {
    path += '/';
    if (escaped.find('\\') == std::string_view::npos) {
        path.append(escaped);
    } else {
        path += unescaped(escaped);
    }
}

const std::string& real_directory(RealDirectories& dirs, std::string_view label, std::string_view directory) {
    static const std::string root;
    if (directory.size() <= 1) return root;
    dirs.probe.assign(label);
    dirs.probe += '\t';
    dirs.probe.append(directory);
    std::string_view known;
    if (dirs.made.find(dirs.probe, known)) {
        dirs.found.assign(known);
        return dirs.found;
    }
    // The directory above, then this one's own name.
    std::size_t cut = directory.rfind('\\');
    std::string path = real_directory(dirs, label, directory.substr(0, cut == 0 ? 1 : cut));
    std::string key = names_entry_key(label, directory);
    std::string host;
    if (dirs.names != nullptr &&
        (!dirs.filtered || dirs.named.may_hold(std::string_view(key).substr(0, key.size() - 1))) &&
        look_up_names(*dirs.names, key, host)) {
        append_host_component(path, host);
    } else {
        append_lower_component(path, directory.substr(cut + 1));
    }
    key.pop_back();
    dirs.made.add(key, path);
    dirs.found = std::move(path);
    return dirs.found;
}
