// The text-file line rules every host shares: how a TextReader cuts its
// bytes into lines, and how a TextWriter gathers and ends them. A host
// supplies only the raw reads and writes. (How a host name is escaped in
// a text: escapes.cpp.)
#include <algorithm>
#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/platform.hpp"

namespace {

// A written block of a megabyte keeps the system calls few (a read block
// of 64 KB stays in the processor's cache while its lines are used).
constexpr std::size_t write_block = 1 << 20;

// The first LF, CR or Ctrl-Z of [p, end), or end: sixteen bytes at a time
// where the processor allows (a tab, as every names-file line holds two,
// is passed over).
const char* first_control(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), eof = _mm_set1_epi8(26);
    for (; end - p >= 16; p += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)),
                                     _mm_cmpeq_epi8(bytes, eof));
        int hits = _mm_movemask_epi8(found);
        if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
    }
#endif
    while (p != end && *p != '\n' && *p != '\r' && *p != 26) ++p;
    return p;
}

// Copies size bytes with their letters folded as asked; with the wider
// registers where the processor has them, since nearly every byte of the
// catalogue comes through here.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void copy_folded(char* to, const char* from, std::size_t size, LetterCase letters) {
    if (letters == LetterCase::upper) {
        for (std::size_t i = 0; i < size; ++i) to[i] = ascii_upper(from[i]);
    } else if (letters == LetterCase::lower) {
        for (std::size_t i = 0; i < size; ++i) to[i] = ascii_lower(from[i]);
    } else {
        std::memcpy(to, from, size);
    }
}

}  // namespace

bool TextReader::fill_buffer() {
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(block_);
    long n = fill(buffer_.get(), block_);
    if (n <= 0) {
        done_ = true;
        if (n < 0) failed_ = Status{static_cast<int>(-n)};
        return false;
    }
    block_at_ += end_;
    start_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
}

bool TextReader::gather_line(std::string& line, std::size_t limit, bool& ended) {
    line.clear();
    ended = false;
    bool any = false;
    for (;;) {
        if (start_ == end_ && (done_ || !fill_buffer())) return any;
        any = true;
        const char* begin = buffer_.get() + start_;
        std::size_t available = end_ - start_;
        const void* lf = std::memchr(begin, '\n', available);
        std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : available;
        // Ctrl-Z ends the data, even in the middle of a line.
        const void* eof = ctrl_z_ends_ ? std::memchr(begin, 26, take) : nullptr;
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
            done_ = true;
            data_end_ = block_at_ + static_cast<std::uint64_t>(static_cast<const char*>(eof) - buffer_.get());
            start_ = end_;
            return true;
        }
        if (lf) {
            start_ += take + 1;
            ended = true;
            return true;
        }
        start_ = end_;
        if (line.size() > limit) return true;
    }
}

bool TextReader::read_line(std::string& line) {
    bool ended;
    gather_line(line, std::string::npos, ended);
    // What stands before the end of the data is a last line only if
    // anything but CRs.
    return ended || !line.empty();
}

namespace {

// A file's text from an offset on, through the file's read_at.
class LinesFrom final : public TextReader {
public:
    LinesFrom(TextReader& file, std::uint64_t offset, std::size_t block)
        : TextReader(block, offset), file_(file), at_(offset) {}

protected:
    long fill(char* buf, std::size_t size) override {
        long n = file_.read_at(at_, buf, size);
        if (n > 0) at_ += static_cast<std::uint64_t>(n);
        return n;
    }

private:
    TextReader& file_;
    std::uint64_t at_;
};

}  // namespace

std::unique_ptr<TextReader> TextReader::lines_from(std::uint64_t offset, std::size_t block) {
    auto from = std::make_unique<LinesFrom>(*this, offset, block);
    from->ctrl_z_ends_ = ctrl_z_ends_;
    return from;
}

bool TextReader::line_at(std::uint64_t offset, std::string& line) {
    LinesFrom from(*this, offset, 4096);  // a line is mostly short
    from.ctrl_z_ends_ = ctrl_z_ends_;
    return from.read_line(line) && !from.failed();
}

bool TextReader::read_line_start(std::string& line, std::size_t limit) {
    bool ended;
    return gather_line(line, limit, ended);
}

