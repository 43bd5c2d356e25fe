#include <cstdlib>

#include "support/scoped_variable.h"

namespace testsupport {

namespace {

// An empty value removes the variable: Windows keeps no empty ones.
void set(const std::string& name, const char* value) {
    _putenv_s(name.c_str(), value != nullptr ? value : "");
}

}  // namespace

ScopedVariable::ScopedVariable(const char* name, const char* value) : name(name) {
    if (const char* old = std::getenv(name)) previous = old;
    set(this->name, value);
}

ScopedVariable::~ScopedVariable() { set(name, previous ? previous->c_str() : nullptr); }

}  // namespace testsupport
