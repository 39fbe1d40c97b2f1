// Parts of a work run on a few threads at once.
#pragma once

#include <cstddef>
#include <functional>

namespace posix {

void run_parts_on_threads(std::size_t parts, const std::function<void(std::size_t part)>& work);
// How many threads take parts (the cores, at most 8).
std::size_t parts_threads();

}  // namespace posix
