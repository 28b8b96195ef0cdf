/*
 * Two checks walk a whole value tree with a stack on the heap, so deep nesting cannot exhaust the
 * call stack; both stop at the first offending element. The field readers look up one key, treat
 * an absent entry and null alike, and then test the type before converting. Required fields throw
 * RecordError when nothing is there, optional ones return an empty result, and a wrong type throws
 * in both.
 */
#include "platform/util/value.h"

#include <glib.h>

#include <cmath>

namespace feldora {

bool nestedDeeperThan(const Value& value, std::size_t limit) {
    struct Level {
        const Value* container;
        Value::const_iterator next;
    };
    if (!value.is_structured()) {
        return false;
    }
    // The path holds one entry for each container currently open, so its size is the nesting
    // depth. With limit 1, [[1]] reaches size 2 and gives true, while [1] stays at 1 and gives
    // false.
    std::vector<Level> path{{&value, value.cbegin()}};
    while (!path.empty()) {
        if (path.size() > limit) {
            return true;
        }
        Level& top = path.back();
        if (top.next == top.container->cend()) {
            path.pop_back();
            continue;
        }
        const Value& child = *top.next;
        // Advance before the push: push_back may reallocate the path and leave `top` dangling.
        // `child` refers into the value itself and stays valid.
        ++top.next;
        if (child.is_structured()) {
            path.push_back({&child, child.cbegin()});
        }
    }
    return false;
}

bool survivesJsonText(const Value& value) {
    std::vector<const Value*> pending{&value};
    while (!pending.empty()) {
        const Value& v = *pending.back();
        pending.pop_back();
        switch (v.type()) {
        case Value::value_t::string: {
            const std::string& text = v.get_ref<const std::string&>();
            if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) {
                return false;
            }
            break;
        }
        // JSON has no notation for NaN or infinity.
        case Value::value_t::number_float:
            if (!std::isfinite(v.get<double>())) {
                return false;
            }
            break;
        case Value::value_t::object:
            for (const auto& [key, child] : v.get_ref<const Value::object_t&>()) {
                // Keys are written as text too, so they must pass the same UTF-8 check as string
                // values.
                if (!g_utf8_validate_len(key.data(), key.size(), nullptr)) {
                    return false;
                }
                pending.push_back(&child);
            }
            break;
        case Value::value_t::array:
            for (const Value& child : v.get_ref<const Value::array_t&>()) {
                pending.push_back(&child);
            }
            break;
        case Value::value_t::binary:
        case Value::value_t::discarded:
            return false;
        default:
            break;
        }
    }
    return true;
}

} // namespace feldora

namespace feldora::fields {

namespace {
// Being [[noreturn]], this lets callers dereference the looked-up pointer straight after their
// null check.
[[noreturn]] void missing(const char* key) {
    throw RecordError(std::string("Pflichtfeld \"") + key + "\" fehlt");
}
[[noreturn]] void wrongType(const char* key, const char* expected) {
    throw RecordError(std::string("Feld \"") + key + "\" ist kein " + expected);
}
// On a value that is not an object, find() yields end(), so the key counts as absent.
const Value* find(const Value& map, const char* key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}
} // namespace

const Value& requireMap(const Value& v, const char* what) {
    if (!v.is_object()) {
        throw RecordError(std::string(what) + " ist keine Map");
    }
    return v;
}

std::string requireString(const Value& map, const char* key) {
    const Value* v = find(map, key);
    if (!v || v->is_null()) {
        missing(key);
    }
    if (!v->is_string()) {
        wrongType(key, "Text");
    }
    return v->get<std::string>();
}

std::optional<std::string> optionalString(const Value& map, const char* key) {
    const Value* v = find(map, key);
    if (!v || v->is_null()) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        wrongType(key, "Text");
    }
    return v->get<std::string>();
}

long long requireInt(const Value& map, const char* key) {
    const Value* v = find(map, key);
    if (!v || v->is_null()) {
        missing(key);
    }
    // A real is refused even when whole: 3 passes, 3.0 throws.
    if (!v->is_number_integer()) {
        wrongType(key, "Ganzzahl");
    }
    return v->get<long long>();
}

std::optional<double> optionalReal(const Value& map, const char* key) {
    const Value* v = find(map, key);
    if (!v || v->is_null()) {
        return std::nullopt;
    }
    // Integers are accepted as well, so 5 is returned as 5.0.
    if (!v->is_number()) {
        wrongType(key, "Zahl");
    }
    return v->get<double>();
}

// The result points into `map`, so it must not outlive it.
const Value* optionalList(const Value& map, const char* key) {
    const Value* v = find(map, key);
    if (!v || v->is_null()) {
        return nullptr;
    }
    if (!v->is_array()) {
        wrongType(key, "Liste");
    }
    return v;
}

} // namespace feldora::fields
