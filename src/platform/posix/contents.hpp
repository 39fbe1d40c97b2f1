// Inside the POSIX host: files' contents read whole and their SHA-256
// taken (contents.cpp). Only files of this directory include it, and the
// tests of this layer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace posix {

// Reads the file at host path file.host_path below the directory open as
// root_fd to its end and gives its SHA-256: never through a symbolic link,
// nor out of the root; without changing its access time where the process
// may ask for that. changed when its size or modification time at the end
// is not what the walk saw. buffer (of buffer_size bytes) takes each block;
// done counts the bytes read; after_block, when given, runs after every
// block (a test changes the file there).
ContentRead read_file_contents(int root_fd, const ContentFile& file, char* buffer, std::size_t buffer_size,
                               std::atomic<std::uint64_t>& done, const std::function<void()>& after_block = {});
// Reads every file below the host directory root with the reader threads,
// the largest first, results[i] for files[i]; on the console's terminal the
// part read and the time left are shown meanwhile.
void read_all_contents(const std::string& root, const std::vector<ContentFile>& files,
                       std::vector<ContentRead>& results);

}  // namespace posix
