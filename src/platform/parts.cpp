// Work in parts: one after another, unless the host runs them at once.
#include "platform/platform.hpp"

namespace {

PartsRunner runner = nullptr;
std::size_t at_once = 1;

}  // namespace

void run_parts(std::size_t parts, const std::function<void(std::size_t part)>& work) {
    if (runner != nullptr && at_once > 1 && parts > 1) {
        runner(parts, work);
        return;
    }
    for (std::size_t part = 0; part < parts; ++part) work(part);
}

std::size_t parts_at_once() { return runner != nullptr ? at_once : 1; }

void set_parts_runner(PartsRunner given, std::size_t count) {
    runner = given;
    at_once = count < 1 ? 1 : count;
}
