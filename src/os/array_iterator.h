// csl::IteratorInterface, the interface of the iterators that walk a fixed set of items, and
// csl::ArrayIterator, its form over consecutive items in memory: the iterator hands out a
// pointer to each item in turn.
#pragma once

namespace csl {

template <class T>
class IteratorInterface {
public:
    virtual ~IteratorInterface() = default;

    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool IsDone() const = 0;
    // The current item; throws the integer -1 once the walk is done.
    virtual T CurrentItem() const = 0;
};

// Walks `count` items from `first`; T is a pointer to the item type.
template <class T>
class ArrayIterator : public IteratorInterface<T> {
public:
    ArrayIterator(T first, int count) : m_first(first), m_index(0), m_count(count) {}

    void First() override { m_index = 0; }
    void Next() override { ++m_index; }
    bool IsDone() const override { return m_index >= m_count; }
    T CurrentItem() const override {
        if (IsDone()) throw -1;
        return m_first + m_index;
    }

private:
    T m_first;
    int m_index;
    int m_count;
};

}  // namespace csl
