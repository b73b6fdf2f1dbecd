// VObject: root of the older class layer, with a virtual destructor and a virtual
// three-way comparison.
#pragma once

class VObject {
  public:
    VObject() = default;
    VObject(const VObject&) = default;
    VObject& operator=(const VObject&) = default;
    virtual ~VObject() = default;

    // Negative, 0 or positive: this object before, equal to or after `other`. The root
    // orders nothing: every pair compares equal.
    virtual int Compare(const VObject* other) const;
};
