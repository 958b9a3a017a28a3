#pragma once

#include <sanitizer/lsan_interface.h>

// Qt 5.15's JSON parser loses the value of a key that an object repeats ({"a":{},"a":1} leaks
// the first value), also in a text that fails to parse later. That is the library's, not ours,
// and would end every run at the first repeated key: while one of these lives, allocations are
// left out of the leak check.
class QtJsonLeaksIgnored
{
public:
    QtJsonLeaksIgnored() { __lsan_disable(); }
    ~QtJsonLeaksIgnored() { __lsan_enable(); }
    QtJsonLeaksIgnored(const QtJsonLeaksIgnored&) = delete;
    QtJsonLeaksIgnored& operator=(const QtJsonLeaksIgnored&) = delete;
};
