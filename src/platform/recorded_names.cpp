// The aliases a disk's entries had at its last update, held compactly: per
// directory, one block of text.
#include <algorithm>

#include "platform/platform.hpp"

void RecordedNames::add(std::string_view path, std::string_view host) {
    std::size_t cut = path.rfind('\\');
    // No real name holds a NUL: such a line was edited by hand.
    if (cut == std::string_view::npos || cut + 1 == path.size() || host.find('\0') != std::string_view::npos) return;
    std::string& names = directories_[std::string(path.substr(0, cut == 0 ? 1 : cut))];
    names.append(host);
    names += '\0';
    names.append(path.substr(cut + 1));
    names += '\0';
}

std::vector<RecordedNames::Alias> RecordedNames::of(std::string_view directory) const {
    std::vector<Alias> aliases;
    auto found = directories_.find(std::string(directory));
    if (found == directories_.end()) return aliases;
    std::string_view names = found->second;
    while (!names.empty()) {
        std::size_t host_end = names.find('\0');
        std::size_t dos_end = names.find('\0', host_end + 1);
        aliases.push_back({names.substr(0, host_end), names.substr(host_end + 1, dos_end - host_end - 1)});
        names.remove_prefix(dos_end + 1);
    }
    std::stable_sort(aliases.begin(), aliases.end(), [](const Alias& a, const Alias& b) { return a.host < b.host; });
    return aliases;
}

void RecordedNames::compact() {
    for (auto& [directory, names] : directories_) names.shrink_to_fit();
}
