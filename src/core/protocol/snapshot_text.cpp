/*
 * Walks a snapshot's JSON text once and records where each interesting piece begins and ends,
 * without building any values. `splitSnapshotText` reads the outer object key by key and lets one
 * `Scanner`, whose position only moves forward, consume each value or list. Every view handed out
 * points into the text passed in, so that text must outlive the parts. Syntax is checked only as
 * far as finding boundaries needs it, and the first thing that does not fit ends the split with
 * false.
 */
#include "core/protocol/snapshot_text.h"

#include <cstring>

namespace feldora {

namespace {

class Scanner {
public:
    explicit Scanner(std::string_view t) : t_(t) {}

    void skipWs() {
        while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\n' || t_[p_] == '\r' || t_[p_] == '\t')) {
            ++p_;
        }
    }
    bool at(char c) {
        skipWs();
        return p_ < t_.size() && t_[p_] == c;
    }
    bool take(char c) {
        if (!at(c)) {
            return false;
        }
        ++p_;
        return true;
    }
    bool atEnd() {
        skipWs();
        return p_ == t_.size();
    }

    // The span of one JSON value starting here; empty when the text breaks off.
    std::optional<std::string_view> value() {
        // The position is left just behind the value, so the caller can go straight on to the
        // comma or closing bracket.
        skipWs();
        size_t start = p_;
        if (p_ >= t_.size()) {
            return std::nullopt;
        }
        char c = t_[p_];
        if (c == '"') {
            if (!skipString()) {
                return std::nullopt;
            }
        } else if (c == '{' || c == '[') {
            // Braces and brackets share one counter, since only the point where nesting returns to
            // zero matters here.
            int depth = 0;
            while (p_ < t_.size()) {
                char d = t_[p_];
                if (d == '"') {
                    if (!skipString()) {
                        return std::nullopt;
                    }
                    // `skipString` has already moved past the closing quote, so brackets inside
                    // texts are never counted: in `{"a":"}"}` only the last brace closes the
                    // object.
                    continue;
                }
                ++p_;
                if (d == '{' || d == '[') {
                    ++depth;
                } else if (d == '}' || d == ']') {
                    if (--depth == 0) {
                        break;
                    }
                }
            }
            if (depth != 0) {
                return std::nullopt;
            }
        } else {
            // Numbers, true, false and null run up to the next delimiter. Their spelling is not
            // checked here.
            while (p_ < t_.size() && t_[p_] != ',' && t_[p_] != '}' && t_[p_] != ']' && t_[p_] != ' ' &&
                   t_[p_] != '\n' && t_[p_] != '\r' && t_[p_] != '\t') {
                ++p_;
            }
            // Nothing before the delimiter means a missing value, as after the comma in `[1,]`.
            if (p_ == start) {
                return std::nullopt;
            }
        }
        return t_.substr(start, p_ - start);
    }

    // A key without escapes (all snapshot keys are plain).
    std::optional<std::string_view> key() {
        skipWs();
        if (p_ >= t_.size() || t_[p_] != '"') {
            return std::nullopt;
        }
        size_t start = ++p_;
        while (p_ < t_.size() && t_[p_] != '"') {
            if (t_[p_] == '\\') {
                return std::nullopt;
            }
            ++p_;
        }
        if (p_ >= t_.size()) {
            return std::nullopt;
        }
        // The length uses the position of the closing quote, then steps over it: for `"id"` at 0,
        // start is 1 and the quote is at 3, giving length 2 and position 4.
        return t_.substr(start, p_++ - start);
    }

