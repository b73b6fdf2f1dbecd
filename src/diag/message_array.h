// I18NTranslation::MessageArray: the texts of one language by 16-bit message id. Storage is
// made on the first add and grows in steps, so ids up to 65535 can be held.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace I18NTranslation {

class MessageArray {
  public:
    // Entries made on the first add.
    static constexpr std::size_t kInitialCapacity = 10000;
    // Entries added each time an id does not fit.
    static constexpr std::size_t kGrowth = 1000;

    MessageArray() = default;
    virtual ~MessageArray();

    // Stores `text` under `id`, replacing an earlier text; always true.
    bool add(unsigned short id, const std::string& text);
    // The text of `id`; the empty text when none was stored.
    std::string operator[](unsigned short id) const;
    // Forgets every text; the next add makes new storage of the current capacity.
    void clear();
    // Grows the capacity by kGrowth entries, keeping the stored texts.
    void reallocate();

    std::size_t capacity() const { return m_capacity; }

  private:
    std::vector<std::string> m_texts;  // empty until the first add
    std::size_t m_capacity = kInitialCapacity;
};

}  // namespace I18NTranslation
