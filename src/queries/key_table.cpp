// Texts by key and keys kept as bits: the hash tables --find and the
// catalogue-wide options keep what they have read in.
#include <algorithm>

#include "queries/queries.hpp"

// ---- texts by key ----

void KeyTable::clear() {
    arena_.clear();
    entries_.clear();
    std::fill(slots_.begin(), slots_.end(), 0u);
    std::fill(bits_.begin(), bits_.end(), 0u);
}

// Two bits of the filter for a hash: a key whose bits are not both set is
// not in the table, found without a look at the table itself.
void KeyTable::mark(std::uint64_t hash) {
    const std::size_t mask = bits_.size() * 64 - 1;
    std::size_t a = hash & mask, b = (hash >> 32) & mask;
    bits_[a / 64] |= 1ull << (a % 64);
    bits_[b / 64] |= 1ull << (b % 64);
}

bool KeyTable::marked(std::uint64_t hash) const {
    const std::size_t mask = bits_.size() * 64 - 1;
    std::size_t a = hash & mask, b = (hash >> 32) & mask;
    return (bits_[a / 64] >> (a % 64) & 1) != 0 && (bits_[b / 64] >> (b % 64) & 1) != 0;
}

std::size_t KeyTable::slot_of(std::uint64_t hash, std::string_view key) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        std::uint32_t index = slots_[at];
        if (index == 0) return at;
        const Entry& e = entries_[index - 1];
        if (e.hash == hash && std::string_view(arena_.data() + e.key_at, e.key_length) == key) return at;
    }
}

void KeyTable::add(std::string_view key, std::string_view value) {
    if ((entries_.size() + 1) * 2 > slots_.size()) {
        slots_.assign(slots_.empty() ? 1024 : slots_.size() * 2, 0u);
        bits_.assign(slots_.size() / 8, 0u);  // 16 to 32 bits a key
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            mark(entries_[i].hash);
            std::size_t at = entries_[i].hash & mask;
            while (slots_[at] != 0) at = (at + 1) & mask;
            slots_[at] = static_cast<std::uint32_t>(i + 1);
        }
    }
    const std::uint64_t hash = std::hash<std::string_view>{}(key);
    const std::size_t at = slot_of(hash, key);
    if (slots_[at] != 0) return;  // the first one stays
    entries_.push_back({hash, arena_.size(), key.size(), arena_.size() + key.size(), value.size()});
    arena_.append(key);
    arena_.append(value);
    slots_[at] = static_cast<std::uint32_t>(entries_.size());
    mark(hash);
}

bool KeyTable::find(std::string_view key, std::string_view& value) const {
    if (entries_.empty()) return false;
    const std::uint64_t hash = std::hash<std::string_view>{}(key);
    if (!marked(hash)) return false;
    const std::size_t at = slot_of(hash, key);
    if (slots_[at] == 0) return false;
    const Entry& e = entries_[slots_[at] - 1];
    value = std::string_view(arena_.data() + e.value_at, e.value_length);
    return true;
}

// ---- keys kept as bits ----

namespace {

// Three bits of one word for a key.
std::uint64_t key_bits(std::uint64_t hash) {
    return 1ull << (hash & 63) | 1ull << (hash >> 6 & 63) | 1ull << (hash >> 12 & 63);
}

}  // namespace

void KeyFilter::add(std::string_view key) {
    // Some ten bits a key, in a word of its own.
    if (layers_.empty() || layers_.back().count * 10 >= layers_.back().words.size() * 64) {
        Layer layer;
        layer.words.assign(layers_.empty() ? 16384 : layers_.back().words.size() * 2, 0);
        layers_.push_back(std::move(layer));
    }
    Layer& layer = layers_.back();
    const std::uint64_t hash = std::hash<std::string_view>{}(key);
    layer.words[(hash >> 20) & (layer.words.size() - 1)] |= key_bits(hash);
    ++layer.count;
}

bool KeyFilter::may_hold(std::string_view key) const {
    const std::uint64_t hash = std::hash<std::string_view>{}(key);
    const std::uint64_t bits = key_bits(hash);
    for (const Layer& layer : layers_)
        if ((layer.words[(hash >> 20) & (layer.words.size() - 1)] & bits) == bits) return true;
    return false;
}
