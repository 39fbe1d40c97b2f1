// The aliases a disk's entries had at its last update, held compactly: per
// directory, one block of text; the directories as a tree, each found from
// the one above it.
#include <algorithm>
#include <cstring>

#include "platform/platform.hpp"

namespace {

// The key of the directory called dos in parent.
std::string key_of(RecordedNames::Directory parent, std::string_view dos) {
    std::string key(sizeof parent + dos.size(), '\0');
    std::memcpy(key.data(), &parent, sizeof parent);
    std::memcpy(key.data() + sizeof parent, dos.data(), dos.size());
    return key;
}

}  // namespace

void RecordedNames::add(std::string_view path, std::string_view host) {
    std::size_t cut = path.rfind('\\');
    // No real name holds a NUL, and every path begins at the root: such a
    // line was edited by hand.
    if (path.empty() || path[0] != '\\' || cut + 1 == path.size() || host.find('\0') != std::string_view::npos) return;
    if (names_.empty()) names_.emplace_back();  // the root
    Directory directory = root;
    for (std::size_t at = 1; at <= cut;) {
        std::size_t end = path.find('\\', at);
        auto [found, added] =
            below_.try_emplace(key_of(directory, path.substr(at, end - at)), static_cast<Directory>(names_.size()));
        if (added) names_.emplace_back();
        directory = found->second;
        at = end + 1;
    }
    std::string& names = names_[directory];
    names.append(host);
    names += '\0';
    names.append(path.substr(cut + 1));
    names += '\0';
}

RecordedNames::Directory RecordedNames::below(Directory parent, std::string_view dos) const {
    if (parent == none) return none;
    auto found = below_.find(key_of(parent, dos));
    return found == below_.end() ? none : found->second;
}

std::vector<RecordedNames::Alias> RecordedNames::of(Directory directory) const {
    std::vector<Alias> aliases;
    if (directory >= names_.size()) return aliases;
    std::string_view names = names_[directory];
    while (!names.empty()) {
        std::size_t host_end = names.find('\0');
        std::size_t dos_end = names.find('\0', host_end + 1);
        aliases.push_back({names.substr(0, host_end), names.substr(host_end + 1, dos_end - host_end - 1)});
        names.remove_prefix(dos_end + 1);
    }
    std::stable_sort(aliases.begin(), aliases.end(), [](const Alias& a, const Alias& b) { return a.host < b.host; });
    return aliases;
}

std::vector<RecordedNames::Alias> RecordedNames::of(std::string_view path) const {
    if (path.empty() || path[0] != '\\' || names_.empty()) return {};
    Directory directory = root;
    for (std::size_t at = 1; at < path.size() && directory != none;) {
        std::size_t end = std::min(path.find('\\', at), path.size());
        directory = below(directory, path.substr(at, end - at));
        at = end + 1;
    }
    return of(directory);
}

void RecordedNames::compact() {
    for (std::string& names : names_) names.shrink_to_fit();
    names_.shrink_to_fit();
}
