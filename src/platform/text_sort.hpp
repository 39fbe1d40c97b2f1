// The sort of items by texts in byte order, eight bytes at a time: shared
// by the catalogue's record and names-file sorts and by the directory
// tables below them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// Eight bytes as one number that orders as they do, byte by byte.
inline std::uint64_t ordered_bytes(const char* p) {
    std::uint64_t bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap64(bytes);
    return bytes;
}

// Eight bytes of a text from some place on, as ordered_bytes gives them
// (NULs past the text's end), and whether the text goes on after them.
struct TextChunk {
    std::uint64_t bytes;
    bool more;
};

// The chunk of text at offset (at most its length).
inline TextChunk chunk_at(std::string_view text, std::size_t offset) {
    if (text.size() >= offset + 8) return {ordered_bytes(text.data() + offset), text.size() > offset + 8};
    char bytes[8] = {};
    std::memcpy(bytes, text.data() + offset, text.size() - offset);
    return {ordered_bytes(bytes), false};
}

// Sorts items into the byte order of texts that hold no NUL, given eight
// bytes at a time: chunk(item, offset) for offsets 0, 8, 16... while the
// text goes on. A quicksort in three parts on those numbers: the items
// alike at one offset go on to the next together, so that a long shared
// beginning (a directory's path) is looked at about once rather than in
// every compare. Where that hardly parts the items (texts each the
// beginning of the next, as down a deep chain of folders), they are
// ordered by before(a, b), the whole texts' order, as any sort would.
// Items of equal texts end in no particular order.
//
// Whatever the order the items come in, the work stays within n log n: the
// pivot is the middle of three items picked at random places, so that no
// order of the input (runs of aliases rising side by side) can make it the
// least or greatest time after time; and a range still unsorted after
// twice as many rounds as its size has binary digits is sorted by compares
// (an introsort, bounded in any case). With visits given, the work is
// added to it: each item a round parts, each item a compare looks at.
// The items stay where they are while they are sorted (beside each, 12
// bytes: its chunk and its place), and are moved into order at the end.
template <typename Items, typename Chunk, typename Before>
void sort_by_text(Items first, Items last, Chunk chunk, Before before_text, std::uint64_t* visits = nullptr) {
    const std::size_t count = static_cast<std::size_t>(last - first);
    if (count > INT32_MAX) {
        std::sort(first, last, before_text);
        return;
    }
    // (12 bytes: the chunk, then the item's place in first..last and
    // whether its text goes on, in one word.)
    struct [[gnu::packed, gnu::aligned(4)]] Keyed {
        std::uint64_t bytes;
        std::uint32_t place;
        std::uint32_t index() const { return place >> 1; }
        bool more() const { return (place & 1) != 0; }
        void set(std::uint64_t chunk, bool goes_on) {
            bytes = chunk;
            place = (place & ~std::uint32_t{1}) | std::uint32_t{goes_on};
        }
        void set_index(std::size_t i) { place = static_cast<std::uint32_t>(i << 1) | (place & 1); }
    };
    static_assert(sizeof(Keyed) == 12);
    auto item = [&first](const Keyed& k) -> decltype(auto) { return first[k.index()]; };
    auto before = [](const Keyed& a, const Keyed& b) {
        return a.bytes != b.bytes ? a.bytes < b.bytes : a.more() < b.more();
    };
    auto same = [](const Keyed& a, const Keyed& b) { return a.bytes == b.bytes && a.more() == b.more(); };
    // The whole texts compared from offset on (their chunks there known).
    auto text_before = [&](const Keyed& a, const Keyed& b, std::size_t offset) {
        if (!same(a, b)) return before(a, b);
        for (std::size_t o = offset + 8; a.more(); o += 8) {
            TextChunk x = chunk(item(a), o), y = chunk(item(b), o);
            if (x.bytes != y.bytes) return x.bytes < y.bytes;
            if (x.more != y.more) return x.more < y.more;
            if (!x.more) break;
        }
        return false;
    };
    auto visit = [visits](std::size_t items) {
        if (visits != nullptr) *visits += items;
    };
    std::vector<Keyed> keyed(count);
    for (std::size_t i = 0; i < count; ++i) keyed[i].place = static_cast<std::uint32_t>(i << 1 | 1);
    // Rounds a range of this many items may take before it is sorted by
    // compares.
    auto rounds_for = [](std::size_t items) { return 2 * static_cast<unsigned>(std::bit_width(items)); };
    struct Range {
        std::size_t begin, end, offset;
        bool chunked;           // the items' chunks at offset are known
        unsigned unparted = 0;  // rounds in a row that parted off hardly any
        unsigned rounds_left = 0;
    };
    // Rounds that hardly part the items before they are compared whole.
    constexpr unsigned most_unparted = 8;
    // The places of the pivot's candidates: splitmix64, the same on every
    // run, so that the order of equal texts is too.
    std::uint64_t random = 0x2545F4914F6CDD1Dull;
    auto place_in = [&random](std::size_t begin, std::size_t end) {
        std::uint64_t z = (random += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return begin + static_cast<std::size_t>(z % (end - begin));
    };
    std::vector<Range> todo;
    if (count > 1) todo.push_back({0, count, 0, false, 0, rounds_for(count)});
    while (!todo.empty()) {
        const Range r = todo.back();
        todo.pop_back();
        auto range_begin = keyed.begin() + static_cast<std::ptrdiff_t>(r.begin);
        auto range_end = keyed.begin() + static_cast<std::ptrdiff_t>(r.end);
        if (r.unparted >= most_unparted) {
            std::sort(range_begin, range_end, [&](const Keyed& a, const Keyed& b) {
                visit(2);
                return before_text(item(a), item(b));
            });
            continue;
        }
        if (!r.chunked) {
            for (std::size_t i = r.begin; i < r.end; ++i) {
                TextChunk c = chunk(item(keyed[i]), r.offset);
                keyed[i].set(c.bytes, c.more);
            }
        }
        if (r.end - r.begin < 12) {  // a few: put in place one by one
            for (std::size_t i = r.begin + 1; i < r.end; ++i) {
                Keyed moving = std::move(keyed[i]);
                std::size_t j = i;
                for (; j > r.begin && text_before(moving, keyed[j - 1], r.offset); --j) {
                    keyed[j] = std::move(keyed[j - 1]);
                    visit(1);
                }
                keyed[j] = std::move(moving);
                visit(1);
            }
            continue;
        }
        if (r.rounds_left == 0) {
            std::sort(range_begin, range_end, [&](const Keyed& a, const Keyed& b) {
                visit(2);
                return text_before(a, b, r.offset);
            });
            continue;
        }
        // The middle of three as the pivot; then less, alike, greater.
        const Keyed& a = keyed[place_in(r.begin, r.end)];
        const Keyed& b = keyed[place_in(r.begin, r.end)];
        const Keyed& c = keyed[place_in(r.begin, r.end)];
        const Keyed& middle =
            before(a, b) ? (before(b, c) ? b : (before(a, c) ? c : a)) : (before(a, c) ? a : (before(b, c) ? c : b));
        Keyed pivot{};
        pivot.set(middle.bytes, middle.more());
        Keyed* from = keyed.data() + r.begin;
        Keyed* to = keyed.data() + r.end;
        Keyed* alike = std::partition(from, to, [&](const Keyed& k) { return before(k, pivot); });
        Keyed* after = std::partition(alike, to, [&](const Keyed& k) { return !before(pivot, k); });
        const std::size_t less = static_cast<std::size_t>(alike - keyed.data());
        const std::size_t greater = static_cast<std::size_t>(after - keyed.data());
        visit(r.end - r.begin);
        const unsigned rounds = r.rounds_left - 1;
        if (less - r.begin > 1) todo.push_back({r.begin, less, r.offset, true, r.unparted, rounds});
        if (r.end - greater > 1) todo.push_back({greater, r.end, r.offset, true, r.unparted, rounds});
        if (pivot.more() && greater - less > 1) {
            const bool parted = greater - less + 4 < r.end - r.begin;
            todo.push_back(
                {less, greater, r.offset + 8, false, parted ? 0 : r.unparted + 1, rounds_for(greater - less)});
        }
    }
    // Each item to its place, in cycles: place i takes the item that was at
    // keyed[i].index().
    for (std::size_t start = 0; start < count; ++start) {
        if (keyed[start].index() == start) continue;
        auto moving = std::move(first[start]);
        std::size_t at = start;
        while (keyed[at].index() != start) {
            const std::size_t from = keyed[at].index();
            first[at] = std::move(first[from]);
            keyed[at].set_index(at);
            at = from;
        }
        first[at] = std::move(moving);
        keyed[at].set_index(at);
    }
}
