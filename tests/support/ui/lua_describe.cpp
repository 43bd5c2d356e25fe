/*
 * Holds the Lua source of `describe`, which renders a value in a fixed order so tests can compare
 * it with expected text.
 */
#include "support/ui/lua_describe.h"

namespace testsupport {

const char* const kLuaDescribe = R"lua(
function describe(value)
  if type(value) == "string" then return string.format("%q", value) end
  if type(value) == "number" then
    if math.type(value) == "integer" then return tostring(value) end
    return string.format("%.14g", value)
  end
  if type(value) ~= "table" then return tostring(value) end
  local keys = {}
  for k in pairs(value) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
  local parts = {}
  for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. "=" .. describe(value[k]) end
  return "{" .. table.concat(parts, ",") .. "}"
end
)lua";

}  // namespace testsupport
