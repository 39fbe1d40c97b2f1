// The names file's lines as the walk gathers them and as they are read:
// shared by the walk and the update.
#include <algorithm>
#include <cstring>

#include "catalogue/catalogue.hpp"

// Lines are gathered in one text block, with their start offsets beside it. Sorting moves only the
// offsets; a line is cut out of the block when asked for, as a view that the next add may
// invalidate. split_names_line cuts at the first two tabs, so further tabs stay in host.
bool split_names_line(std::string_view line, NamesLine& out) {
    std::size_t first = line.find('\t');
    if (first == std::string_view::npos) return false;
    std::size_t second = line.find('\t', first + 1);
    if (second == std::string_view::npos) return false;
    out.label = line.substr(0, first);
    out.path = line.substr(first + 1, second - first - 1);
    out.host = line.substr(second + 1);
    return true;
}

// ---- the walk's lines ----

void NameLines::add(std::string_view directory, std::string_view name, std::string_view host) {
    starts_.push_back(text_.size());
    text_.append(directory);
    if (directory.empty() || directory.back() != '\\') text_ += '\\';
    text_.append(name);
    text_ += '\t';
    append_escaped(text_, host);
    text_ += '\n';
}

void NameLines::sort() {
    std::sort(starts_.begin(), starts_.end(), [this](std::size_t a, std::size_t b) {
        return line_at(a) < line_at(b);
    });
}

std::string_view NameLines::line_at(std::size_t start) const {
    const char* begin = text_.data() + start;
    // add ends each line with a newline, so the search from a stored start finds one.
    const char* end = static_cast<const char*>(std::memchr(begin, '\n', text_.size() - start));
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

void NameLines::clear() {
    // Swapping with an empty temporary frees the storage, which a plain clear() may keep.
    std::string().swap(text_);
    std::vector<std::size_t>().swap(starts_);
}
