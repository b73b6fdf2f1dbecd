// Tests of VArray and VStack: growth, insertion and removal, deletion rules, search, sort.
#include "core/varray.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/precondition.h"

namespace {

// An element that records its destruction and orders by its value.
class Tracked : public VObject {
  public:
    // The log must outlive the element, since the destructor below writes to it.
    Tracked(int value, std::vector<int>* deleted) : value_(value), deleted_(deleted) {}
    // Values land in the log in the order of destruction, so a test can check both which elements
    // were deleted and in what order.
    ~Tracked() override { deleted_->push_back(value_); }
    // With the small values used here the difference cannot overflow. The cast is unchecked, so a
    // Tracked must only be compared with another Tracked.
    int Compare(const VObject* other) const override {
        return value_ - static_cast<const Tracked*>(other)->value_;
    }
    int value() const { return value_; }

  private:
    int value_;
    std::vector<int>* deleted_;
};

// Elements owned by the test; an array that does not delete them just points at them.
class VArrayTest : public ::testing::Test {
  protected:
    // The pool remains the owner, so an array holding such an element must not delete it: a second
    // deletion would follow when the fixture is destroyed.
    Tracked* make(int value) {
        pool_.push_back(std::make_unique<Tracked>(value, &deleted_));
        return pool_.back().get();
    }
    // Hands an element over to an array that will delete it.
    Tracked* give(int value) { return new Tracked(value, &deleted_); }
    // Reads in index order through GetAt. An array with a null element must not be passed, since
    // value() is called on each one.
    std::vector<int> values(const VArray& array) const {
        std::vector<int> out;
        for (int i = 0; i < array.GetSize(); ++i) {
            out.push_back(static_cast<const Tracked*>(array.GetAt(i))->value());
        }
        return out;
    }

    // Declared ahead of pool_ because the pooled elements still append to it while the fixture is
    // being destroyed.
    std::vector<int> deleted_;

