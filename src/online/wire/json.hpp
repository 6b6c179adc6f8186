// The wire's JSON reader, for what else online play keeps as JSON (the page's seats): text read by
// RapidJSON as strictly as JSON's own rules read it.
#pragma once

#include <rapidjson/document.h>

#include <string_view>

namespace quillane::online {

// Reads JSON text into `doc`; false when it is not JSON, which besides what RapidJSON refuses is a
// string that is not UTF-8 once its escapes are read (a \udc00 alone) and a number too large for
// a double. Nesting costs no stack, a byte-order mark at the start is read past, and the text ends
// at a NUL byte.
bool read_json(std::string_view text, rapidjson::Document& doc);

// An object's field, or null; a name given twice is its last value, as JavaScript's JSON.parse
// reads it.
const rapidjson::Value* member(const rapidjson::Value& object, std::string_view name);

}  // namespace quillane::online
