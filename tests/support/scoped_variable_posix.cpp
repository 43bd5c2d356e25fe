/*
 * Sets or removes a variable with setenv and unsetenv, and puts back the earlier value at
 * destruction.
 */
#include <cstdlib>

#include "support/scoped_variable.h"

namespace testsupport {

ScopedVariable::ScopedVariable(const char* name, const char* value) : name(name) {
    // An unset variable leaves `previous` empty, so the destructor removes it.
    if (const char* old = std::getenv(name)) previous = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedVariable::~ScopedVariable() {
    if (previous)
        setenv(name.c_str(), previous->c_str(), 1);
    else
        unsetenv(name.c_str());
}

}  // namespace testsupport
