// The one hash table of the queries, and the filter of hashes in front of
// it (and of whatever needs only to tell keys met from keys not met).
#include <algorithm>

#include "queries/queries.hpp"

// ---- the filter ----

namespace {

// Three bits of one word for a hash.
std::uint64_t hash_bits(std::uint64_t hash) {
    // Each position comes from its own six bits of the hash. Positions may coincide, so hash 0
    // sets a single bit; the test in may_hold still works.
    return 1ull << (hash & 63) | 1ull << (hash >> 6 & 63) | 1ull << (hash >> 12 & 63);
}

}  // namespace

void HashFilter::add(std::uint64_t hash) {
    // Some sixteen bits a hash, in a word of its own.
    if (layers_.empty() || layers_.back().count * 16 >= layers_.back().words.size() * 64) {
        Layer layer;
        // The count stays a power of two, because the index is masked with size - 1. With first_
        // at 100000 the doubling stops at 32768 words, as 32768 * 4 = 131072.
        std::size_t words = 8192;
        while (words * 4 < first_) words *= 2;  // sixteen bits each
        // Hashes are not kept, so a full layer cannot be spread into a larger one: it stays, and a
        // layer eight times its size takes the new hashes. 8192 words fill at 32768 hashes.
        layer.words.assign(layers_.empty() ? words : layers_.back().words.size() * 8, 0);
        layers_.push_back(std::move(layer));
    }
    Layer& layer = layers_.back();
    layer.words[(hash >> 20) & (layer.words.size() - 1)] |= hash_bits(hash);
    ++layer.count;
}

std::size_t HashFilter::bytes() const {
    std::size_t words = 0;
    for (const Layer& layer : layers_) words += layer.words.size();
    return words * sizeof(std::uint64_t);
}

void HashFilter::prefetch(std::uint64_t hash) const {
    for (const Layer& layer : layers_) __builtin_prefetch(&layer.words[(hash >> 20) & (layer.words.size() - 1)]);
}

bool HashFilter::may_hold(std::uint64_t hash) const {
    const std::uint64_t bits = hash_bits(hash);
    // A hash may lie in any layer. False means it was never added since the last clear; true may
    // be a chance match of bits.
    for (const Layer& layer : layers_)
        if ((layer.words[(hash >> 20) & (layer.words.size() - 1)] & bits) == bits) return true;
    return false;
}

// ---- the table ----

void HashTable::clear() {
    // A table cleared often (one disk's lines after another) costs what it
    // held, not what it grew to.
    if (entries_.size() * 16 < slots_.size()) {
        const std::size_t mask = slots_.size() - 1;
        // Slots emptied earlier in this loop can break a probe chain, so a zero slot is stepped
        // over here, not taken as its end.
        for (const Entry& e : entries_) {
            std::size_t at = e.hash & mask;
            while (slots_[at] == 0 || entries_[slots_[at] - 1].at != e.at) at = (at + 1) & mask;
            slots_[at] = 0;
        }
    } else {
        std::fill(slots_.begin(), slots_.end(), 0u);
    }
    arena_.clear();
    entries_.clear();
    filter_.clear();
}

// Gives the slot that holds the key, or the empty one where it would go. Needs slots_ allocated
// with at least one zero slot, or the probe has no end; add keeps the table at most half full.
std::size_t HashTable::slot_of(std::uint64_t hash, std::string_view key) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        std::uint32_t index = slots_[at];
        if (index == 0) return at;
        const Entry& e = entries_[index - 1];
        if (e.hash == hash && std::string_view(arena_.data() + e.at, e.key_length) == key) return at;
    }
}

void HashTable::add(std::string_view key, std::string_view value, std::uint64_t hash) {
    if ((entries_.size() + 1) * 2 > slots_.size()) {
        slots_.assign(slots_.empty() ? 1024 : slots_.size() * 2, 0u);
        const std::size_t mask = slots_.size() - 1;
        // Keys here are already distinct, so the stored hash is enough to place them.
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            std::size_t at = entries_[i].hash & mask;
            while (slots_[at] != 0) at = (at + 1) & mask;
            slots_[at] = static_cast<std::uint32_t>(i + 1);
        }
    }
    const std::size_t at = slot_of(hash, key);
    if (slots_[at] != 0) return;  // the first one stays
    // The offset must be read before the appends below move the arena's end.
    entries_.push_back({hash, arena_.size(), key.size(), value.size()});
    arena_.append(key);
    arena_.append(value);
    // Slots hold the entry's index plus one, since 0 marks an empty slot.
    slots_[at] = static_cast<std::uint32_t>(entries_.size());
    filter_.add(hash);
}

bool HashTable::find(std::string_view key, std::string_view& value, std::uint64_t hash) const {
    if (entries_.empty()) return false;
    if (!filter_.may_hold(hash)) return false;
    const std::size_t at = slot_of(hash, key);
    if (slots_[at] == 0) return false;
    const Entry& e = entries_[slots_[at] - 1];
    // The view points into arena_, so a later add or clear can invalidate it.
    value = std::string_view(arena_.data() + e.at + e.key_length, e.value_length);
    return true;
}

// If the key is present, its old value stays and the given one is ignored.
std::size_t HashTable::place_of_added(std::string_view key, std::string_view value) {
    std::size_t place;
    if (find_place(key, place)) return place;
    add(key, value);
    return entries_.size() - 1;
}

bool HashTable::find_place(std::string_view key, std::size_t& place) const {
    if (entries_.empty()) return false;
    const std::uint64_t hash = text_hash(key);
    if (!filter_.may_hold(hash)) return false;
    const std::size_t at = slot_of(hash, key);
    if (slots_[at] == 0) return false;
    place = slots_[at] - 1;
    return true;
}
