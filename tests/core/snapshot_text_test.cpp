// Splitting a snapshot's text with the previous snapshot's incidents as a guide gives exactly the
// parts of a plain split, and marks only the incidents that stand unchanged at their place.
#include "core/protocol/snapshot_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace feldora;

namespace {

// Splits each new text twice, once plainly and once guided by the incidents split from an earlier
// text, and compares the results. `before` supplies the guide, `after` is the text being split,
// and `unchanged` has one flag per incident in `after`. The guide may affect the flags, but
// neither the parts nor whether broken text is refused.
struct Case {
    const char* name;
    std::string before;
    std::string after;
    std::vector<bool> unchanged;
};

// The incidents are pasted in as they are: the caller supplies the commas, and an empty string
// gives an empty array.
std::string snapshot(const std::string& incidents) {
    return "{\"focused_incident_id\":null,\"incidents\":[" + incidents +
           "],\"units\":[],\"radio_channels\":[],\"alarm_loops\":[]}";
}

} // namespace

TEST(SnapshotTextTest, GuidedSplitEqualsPlainSplit) {
    // Brackets, braces and an escaped quote inside strings would mislead a splitter that counts
    // brackets without following strings and escapes.
    const std::string a = R"({"id":"a","t":[{"m":"x } \" ] {"}]})";
    const std::string b = R"({"id":"b","t":[]})";
    const std::string b2 = R"({"id":"b","t":[{"m":"neu"}]})";
    const std::string c = R"({"id":"c","k":"[{"})";
    // Flags go by position: with `a` put in front, `b` and `c` keep their text but move one place,
    // so all three are false.
    const std::vector<Case> cases{
        {"identical", snapshot(a + "," + b + "," + c), snapshot(a + "," + b + "," + c), {true, true, true}},
        {"middle changed",
         snapshot(a + "," + b + "," + c),
         snapshot(a + "," + b2 + "," + c),
         {true, false, true}},
        {"one in front", snapshot(b + "," + c), snapshot(a + "," + b + "," + c), {false, false, false}},
        {"last one gone", snapshot(a + "," + b + "," + c), snapshot(a + "," + b), {true, true}},
        {"one more at the end", snapshot(a), snapshot(a + " , " + b), {true, false}},
        {"whitespace around",
         snapshot(a + "," + b),
         "{ \"incidents\" : [ " + a + " ,\n" + b + " ] }",
         {true, true}},
        {"emptied", snapshot(a), snapshot(""), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotParts previous;
        ASSERT_TRUE(splitSnapshotText(c.before, previous));
        SnapshotParts plain;
        ASSERT_TRUE(splitSnapshotText(c.after, plain));
        SnapshotParts guided;
        ASSERT_TRUE(splitSnapshotText(c.after, guided, &previous.incidents));
        EXPECT_EQ(guided.incidents, plain.incidents);
        EXPECT_EQ(guided.units, plain.units);
        EXPECT_EQ(guided.incidentUnchanged, c.unchanged);
    }
}

TEST(SnapshotTextTest, BrokenTextIsNoSnapshotEvenWithAGuide) {
    const std::string a = R"({"id":"a"})";
    SnapshotParts previous;
    ASSERT_TRUE(splitSnapshotText(snapshot(a), previous));
    // The first incident matches the guide in each text, so a match must not hide the damage: a
    // missing end, an unclosed array, a trailing comma, an array at the top.
    for (const std::string& text : {std::string("{\"incidents\":[") + a, "{\"incidents\":[" + a + "}",
                                    "{\"incidents\":[" + a + "," + "]}", std::string("[") + a + "]"}) {
        SCOPED_TRACE(text);
        SnapshotParts parts;
        EXPECT_FALSE(splitSnapshotText(text, parts, &previous.incidents));
    }
}