    // Collects the span of each list element. `out.size()` doubles as the index of the element
    // being read, which is how it is paired with the element at the same place in `previous`.
    bool list(std::vector<std::string_view>& out, const std::vector<std::string_view>* previous = nullptr,
              std::vector<bool>* unchanged = nullptr) {
        out.clear();
        if (unchanged) {
            unchanged->clear();
        }
        if (!take('[')) {
            return false;
        }
        if (take(']')) {
            return true;
        }
        while (true) {
            std::optional<std::string_view> v;
            bool same = false;
            // The earlier views begin at the element itself, so whitespace must be gone before the
            // bytes are compared.
            skipWs();
            if (previous && out.size() < previous->size()) {
                std::string_view before = (*previous)[out.size()];
                // Only objects and lists carry their own end. An earlier `1` would also match the
                // start of `12`, so scalars are always scanned.
                if (!before.empty() && (before.front() == '{' || before.front() == '[') &&
                    t_.substr(p_, before.size()) == before) {
                    // The view is taken from the new text, not from `before`, so the result does
                    // not depend on the old text staying alive.
                    v = t_.substr(p_, before.size());
                    p_ += before.size();
                    same = true;
                }
            }
            if (!v) {
                v = value();
            }
            if (!v) {
                return false;
            }
            out.push_back(*v);
            // One flag per element, scanned or matched, keeps both vectors the same length.
            if (unchanged) {
                unchanged->push_back(same);
            }
            if (take(']')) {
                return true;
            }
            if (!take(',')) {
                return false;
            }
        }
    }

private:
    // Expects the position on the opening quote and leaves it behind the closing one.
    bool skipString() {
        ++p_; // opening quote
        while (p_ < t_.size()) {
            // Jump to the next quote; it ends the string unless an odd run of backslashes escapes it.
            const void* q = std::memchr(t_.data() + p_, '"', t_.size() - p_);
            if (!q) {
                return false;
            }
            size_t quote = size_t(static_cast<const char*>(q) - t_.data());
            size_t backslashes = 0;
            // Counts backslashes directly before the quote, never reaching back past the part
            // already read. One (`\"`) escapes the quote and the search goes on; two (`\\"`) are
            // an escaped backslash, so the string ends.
            while (quote - backslashes > p_ && t_[quote - backslashes - 1] == '\\') {
                ++backslashes;
            }
            p_ = quote + 1;
            if (backslashes % 2 == 0) {
                return true;
            }
        }
        return false;
    }

    std::string_view t_;
    size_t p_ = 0;
};

} // namespace

bool splitSnapshotText(std::string_view text, SnapshotParts& parts,
                       const std::vector<std::string_view>* previousIncidents) {
    // Nothing from an earlier use of `parts` may survive. After a false return it can be partly
    // filled.
    parts = SnapshotParts();
    Scanner s(text);
    if (!s.take('{')) {
        return false;
    }
    if (!s.take('}')) {
        while (true) {
            auto k = s.key();
            if (!k || !s.take(':')) {
                return false;
            }
            std::vector<std::string_view>* list = nullptr;
            if (*k == "incidents") {
                list = &parts.incidents;
            } else if (*k == "units") {
                list = &parts.units;
            } else if (*k == "radio_channels") {
                list = &parts.radioChannels;
            } else if (*k == "alarm_loops") {
                list = &parts.alarmLoops;
            }
            if (list) {
                if (s.at('n')) {
                    auto v = s.value(); // null counts as an empty list
                    if (!v || *v != "null") {
                        return false;
                    }
                    // If a key occurs twice, the later value replaces the earlier one, and a later
                    // null empties the list. The flags are cleared along with the incidents to
                    // stay parallel.
                    list->clear();
                    if (list == &parts.incidents) {
                        parts.incidentUnchanged.clear();
                    }
                } else if (list == &parts.incidents
                               ? !s.list(*list, previousIncidents, &parts.incidentUnchanged)
                               : !s.list(*list)) {
                    return false;
                }
            } else {
                // Values of other keys are stepped over, but their end must still be found to
                // reach the next key.
                auto v = s.value();
                if (!v) {
                    return false;
                }
                if (*k == "focused_incident_id") {
                    // Kept raw: a text still has its quotes, and null arrives as the four letters.
                    parts.focusedIncidentId = *v;
                }
            }
            if (s.take('}')) {
                break;
            }
            if (!s.take(',')) {
                return false;
            }
        }
    }
    // Anything but whitespace after the closing brace makes the split fail.
    return s.atEnd();
}

} // namespace feldora
