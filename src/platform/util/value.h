// The value codec shared by records, window messages and snapshots: maps with text keys (in
// insertion order), lists, texts, integers, reals, booleans and null.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace feldora {

using Value = nlohmann::ordered_json;

// A value that several holders share and nobody changes.
using SharedValue = std::shared_ptr<const Value>;
inline SharedValue share(Value v) {
    return std::make_shared<const Value>(std::move(v));
}

// An empty map with room for `entries` entries: a record's map form grows to its known size without
// moving its entries (the archive's snapshot holds a hundred thousand of them).
inline Value mapWithRoom(std::size_t entries) {
    Value m = Value::object();
    m.get_ref<Value::object_t&>().reserve(entries);
    return m;
}

// Whether lists and maps nest more than `limit` levels deep (a plain value is level 0). Walks
// without recursion, so it is safe on any value, and stops at the first level too deep.
bool nestedDeeperThan(const Value& value, std::size_t limit);

// Whether writing the value as JSON text and reading it back gives the same value: every text
// (and key) is UTF-8 and every real is finite. Walks without recursion.
bool survivesJsonText(const Value& value);

// A map form that does not fit its record.
class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace fields {

const Value& requireMap(const Value& v, const char* what);
std::string requireString(const Value& map, const char* key);
std::optional<std::string> optionalString(const Value& map, const char* key);
long long requireInt(const Value& map, const char* key);
std::optional<double> optionalReal(const Value& map, const char* key);
// Absent or null gives nullptr; otherwise the entry must be a list.
const Value* optionalList(const Value& map, const char* key);

inline Value orNull(const std::optional<std::string>& s) {
    return s ? Value(*s) : Value(nullptr);
}
inline Value orNull(const std::optional<double>& d) {
    return d ? Value(*d) : Value(nullptr);
}

} // namespace fields

} // namespace feldora