const char* TextReader::line_end(const char* begin) const {
    const char* end = buffer_.get() + end_;
    for (const char* p = begin; (p = first_control(p, end)) != end; ++p) {
        if (*p == '\n') return p;
        if (*p == '\r') return end - p > 1 && p[1] == '\n' ? p : nullptr;
        if (*p == 26 && ctrl_z_ends_) return nullptr;
    }
    return nullptr;
}

bool TextReader::read_line(std::string_view& line) {
    if (start_ == end_ && !done_) fill_buffer();
    // The common case: the whole line and its line end in the block.
    // Anything else is pieced together by read_line(string).
    const char* begin = buffer_.get() + start_;
    if (const char* stop = line_end(begin)) {
        line = std::string_view(begin, static_cast<std::size_t>(stop - begin));
        start_ = static_cast<std::size_t>(stop - buffer_.get()) + (*stop == '\r' ? 2 : 1);
        return true;
    }
    if (!read_line(pieced_)) {
        line = std::string_view();  // the old view may point at a reused buffer
        return false;
    }
    line = pieced_;
    return true;
}

bool TextReader::copy_lines(std::string_view& line, const std::function<bool(std::string_view)>& copy_only,
                            TextWriter& out, LetterCase letters) {
    for (;;) {
        if (start_ == end_ && !done_) fill_buffer();
        // The lines that stand whole in the block; the accepted ones that
        // end in CR LF wait in [run, p) to be written as one piece.
        const char* run = buffer_.get() + start_;
        const char* p = run;
        for (const char* stop; (stop = line_end(p)) != nullptr;) {
            std::string_view text(p, static_cast<std::size_t>(stop - p));
            const char* next = stop + (*stop == '\r' ? 2 : 1);
            if (!copy_only(text)) {
                out.write_lines(std::string_view(run, static_cast<std::size_t>(p - run)), letters);
                start_ = static_cast<std::size_t>(next - buffer_.get());
                line = text;
                return true;
            }
            if (*stop == '\n') {
                // A bare LF: this line gets its CR LF written anew.
                out.write_lines(std::string_view(run, static_cast<std::size_t>(p - run)), letters);
                out.write_line(text, letters);
                run = next;
            }
            p = next;
        }
        out.write_lines(std::string_view(run, static_cast<std::size_t>(p - run)), letters);
        start_ = static_cast<std::size_t>(p - buffer_.get());
        // A line that runs on into the next block, or has to be pieced
        // together; or the end.
        std::string_view text;
        if (!read_line(text)) {
            line = text;  // empty: the caller's old view is of a block read over
            return false;
        }
        if (!copy_only(text)) {
            line = text;
            return true;
        }
        out.write_line(text, letters);
    }
}

namespace {

// The first place in [p, end) where a run of lines stops being plain
// text, as a names file's lines are: a CR, a Ctrl-Z, or an empty line (its
// LF); end when there is none. The line feeds before it are counted into
// lf_count. p is the start of a line.
const char* first_unplain(const char* p, const char* end, std::size_t& lf_count) {
    if (p != end && *p == '\n') return p;  // an empty line
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i ctrl_z = _mm_set1_epi8(26);
    // Line feeds counted per byte lane (each match subtracts -1), summed
    // before a lane can overflow.
    __m128i lanes = _mm_setzero_si128();
    unsigned in_lanes = 0;
    auto sum_lanes = [&] {
        __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        lf_count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                    static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        lanes = _mm_setzero_si128();
        in_lanes = 0;
    };
    for (; end - p >= 17; p += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        __m128i is_lf = _mm_cmpeq_epi8(bytes, lf);
        // A CR, a Ctrl-Z, or the second LF of two in a row (an empty line).
        __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, ctrl_z)),
                                     _mm_and_si128(is_lf, _mm_cmpeq_epi8(next, lf)));
        if (_mm_movemask_epi8(stops) != 0) break;  // found below, byte by byte
        lanes = _mm_sub_epi8(lanes, is_lf);
        if (++in_lanes == 255) sum_lanes();
    }
    sum_lanes();
#endif
    for (; p != end; ++p) {
        if (*p == '\r' || *p == 26) return p;
        if (*p == '\n') {
            ++lf_count;
            if (p + 1 != end && p[1] == '\n') return p + 1;
        }
    }
    return end;
}

// The last LF in [begin, end), or nullptr: looked for from the end, as
// it is one line's length from it.
const char* last_lf_before(const char* begin, const char* end) {
    while (end != begin)
        if (*--end == '\n') return end;
    return nullptr;
}

}  // namespace

