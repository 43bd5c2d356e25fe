// The values handed to a script function: one array table whose elements are
// texts, numbers or nested tables. Plain data, copied by value; any thread.
#pragma once

#include <string>
#include <vector>

struct ScriptArg;
using ScriptArgList = std::vector<ScriptArg>;

struct ScriptArg {
    // A label that nothing reads.
    std::wstring name;
    // "string": `text` is the value; "number": `number` is; anything else
    // (normally empty): `children` become a nested table.
    std::wstring type;
    std::wstring text;
    double number = 0;
    ScriptArgList children;
};

ScriptArg TextArg(std::wstring text);
ScriptArg NumberArg(double number);