  private:
    std::vector<std::unique_ptr<Tracked>> pool_;  // declared last: destroyed first
};

TEST_F(VArrayTest, GrowsByExactlyTheGrowSizeFromNoArray) {
    VArray array(0, 10, false);
    EXPECT_EQ(array.GetAllocatedSize(), 0);
    array.Add(make(1), -1);
    EXPECT_EQ(array.GetAllocatedSize(), 10);
    // Values 2 to 10 fill the first 10 slots; 11 finds the array full and adds another 10, giving
    // 20 slots for 11 elements.
    for (int i = 2; i <= 11; ++i) EXPECT_TRUE(array.Add(make(i), -1));
    EXPECT_EQ(array.GetAllocatedSize(), 20);
    EXPECT_EQ(array.GetSize(), 11);

    VArray preallocated(3, 1, false);
    EXPECT_EQ(preallocated.GetAllocatedSize(), 3);
    EXPECT_EQ(preallocated.GetSize(), 0);
}

TEST_F(VArrayTest, AFullArrayWithoutGrowSizeRefusesAdd) {
    VArray array(2, 0, false);
    EXPECT_TRUE(array.Add(make(1), -1));
    EXPECT_TRUE(array.Add(make(2), -1));
    // Both slots are taken and a grow size of 0 gives no more.
    EXPECT_FALSE(array.Add(make(3), -1));
    EXPECT_EQ(values(array), (std::vector<int>{1, 2}));
}

TEST_F(VArrayTest, AddInsertsAtTheIndexOrAppends) {
    VArray array(0, 2, false);
    array.Add(make(1), -1);
    array.Add(make(2), -1);
    // From {1, 2}, inserting 0 at index 0 gives {0, 1, 2}, then 9 at index 2 gives {0, 1, 9, 2};
    // the 3 is appended.
    array.Add(make(0), 0);
    array.Add(make(9), 2);
    array.Add(make(3), -1);
    EXPECT_EQ(values(array), (std::vector<int>{0, 1, 9, 2, 3}));
    // The size is 5, so index 7 would leave a gap; it is refused by an exception, not by a false
    // result.
    EXPECT_THROW(array.Add(make(4), 7), qk::PreconditionError);
}

TEST_F(VArrayTest, RemoveFollowsTheDeletionRule) {
    VArray owning(0, 4, true);
    Tracked* a = give(1);
    Tracked* b = give(2);
    Tracked* c = give(3);
    owning.Add(a, -1);
    owning.Add(b, -1);
    owning.Add(c, -1);

    EXPECT_EQ(owning.Remove(-1, VContainer::DeleteNever), c);  // the last, kept
    // DeleteNever hands the element to the test, which has to delete it; that logs the 3 ahead of
    // the 1.
    delete c;
    EXPECT_EQ(owning.Remove(0, VContainer::DeleteIfOwned), nullptr);  // deleted
    EXPECT_EQ(deleted_, (std::vector<int>{3, 1}));
    EXPECT_EQ(values(owning), (std::vector<int>{2}));
    // Any rule other than 0 and 1 acts as DeleteIfOwned.
    EXPECT_EQ(owning.Remove(0, static_cast<VContainer::DeleteType>(7)), nullptr);
    EXPECT_EQ(deleted_.back(), 2);

    VArray borrowing(0, 4, false);
    Tracked* d = make(4);
    borrowing.Add(d, -1);
    borrowing.Add(give(5), -1);
    // The array does not own its elements, so this rule returns the pointer instead of null and
    // leaves 4 to the pool.
    EXPECT_EQ(borrowing.Remove(0, VContainer::DeleteIfOwned), d);
    EXPECT_EQ(values(borrowing), (std::vector<int>{5}));
    EXPECT_EQ(borrowing.Remove(0, VContainer::DeleteAlways), nullptr);
    EXPECT_EQ(deleted_.back(), 5);
    borrowing.Add(nullptr, -1);
    EXPECT_EQ(borrowing.Remove(0, VContainer::DeleteAlways), nullptr);  // null skipped
    // The array is empty by now, so index 0 is out of range.
    EXPECT_THROW(borrowing.Remove(0, VContainer::DeleteNever), qk::PreconditionError);
}

TEST_F(VArrayTest, RemoveAllDeletesByRuleAndFreesTheArray) {
    {
        VArray borrowing(0, 4, false);
        borrowing.Add(give(1), -1);
        borrowing.Add(nullptr, -1);
        borrowing.Add(give(2), -1);
        borrowing.RemoveAll(VContainer::DeleteAlways);  // deletes even when not owning
        EXPECT_EQ(deleted_, (std::vector<int>{1, 2}));
        EXPECT_EQ(borrowing.GetSize(), 0);
        EXPECT_EQ(borrowing.GetAllocatedSize(), 0);
    }
    deleted_.clear();
    {
        VArray owning(0, 4, true);
        // A pooled element in an owning array works only because DeleteNever empties the array
        // before its destructor could delete the element.
        owning.Add(make(3), -1);
        owning.RemoveAll(VContainer::DeleteNever);  // never deletes
        EXPECT_TRUE(deleted_.empty());
        EXPECT_EQ(owning.GetSize(), 0);
        EXPECT_EQ(owning.GetAllocatedSize(), 0);
        EXPECT_EQ(owning.GetAt(0), nullptr);
    }
    {
        VStack stack(0, 2, true);
        stack.Add(give(4), -1);
        stack.Add(give(5), -1);
        // Called through the base class, so virtual dispatch has to reach the clearing code behind
        // a VStack; the log shows index order.
        static_cast<VContainer&>(stack).RemoveAll(VContainer::DeleteIfOwned);
        EXPECT_EQ(deleted_, (std::vector<int>{4, 5}));
    }
}

TEST_F(VArrayTest, DestroyingAnOwningArrayDeletesEveryElementOnce) {
    {
        VArray owning(0, 2, true);
        owning.Add(give(1), -1);
        owning.Add(nullptr, -1);
        owning.Add(give(2), -1);
        // Goes to the front, so the contents are 3, 1, null, 2 and the destructor logs 3, 1, 2,
        // passing over the null.
        owning.Add(give(3), 0);
    }
    EXPECT_EQ(deleted_, (std::vector<int>{3, 1, 2}));
    deleted_.clear();
    {
        VArray borrowing(0, 2, false);
        borrowing.Add(make(1), -1);
    }
    EXPECT_TRUE(deleted_.empty());
}

TEST_F(VArrayTest, GetAtAnswersNullOutsideTheContents) {
    VArray array(4, 1, false);
    Tracked* a = make(1);
    array.Add(a, -1);
    EXPECT_EQ(array.GetAt(0), a);
    EXPECT_EQ(array[0], a);
    EXPECT_EQ(array.GetAt(-1), nullptr);
    EXPECT_EQ(array.GetAt(1), nullptr);  // an allocated slot outside the contents
    EXPECT_EQ(array[1], nullptr);
}

TEST_F(VArrayTest, SetAtReplacesAndDeletesTheOldElementByRule) {
    VArray owning(0, 2, true);
    Tracked* a = give(1);
    owning.Add(a, -1);
    // Deleting the old element here would leave the array with a dangling pointer to the one just
    // stored.
    EXPECT_TRUE(owning.SetAt(a, 0, VContainer::DeleteIfOwned));  // the same element stays
    EXPECT_TRUE(deleted_.empty());
    EXPECT_TRUE(owning.SetAt(give(2), 0, VContainer::DeleteIfOwned));
    EXPECT_EQ(deleted_, (std::vector<int>{1}));
    // Fetched before the replacement, since DeleteNever drops it from the array and the test holds
    // no other pointer to it.
    Tracked* b = static_cast<Tracked*>(owning.GetAt(0));
    EXPECT_TRUE(owning.SetAt(give(3), 0, VContainer::DeleteNever));
    delete b;
    // Index 1 equals the size: SetAt replaces existing elements and does not append.
    EXPECT_THROW(owning.SetAt(nullptr, 1, VContainer::DeleteNever), qk::PreconditionError);
}

TEST_F(VArrayTest, SetAllocatedSizeNeverDropsElements) {
    VArray array(0, 10, false);
    array.Add(make(1), -1);
    array.Add(make(2), -1);
    // Two elements do not fit in one slot, so the request fails and the capacity of 10 stays.
    EXPECT_FALSE(array.SetAllocatedSize(1));
    EXPECT_EQ(array.GetAllocatedSize(), 10);
    EXPECT_TRUE(array.SetAllocatedSize(2));  // trims the spare slots
    EXPECT_EQ(array.GetAllocatedSize(), 2);
    EXPECT_TRUE(array.SetAllocatedSize(5));
    EXPECT_EQ(values(array), (std::vector<int>{1, 2}));
    array.SetGrowSize(0);
    EXPECT_EQ(array.GetGrowSize(), 0);
    EXPECT_THROW(array.SetGrowSize(-1), qk::PreconditionError);
    EXPECT_THROW(VArray(-1, 1, false), qk::PreconditionError);
}

TEST_F(VArrayTest, FindPointerGivesTheFirstSlotWithinTheContents) {
    VArray array(0, 8, false);
    Tracked* a = make(1);
    Tracked* b = make(2);
    array.Add(b, -1);
    array.Add(a, -1);
    array.Add(a, -1);
    // The contents are {b, a, a}; the first match from the front is reported, not the second a.
    EXPECT_EQ(array.FindPointer(a), 1);
    EXPECT_EQ(array.FindPointer(make(3)), -1);
    EXPECT_EQ(array.FindPointer(nullptr), -1);  // free slots are not contents
    array.Add(nullptr, -1);
    EXPECT_EQ(array.FindPointer(nullptr), 3);
    // Removing from the middle leaves a stale copy past the end, outside the contents.
    array.Remove(0, VContainer::DeleteNever);
    // The contents are now {a, a, null}: the null moved from index 3 to 2 and b is no longer
    // found.
    EXPECT_EQ(array.FindPointer(nullptr), 2);
    EXPECT_EQ(array.FindPointer(b), -1);
}

TEST_F(VArrayTest, SortOrdersByCompare) {
    VArray array(0, 8, false);
    for (int v : {5, 3, 9, 1, 3}) array.Add(make(v), -1);
    array.Sort();
    EXPECT_EQ(values(array), (std::vector<int>{1, 3, 3, 5, 9}));

    VArray empty(0, 1, false);
    empty.Sort();
    EXPECT_EQ(empty.GetSize(), 0);

    // Plain VObjects compare equal; null elements sort first instead of being called.
    VArray mixed(0, 4, false);
    // Lives on the stack and is stored twice, which works only because the array does not delete
    // its elements.
    VObject plain;
    mixed.Add(&plain, -1);
    mixed.Add(nullptr, -1);
    mixed.Add(&plain, -1);
    mixed.Sort();
    EXPECT_EQ(mixed.GetAt(0), nullptr);
    EXPECT_EQ(mixed.GetAt(1), &plain);
    EXPECT_EQ(plain.Compare(&plain), 0);
}

TEST(VContainerBase, DefaultsRefuseResizing) {
    // The interface's own resizing operations, reached by a container that keeps them.
    class Minimal : public VContainer {
      public:
        void RemoveAll(DeleteType) override {}
        VObject* GetAt(int) const override { return nullptr; }
        bool SetAt(VObject*, int, DeleteType) override { return false; }
        bool Add(VObject*, int) override { return false; }
        VObject* Remove(int, DeleteType) override { return nullptr; }
        int FindPointer(VObject*) override { return -1; }
        VObject* operator[](int) const override { return nullptr; }
    };
    // Overrides neither resizing operation, so the calls below run the VContainer versions: one
    // answers false, the other does nothing.
    Minimal container;
    EXPECT_FALSE(container.SetAllocatedSize(4));
    container.SetGrowSize(4);
}

}  // namespace