bool TextReader::pass_lines_before(std::string_view bound, bool all, TextWriter* out, std::size_t& lines,
                                   std::string_view& line) {
    auto before = [&](std::string_view text) { return all || text < bound; };
    for (;;) {
        if (start_ == end_ && !done_) fill_buffer();
        const char* begin = buffer_ ? buffer_.get() + start_ : nullptr;
        const char* end = buffer_ ? buffer_.get() + end_ : nullptr;
        // The plain whole lines from here: written at once when the last
        // of them sorts before bound (as every one before it then does),
        // else up to the first that does not.
        std::size_t plain_lines = 0;
        const char* limit = begin != end ? first_unplain(begin, end, plain_lines) : end;
        const char* last_lf = last_lf_before(begin, limit);
        if (last_lf != nullptr) {
            const char* previous = last_lf_before(begin, last_lf);
            const char* last = previous ? previous + 1 : begin;
            const char* stop = last_lf + 1;
            if (!before(std::string_view(last, static_cast<std::size_t>(last_lf - last)))) {
                plain_lines = 0;
                for (stop = begin; stop <= last_lf; ++plain_lines) {
                    const char* lf =
                        static_cast<const char*>(std::memchr(stop, '\n', static_cast<std::size_t>(last_lf + 1 - stop)));
                    if (!before(std::string_view(stop, static_cast<std::size_t>(lf - stop)))) break;
                    stop = lf + 1;
                }
            }
            if (out != nullptr)
                out->write_lines(std::string_view(begin, static_cast<std::size_t>(stop - begin)), LetterCase::as_is);
            lines += plain_lines;
            start_ = static_cast<std::size_t>(stop - buffer_.get());
            if (stop <= last_lf) return read_line(line);  // the first that does not sort before bound
            continue;
        }
        // One line the usual way: it runs on into the next block, or the
        // line rules change it.
        if (!read_line(line)) return false;
        if (line.empty()) continue;
        if (!before(line)) return true;
        if (out != nullptr) {
            out->write_lines(line, LetterCase::as_is);
            out->write_lines("\n", LetterCase::as_is);
        }
        ++lines;
    }
}

char* TextWriter::room(std::size_t size) {
    if (!buffer_) {
        capacity_ = write_block;
        buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
    }
    if (used_ + size > capacity_) {
        flush();
        if (size > capacity_) {
            // A line longer than a block: the block grows to hold it.
            capacity_ = size;
            buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
        }
    }
    return buffer_.get() + used_;
}

void TextWriter::write(std::string_view text) {
    if (closed_) return;
    // The host's own text files keep their LF line ends.
    if (lf_only_) {
        write_lines(text, LetterCase::as_is);
        return;
    }
    while (!text.empty()) {
        const void* lf = std::memchr(text.data(), '\n', text.size());
        std::size_t piece = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
        char* to = room(piece + (lf ? 2 : 0));
        std::memcpy(to, text.data(), piece);
        used_ += piece;
        if (!lf) break;
        to[piece] = '\r';
        to[piece + 1] = '\n';
        used_ += 2;
        text.remove_prefix(piece + 1);
    }
}

void TextWriter::write_line(std::string_view text, LetterCase letters) {
    if (closed_) return;
    assert(std::memchr(text.data(), '\n', text.size()) == nullptr);
    std::size_t size = text.size();
    char* to = room(size + 2);
    copy_folded(to, text.data(), size, letters);
    // The host's own text files keep their LF line ends.
    if (!lf_only_) to[size++] = '\r';
    to[size] = '\n';
    used_ += size + 1;
}

void TextWriter::write_lines(std::string_view lines, LetterCase letters) {
    if (closed_) return;
    // Bytes are bytes: a run fills the block to its end and goes on in
    // the next one.
    while (!lines.empty()) {
        if (!buffer_ || used_ == capacity_) room(1);
        std::size_t piece = std::min(lines.size(), capacity_ - used_);
        copy_folded(buffer_.get() + used_, lines.data(), piece, letters);
        used_ += piece;
        lines.remove_prefix(piece);
    }
}

bool TextWriter::flush() {
    if (used_ > 0) {
        if (!failed()) failed_ = sink(buffer_.get(), used_);
        used_ = 0;
    }
    return !failed();
}

Status TextWriter::close() {
    if (closed_) return failed_;
    flush();
    closed_ = true;
    Status finished = finish();
    if (!failed()) failed_ = finished;
    return failed_;
}
