// The target names a restore has given: front-coded name pairs behind an open-addressing
// table of hashes.
#include "restore/given_target_names.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint32_t kRestartEvery = 16;
// A power of two, and grow only doubles it: place and find reduce a hash to a slot with size - 1
// as a bit mask.
constexpr std::size_t kFirstSlots = 1024;
// A slot holds the ordinal plus one in 32 bits, so the last name kept still fits and never wraps
// to 0, the mark of an empty slot.
constexpr std::uint32_t kMostNames = std::numeric_limits<std::uint32_t>::max() - 1;

// Seven bits to a byte, lowest first, the high bit set while more follow: 300 becomes 0xAC 0x02.
void put_length(std::string& out, std::size_t n) {
    while (n >= 0x80) {
        out += static_cast<char>((n & 0x7F) | 0x80);
        n >>= 7;
    }
    out += static_cast<char>(n);
}

std::size_t take_length(const std::string& in, std::size_t& at) {
    std::size_t n = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(in[at++]);
        n |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return n;
    }
}

std::size_t shared_length(std::string_view a, std::string_view b) {
    return static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first -
                                    a.begin());
}

// One text against the text before it (`previous`, which becomes this one).
void put_text(std::string& out, std::string& previous, std::string_view text, bool restart) {
    // After "/r/a", the text "/r/ab" is stored as 4, 1 and "b". A restart shares nothing, so it
    // can be read without the text before it.
    const std::size_t shared = restart ? 0 : shared_length(previous, text);
    put_length(out, shared);
    put_length(out, text.size() - shared);
    out.append(text.substr(shared));
    previous.assign(text);
}

void take_text(const std::string& in, std::size_t& at, std::string& text) {
    const std::size_t shared = take_length(in, at);
    const std::size_t rest = take_length(in, at);
    // `text` must still hold the preceding text of its own kind, target or source; a shared length
    // of 0 drops whatever it held.
    text.resize(shared);
    text.append(in, at, rest);
    at += rest;
}

}  // namespace

GivenTargetNames::GivenTargetNames(Hash hash) : hash_(std::move(hash)) {}

std::uint64_t GivenTargetNames::hashOf(std::string_view text) const {
    return hash_ ? hash_(text) : std::hash<std::string_view>()(text);
}

// Pair 37 is read from the offset in restarts_[2], where pair 32 starts, through six pairs; no
// lookup decodes more than 16.
GivenTargetNames::Pair GivenTargetNames::decode(std::uint32_t ordinal) const {
    Pair pair;
    std::size_t at = restarts_[ordinal / kRestartEvery];
    for (std::uint32_t i = ordinal / kRestartEvery * kRestartEvery; i <= ordinal; ++i) {
        take_text(bytes_, at, pair.target);
        take_text(bytes_, at, pair.source);
    }
    return pair;
}

void GivenTargetNames::append(std::string_view target, std::string_view source) {
    const bool restart = count_ % kRestartEvery == 0;
    if (restart) restarts_.push_back(bytes_.size());
    put_text(bytes_, last_.target, target, restart);
    put_text(bytes_, last_.source, source, restart);
    ++count_;
}

// The caller ensures that the name is not in the table yet and that a slot is free; otherwise the
// probe would not end.
void GivenTargetNames::place(std::uint64_t hash, std::uint32_t ordinal) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        if (slots_[i].ordinal == 0) {
            // The slot's index comes from the hash's low bits, so the upper half still tells apart
            // names that probe the same slots.
            slots_[i] = Slot{static_cast<std::uint32_t>(hash >> 32), ordinal + 1};
            return;
        }
    }
}

// Every name in bytes_ is placed anew, because a larger mask changes where each one belongs.
void GivenTargetNames::grow() {
    slots_.assign(slots_.empty() ? kFirstSlots : slots_.size() * 2, Slot{});
    // The names in order, each decoded against the one before: no hash is stored beside them.
    Pair pair;
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < count_; ++i) {
        take_text(bytes_, at, pair.target);
        take_text(bytes_, at, pair.source);
        place(hashOf(pair.target), i);
    }
}

std::optional<std::string> GivenTargetNames::find(std::string_view target) const {
    return find(target, hashOf(target));
}

std::optional<std::string> GivenTargetNames::find(std::string_view target, std::uint64_t hash) const {
    // With no slots the mask would wrap round and the loop would index an empty vector.
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    // An empty slot ends the search: slots are never freed singly, so no name can lie beyond a gap
    // in its probe.
    for (std::size_t i = hash & mask; slots_[i].ordinal != 0; i = (i + 1) & mask) {
        if (slots_[i].tag != tag) continue;
        // Equal tags only make a match likely; the decoded name decides.
        Pair earlier = decode(slots_[i].ordinal - 1);
        if (earlier.target == target) return std::move(earlier.source);
    }
    return std::nullopt;
}

std::optional<std::string> GivenTargetNames::give(std::string_view target, std::string_view source) {
    const std::uint64_t hash = hashOf(target);
    if (std::optional<std::string> earlier = find(target, hash)) return earlier;
    if (count_ >= kMostNames) return std::nullopt;
    // At most three quarters of the slots in use, so that a probe ends soon.
    if ((static_cast<std::size_t>(count_) + 1) * 4 > slots_.size() * 3) {
        // Appended first, since grow places all the names held, this one included. The first name
        // comes here too (4 > 0), and with 1024 slots the 769th does.
        append(target, source);
        grow();
        return std::nullopt;
    }
    append(target, source);
    place(hash, count_ - 1);
    return std::nullopt;
}

void GivenTargetNames::clear() {
    // Swapping with an empty container releases the memory, where the container's own clear may
    // keep its capacity. With count_ back at 0 the next append starts with a restart at offset 0.
    std::vector<Slot>().swap(slots_);
    std::string().swap(bytes_);
    std::vector<std::uint64_t>().swap(restarts_);
    last_ = Pair{};
    count_ = 0;
}

std::size_t GivenTargetNames::memoryUsed() const {
    return slots_.capacity() * sizeof(Slot) + bytes_.capacity() +
           restarts_.capacity() * sizeof(std::uint64_t) + last_.target.capacity() +
           last_.source.capacity();
}

GivenTargetNames& rst_given_targets() {
    static GivenTargetNames record;
    return record;
}

std::vector<RstGivenBefore>& rst_entry_given_before() {
    static std::vector<RstGivenBefore> names;
    return names;
}

// The pointer leads into the entry's vector and holds only until that vector is changed or
// emptied.
const RstGivenBefore* rst_given_before(const std::string& target) {
    for (const RstGivenBefore& name : rst_entry_given_before())
        if (name.target == target) return &name;
    return nullptr;
}
