// The target names a restore has given to the names of its save set, so that no two of
// them are written to one name: a restore can hold millions of names, so they are kept
// compact (each name stored against the one before it) behind a table of their hashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class GivenTargetNames {
  public:
    using Hash = std::function<std::uint64_t(std::string_view)>;

    // `hash` decides only where a name is looked for; names are compared whole, so any hash
    // gives the same answers (tests give a poor one to reach the comparison).
    explicit GivenTargetNames(Hash hash = {});

    // The source name `target` was given to before, or nothing: then it is given to `source`
    // now. Once 2^32 - 2 names are held, further names are looked up but not kept.
    std::optional<std::string> give(std::string_view target, std::string_view source);
    // The source name `target` was given to, or nothing; gives nothing.
    std::optional<std::string> find(std::string_view target) const;

    // Forgets every name and frees what they took.
    void clear();

    std::size_t size() const { return count_; }
    // The bytes the record holds, for its bound.
    std::size_t memoryUsed() const;

  private:
    // A hash table slot: the hash's upper half and the name's ordinal plus one (0: empty).
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t ordinal = 0;
    };
    struct Pair {
        std::string target;
        std::string source;
    };

    std::uint64_t hashOf(std::string_view text) const;
    std::optional<std::string> find(std::string_view target, std::uint64_t hash) const;
    Pair decode(std::uint32_t ordinal) const;
    void append(std::string_view target, std::string_view source);
    void place(std::uint64_t hash, std::uint32_t ordinal);
    void grow();

    Hash hash_;
    std::vector<Slot> slots_;
    // Every name pair in order, each text as the length it shares with the one before and the
    // rest; every 16th pair starts afresh at an offset `restarts_` keeps.
    std::string bytes_;
    std::vector<std::uint64_t> restarts_;
    Pair last_;
    std::uint32_t count_ = 0;
};

// The record of the restore in progress: emptied when a restore begins and when the
// restore-wide state is released.
GivenTargetNames& rst_given_targets();

// A name of the entry in progress that this restore gave to an earlier entry already, kept in
// the modes that keep both versions of a name: the entry's creation puts it beside the
// earlier one under the mode's numbered name. `target` is as the entry's target names hold it.
struct RstGivenBefore {
    std::string target;
    std::string source;   // the entry's name in the save set
    std::string earlier;  // the name of the save set the target was given to first
};
// The entry in progress's names given before: emptied at each full-path record, when a
// restore begins and when the restore-wide state is released.
std::vector<RstGivenBefore>& rst_entry_given_before();
// The one of them that `target` is, or null.
const RstGivenBefore* rst_given_before(const std::string& target);
