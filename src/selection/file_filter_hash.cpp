// File filter entries to MD5 hashes; sorting and merging hash lists.
#include "selection/file_filter_hash.h"

#include <algorithm>
#include <array>

#include "cipher/md5.h"

namespace cff {

bool hash_less(const FilterHash& a, const FilterHash& b) {
    return std::ranges::lexicographical_compare(a, b, [](signed char x, signed char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

FilterHash FilterEntryToHashConverter::convert(const FileFilterEntry& entry) {
    const std::array<unsigned char, 4> value = {
        static_cast<unsigned char>(entry.value >> 24), static_cast<unsigned char>(entry.value >> 16),
        static_cast<unsigned char>(entry.value >> 8), static_cast<unsigned char>(entry.value)};
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, value.data(), value.size());
    // MD5Update takes a 32-bit length; feed longer texts in pieces.
    const char* text = entry.text.data();
    std::size_t left = entry.text.size();
    while (left > 0) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(left, 1u << 30));
        MD5Update(&context, text, piece);
        text += piece;
        left -= piece;
    }
    MD5Final(&context);
    return FilterHash(context.digest, context.digest + size);
}

void FilterListManager::rebuild(FilterHashList& list) {
    std::ranges::sort(list, hash_less);
    // The iterator form: clang 14 cannot instantiate the subrange that ranges::unique returns.
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

void FilterListManager::merge(FilterHashList& target, const FilterHashList& source) {
    if (&target != &source)  // a list merged with itself gains nothing
        target.insert(target.end(), source.begin(), source.end());
    rebuild(target);
}

}  // namespace cff
