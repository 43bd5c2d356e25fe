// The reader still includes the old Bind header, which warns unless told to keep its global
// placeholders.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <exception>
#include <sstream>
#include <string>
#include <string_view>

#include "norvcore/norv_api.h"
#include "text/utf8.h"

namespace {

using boost::property_tree::ptree;

// The reader, the conversion and the tree's destruction each recurse once per
// level: a text nested deeper than any reply of our server must not exhaust
// the stack.
constexpr int kNestingLimit = 512;

bool nestedTooDeep(std::string_view json) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : json) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kNestingLimit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// The reader gives array elements empty names; they are numbered from 0 on
// every level.
void convertLevel(const ptree& level, JsonMap& out) {
    int counter = 0;
    for (const auto& [name, child] : level) {
        std::wstring key = name.empty() ? std::to_wstring(counter++) : norv::text::fromUtf8(name);
        JSONVAL entry;
        if (child.empty()) {
            entry.value = norv::text::fromUtf8(child.data());
            entry.kind = 1;
        } else {
            convertLevel(child, entry.children);
            entry.kind = 2;
        }
        out.insert_or_assign(std::move(key), std::move(entry));
    }
}

}  // namespace

JsonMap NorvAPI::JsonDecode(const wchar_t* text) {
    JsonMap result;
    if (!text) return result;
    const std::string json = norv::text::toUtf8(text);
    if (nestedTooDeep(json)) return result;
    try {
        ptree tree;
        std::istringstream stream(json);
        boost::property_tree::read_json(stream, tree);
        convertLevel(tree, result);
    } catch (const std::exception&) {
        // A syntax error stops the reader before anything is converted; what a
        // failure during the conversion left in the map is returned as it is.
    }
    return result;
}
