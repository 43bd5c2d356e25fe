#include <cstdlib>

#include "support/scoped_variable.h"

namespace testsupport {

// _putenv_s changes the runtime's copies (getenv, _wgetenv) and the
// process's environment block alike; an empty value removes the variable,
// so an empty one cannot be set here.
ScopedVariable::ScopedVariable(const char* name, const char* value) : name(name) {
    if (const char* old = std::getenv(name)) previous = old;
    ::_putenv_s(name, value ? value : "");
}

ScopedVariable::~ScopedVariable() { ::_putenv_s(name.c_str(), previous ? previous->c_str() : ""); }

}  // namespace testsupport
