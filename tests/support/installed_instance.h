// Installs a test's own process-wide object (a file-system judge, a job table: a class with
// a static setInstance(Kind*) whose null puts the system's back) for a scope, and puts the
// system's back when the scope ends, on every path out of it: a failed assertion's return or
// an exception leaves nothing pointing at an object the test has let go.
#pragma once

namespace qk::test {

template <class Kind>
class InstalledInstance {
public:
    explicit InstalledInstance(Kind& own) { Kind::setInstance(&own); }
    ~InstalledInstance() { Kind::setInstance(nullptr); }
    InstalledInstance(const InstalledInstance&) = delete;
    InstalledInstance& operator=(const InstalledInstance&) = delete;
};

}  // namespace qk::test
