// The text-file line rules every host shares: how a TextReader cuts its
// bytes into lines, and how a TextWriter buffers and ends them. A host
// supplies only the raw reads and writes.
#include <cstring>

#include "platform/platform.hpp"

bool TextReader::read_line(std::string& line) {
    line.clear();
    for (;;) {
        if (start_ == end_) {
            if (done_) return !line.empty();
            long n = fill(buffer_.data(), buffer_.size());
            if (n <= 0) {
                done_ = true;
                failed_ = n < 0;
                return !line.empty();
            }
            start_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        const char* begin = buffer_.data() + start_;
        std::size_t available = end_ - start_;
        const void* lf = std::memchr(begin, '\n', available);
        std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : available;
        // Ctrl-Z ends the data, even in the middle of a line.
        const void* eof = std::memchr(begin, 26, take);
        bool stop_at_eof = eof != nullptr;
        if (stop_at_eof) take = static_cast<std::size_t>(static_cast<const char*>(eof) - begin);
        // Append the piece without its CRs.
        for (const char* p = begin; p < begin + take;) {
            const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(begin + take - p));
            const char* stop = cr ? static_cast<const char*>(cr) : begin + take;
            line.append(p, static_cast<std::size_t>(stop - p));
            p = cr ? stop + 1 : stop;
        }
        if (stop_at_eof) {
            // What stands before it is a last line only if anything but CRs.
            done_ = true;
            start_ = end_;
            return !line.empty();
        }
        if (lf) {
            start_ += take + 1;
            return true;
        }
        start_ = end_;
    }
}

void TextWriter::write(std::string_view text) {
    if (closed_) return;
    for (;;) {
        std::size_t lf = text.find('\n');
        if (lf == std::string_view::npos) {
            buffer_.append(text);
            break;
        }
        buffer_.append(text.substr(0, lf));
        buffer_.append("\r\n");
        text.remove_prefix(lf + 1);
    }
    if (buffer_.size() >= (1 << 16)) flush();
}

bool TextWriter::flush() {
    if (!buffer_.empty()) {
        if (!failed_ && !sink(buffer_.data(), buffer_.size())) failed_ = true;
        buffer_.clear();
    }
    return !failed_;
}

bool TextWriter::close() {
    if (closed_) return !failed_;
    flush();
    closed_ = true;
    if (!finish()) failed_ = true;
    return !failed_;
}
