// The aliases a disk's entries had at its last update, held compactly by
// directory: one block of text and a short index per entry.
#include <algorithm>

#include "platform/platform.hpp"

void RecordedNames::add(std::string_view path, std::string_view host) {
    std::size_t cut = path.rfind('\\');
    if (cut == std::string_view::npos || cut + 1 == path.size()) return;
    std::string_view dos = path.substr(cut + 1);
    std::string directory(path.substr(0, cut == 0 ? 1 : cut));
    directories_[std::move(directory)].push_back(
        {text_.size(), static_cast<std::uint32_t>(host.size()), static_cast<std::uint32_t>(dos.size())});
    text_.append(host);
    text_.append(dos);
}

std::vector<RecordedNames::Alias> RecordedNames::of(std::string_view directory) const {
    std::vector<Alias> aliases;
    auto found = directories_.find(std::string(directory));
    if (found == directories_.end()) return aliases;
    aliases.reserve(found->second.size());
    for (const Item& item : found->second) {
        std::string_view host(text_.data() + item.start, item.host_length);
        std::string_view dos(text_.data() + item.start + item.host_length, item.dos_length);
        aliases.push_back({host, dos});
    }
    std::stable_sort(aliases.begin(), aliases.end(), [](const Alias& a, const Alias& b) { return a.host < b.host; });
    return aliases;
}
