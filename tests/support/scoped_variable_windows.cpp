#include <cstdlib>

#include "support/scoped_variable.h"

namespace testsupport {

// The C runtime's copy of the environment is the one getenv reads; _putenv_s
// updates the process's as well. An empty value removes the variable.
ScopedVariable::ScopedVariable(const char* name, const char* value) : name(name) {
    if (const char* old = std::getenv(name)) previous = old;
    _putenv_s(name, value ? value : "");
}

ScopedVariable::~ScopedVariable() { _putenv_s(name.c_str(), previous ? previous->c_str() : ""); }

}  // namespace testsupport
