/*
 * Checks the record types of an incident desk together with the text, date and id helpers they
 * lean on. Records are built through fixtures or directly, turned into their map form and read
 * back, and compared by value, so a field lost on either side shows up as inequality. Further
 * tests fix which damaged input is tolerated and which raises RecordError, and how a partial copy
 * treats status, assignment and shared lists. The rest covers labels, letter case, date text,
 * generated ids and the shortening of long texts for display. Tests share no state, so their order
 * does not matter.
 */
#include "core/records/text_limits.h"
#include "fixtures.h"
#include "platform/util/date_time.h"
#include "platform/util/text.h"
#include "platform/util/uuid.h"

#include <gtest/gtest.h>

#include <regex>

using namespace feldora;
using test::makeIncident;
using test::makeUnit;

TEST(Records, MapRoundTripsForEveryRecord) {
    Unit unit = makeUnit("u1", "Florian 1/44-1", FmsStatus::status4OnScene, "i1");
    // Fields is the editable form of a unit: it is taken out, changed and handed to the
    // constructor again. The second unit has a position and no pager loop, so the round trip
    // covers optional values both set and empty.
    Unit::Fields withPosition = unit.fields();
    withPosition.latitude = 52.5;
    withPosition.longitude = 13.25;
    withPosition.pagerLoop.reset();
    Unit positioned(withPosition);
    // The 120001 microseconds do not fit into milliseconds, so equality after the round trip also
    // proves that no precision is lost.
    TimelineEntry entry("1715950000000", "i1", DateTime::fromParts(2025, 5, 17, 14, 3, 9, 120001),
                        "Lage: Feuer");
    Incident::Fields f =
        makeIncident("i1", "2025-001", IncidentStatus::active, {unit, positioned}, "c1").fields();
    // The incident holds its timeline as a shared pointer to a constant list, so the list is built
    // complete before it is wrapped.
    f.timeline = std::make_shared<const std::vector<TimelineEntry>>(std::vector<TimelineEntry>{entry});
    f.weatherTemp = 12.5;
    f.weatherWindDir = "NW";
    Incident incident(f);
    AlarmLoop loop("l1", "Vollalarm", "", {"u1", "u2"});
    RadioChannel channel("c1", "TMO 301", "i1");

    EXPECT_EQ(Unit::fromMap(unit.toMap()), unit);
    EXPECT_EQ(Unit::fromMap(positioned.toMap()), positioned);
    EXPECT_EQ(TimelineEntry::fromMap(entry.toMap()), entry);
    EXPECT_EQ(Incident::fromMap(incident.toMap()), incident);
    EXPECT_EQ(AlarmLoop::fromMap(loop.toMap()), loop);
    EXPECT_EQ(RadioChannel::fromMap(channel.toMap()), channel);
    // Through JSON text, as windows send them.
    EXPECT_EQ(Incident::fromMap(Value::parse(incident.toMap().dump())), incident);
    // A timed alarm goes with the incident, and only when there is one.
    EXPECT_FALSE(incident.toMap().contains("plannedAlarm"));
    // The same f that produced incident is reused, so planned differs from it in the alarm alone.
    f.plannedAlarm = PlannedAlarm{DateTime::fromParts(2027, 5, 17, 10, 15, 0), {"u2", "u1"}};
    Incident planned(f);
    // The ids are deliberately not sorted: u2 must stay ahead of u1 in the map form.
    EXPECT_EQ(planned.toMap()["plannedAlarm"],
              (Value{{"alarmAt", "2027-05-17T10:15:00.000"}, {"unitIds", {"u2", "u1"}}}));
    EXPECT_EQ(Incident::fromMap(Value::parse(planned.toMap().dump())), planned);
    // Fails if equality ever stops comparing the planned alarm, which would also make the round
    // trip checks blind to it.
    EXPECT_NE(planned, incident);
    EXPECT_THROW(plannedAlarmFromMap(Value{{"alarmAt", "bald"}, {"unitIds", Value::array()}}), RecordError);
    // A list of the right kind is not enough: the number 1 stands where a unit id as text belongs.
    EXPECT_THROW(plannedAlarmFromMap(Value{{"alarmAt", "2027-05-17T10:15:00"}, {"unitIds", {1}}}),
                 RecordError);
}

TEST(Records, MapKeysInOrderAndAlwaysPresent) {
    // Collects the keys in iteration order, so one vector comparison checks presence, absence and
    // order together. A map type that sorts its keys would fail here, since "callsign" would come
    // before "id".
    auto keys = [](const Value& m) {
        std::vector<std::string> k;
        for (auto it = m.begin(); it != m.end(); ++it) {
            k.push_back(it.key());
        }
        return k;
    };
    Unit::Fields uf = makeUnit("u1", "F1").fields();
    // Emptied on purpose: an absent value must still appear as a key holding null instead of being
    // left out.
    uf.pagerLoop.reset();
    Value unit = Unit(uf).toMap();
    EXPECT_EQ(keys(unit), (std::vector<std::string>{"id", "callsign", "vehicleType", "currentStatus",
                                                    "statusTimestamp", "strength", "assignedIncidentId",
                                                    "latitude", "longitude", "pagerLoop"}));
    EXPECT_TRUE(unit["pagerLoop"].is_null());
    EXPECT_EQ(keys(unit["strength"]), (std::vector<std::string>{"total", "youth", "agt"}));
    EXPECT_EQ(
        keys(makeIncident("i", "n").toMap()),
        (std::vector<std::string>{"id", "incidentNumber", "keyword", "address", "priority", "reporter",
                                  "remarks", "status", "radioChannelId", "timeline", "assignedUnits",
                                  "weatherTemp", "weatherWindSpeed", "weatherWindDir", "weatherCondition"}));
    EXPECT_EQ(keys(TimelineEntry("1", "i", DateTime::now(), "m").toMap()),
              (std::vector<std::string>{"id", "incidentId", "timestamp", "message"}));
    EXPECT_EQ(keys(AlarmLoop("l", "n", "r", {}).toMap()),
              (std::vector<std::string>{"id", "name", "remarks", "targetUnitIds"}));
    EXPECT_EQ(keys(RadioChannel("c", "n", std::nullopt).toMap()),
              (std::vector<std::string>{"id", "name", "assignedIncidentId"}));
    // Enum values travel as the enumerator's own name, so renaming an enumerator changes the map
    // form and breaks reading of existing data.
    EXPECT_EQ(makeIncident("i", "n").toMap()["priority"], "high");
    EXPECT_EQ(makeUnit("u", "F").toMap()["currentStatus"], "status2ReadyStation");
}

TEST(Records, LenientAndStrictFromMap) {
    Value base = makeIncident("i1", "2025-001").toMap();
    struct Case {
        const char* name;
        // Damages a copy of the valid base map in one respect, so a failure can be traced to that
        // change alone.
        std::function<void(Value&)> change;
        bool fails;
        // Run only when fails is false. Failing cases leave it null, and calling an empty
        // std::function would throw.
        std::function<void(const Incident&)> check;
    };
    const std::vector<Case> cases = {
        {"unknown priority gives medium", [](Value& m) { m["priority"] = "urgent"; }, false,
         [](const Incident& i) {
             EXPECT_EQ(i.priority(), IncidentPriority::medium);
         }},
        {"unknown status gives dispatched", [](Value& m) { m["status"] = "archived"; }, false,
         [](const Incident& i) {
             EXPECT_EQ(i.status(), IncidentStatus::dispatched);
         }},
        {"missing priority fails", [](Value& m) { m.erase("priority"); }, true, nullptr},
        {"missing status fails", [](Value& m) { m.erase("status"); }, true, nullptr},
        {"missing keyword fails", [](Value& m) { m.erase("keyword"); }, true, nullptr},
        {"number as keyword fails", [](Value& m) { m["keyword"] = 5; }, true, nullptr},
        {"integer temperature is a real", [](Value& m) { m["weatherTemp"] = 7; }, false,
         [](const Incident& i) {
             EXPECT_EQ(i.weatherTemp(), 7.0);
         }},
        {"null lists give empty lists",
         [](Value& m) {
             // The two lists go missing in different ways, one as an explicit null and one as an
             // absent key, and both must read as empty.
             m["timeline"] = nullptr;
             m.erase("assignedUnits");
         },
         false,
         [](const Incident& i) {
             EXPECT_TRUE(i.timeline().empty());
             EXPECT_TRUE(i.assignedUnits().empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps the changes from adding up across the table.
        Value m = base;
        c.change(m);
        if (c.fails) {
            EXPECT_THROW(Incident::fromMap(m), RecordError);
        } else {
            c.check(Incident::fromMap(m));
        }
    }
}

TEST(Records, LoadedListsStandInForMissingOnes) {
    Value m = makeIncident("i1", "2025-001").toMap();
    m["timeline"] = nullptr;
    m.erase("assignedUnits");
    auto timeline = std::make_shared<const std::vector<TimelineEntry>>(
        std::vector<TimelineEntry>{TimelineEntry("1", "i1", DateTime::now(), "x")});
    auto units = std::make_shared<const std::vector<Unit>>(std::vector<Unit>{makeUnit("u1", "F1")});
    Incident i = Incident::fromMap(m, timeline, units);
    // Comparing shared pointers compares addresses, not contents, so an equal but separate list
    // would fail.
    EXPECT_EQ(i.timelineList(), timeline) << "the given list itself is used";
    EXPECT_EQ(i.assignedUnitList(), units);
    // A list of its own wins over the loaded one.
    m["assignedUnits"] = Value::array();
    // An empty array counts as a list that is present, so the result is empty although units holds
    // u1.
    EXPECT_TRUE(Incident::fromMap(m, timeline, units).assignedUnits().empty());
}

TEST(Records, UnitFromMapRules) {
    Value m = makeUnit("u1", "F1").toMap();
    Value bad = m;
    // Stricter than the incident, where an unknown status falls back to dispatched: a unit with an
    // unknown status is refused.
    bad["currentStatus"] = "status7";
    EXPECT_THROW(Unit::fromMap(bad), RecordError);
    bad = m;
    bad["currentStatus"] = "STATUS1READYRADIO";
    EXPECT_THROW(Unit::fromMap(bad), RecordError) << "the map form needs the exact value name";
    Value noTime = m;
    noTime.erase("statusTimestamp");
    // Taken before the call, so a missing timestamp must have been filled with a time no earlier
    // than this. The check allows equality because both readings may fall on the same clock tick.
    DateTime before = DateTime::now();
    Unit u = Unit::fromMap(noTime);
    EXPECT_GE(u.statusTimestamp(), before);
    Value intLat = m;
    intLat["latitude"] = 52;
    EXPECT_EQ(Unit::fromMap(intLat).latitude(), 52.0);
    Value noStrength = m;
    noStrength.erase("strength");
    EXPECT_THROW(Unit::fromMap(noStrength), RecordError);
}

TEST(Records, UnitCopyRules) {
    Unit u = makeUnit("u1", "F1", FmsStatus::status2ReadyStation, "i1");
    // The change set uses designated initialisers, which must follow the declaration order of its
    // members; members not named keep their defaults.
    Unit same = u.copy({.currentStatus = FmsStatus::status2ReadyStation});
    EXPECT_EQ(same.statusTimestamp(), u.statusTimestamp()) << "same status keeps the timestamp";
    Unit moved = u.copy({.currentStatus = FmsStatus::status3Assigned});
    EXPECT_GT(moved.statusTimestamp(), u.statusTimestamp());
    EXPECT_EQ(moved.currentStatus(), FmsStatus::status3Assigned);
    // An empty optional in the change set means "not given", so it cannot remove the assignment.
    // Removal needs clearAssignment, which wins even when a new id is passed beside it.
    EXPECT_EQ(u.copy({.assignedIncidentId = std::nullopt}).assignedIncidentId(), "i1")
        << "none keeps binding";
    EXPECT_EQ(u.copy({.assignedIncidentId = "i2", .clearAssignment = true}).assignedIncidentId(),
              std::nullopt);
    EXPECT_EQ(u.copy({.assignedIncidentId = "i2"}).assignedIncidentId(), "i2");
    EXPECT_EQ(u.copy({}).strength(), u.strength());
}

TEST(Records, IncidentCopyRules) {
    Incident i = makeIncident("i1", "2025-001", IncidentStatus::dispatched, {makeUnit("u1", "F1")}, "c1");
    // Same rule as for a unit's assignment: the clear flag beats the given channel, and an empty
    // optional leaves "c1" in place.
    EXPECT_EQ(i.copy({.radioChannelId = "c2", .clearRadioChannel = true}).radioChannelId(), std::nullopt);
    EXPECT_EQ(i.copy({.radioChannelId = std::nullopt}).radioChannelId(), "c1");
    EXPECT_EQ(i.copy({.radioChannelId = "c2"}).radioChannelId(), "c2");
    Incident changed = i.copy({.keyword = "TH1", .status = IncidentStatus::active});
    EXPECT_EQ(changed.keyword(), "TH1");
    EXPECT_EQ(changed.status(), IncidentStatus::active);
    EXPECT_EQ(changed.address(), i.address());
    // The pointers are compared, so a copy that duplicated the lists would fail even with equal
    // contents.
    EXPECT_EQ(changed.timelineList(), i.timelineList()) << "the chronicle list is handed on";
    EXPECT_EQ(changed.assignedUnitList(), i.assignedUnitList());
    EXPECT_EQ(changed.incidentNumber(), "2025-001");
}

TEST(Records, LabelsColoursAndStrength) {
    // The middle value, 0, does not show up in the text.
    EXPECT_EQ(UnitStrength(9, 0, 4).formatted(), "9 (AGT: 4)");
    EXPECT_EQ(fmsLabel(FmsStatus::status3Assigned), "Einsatz übernommen");
    EXPECT_EQ(fmsColor(FmsStatus::status5RequestSpeak), 0xFF3498DBu);
    EXPECT_EQ(fmsNumber(FmsStatus::status6OutOfService), 6);
    EXPECT_EQ(priorityLabel(IncidentPriority::low), "Niedrig");
    EXPECT_EQ(priorityColor(IncidentPriority::high), 0xFFF44336u);
    // Index and status number are not interchangeable: 6 is the number of status6OutOfService, yet
    // as an index it yields nothing.
    EXPECT_EQ(fmsFromIndex(6), std::nullopt);
    EXPECT_EQ(fmsFromIndex(-1), std::nullopt);
}

TEST(Text, CapitalsOfGermanWords) {
    // The alarm monitor writes the status labels in capitals.
    const std::pair<std::string, std::string> cases[] = {
        {std::string(fmsLabel(FmsStatus::status6OutOfService)), "AUSSER DIENST"},
        {std::string(fmsLabel(FmsStatus::status3Assigned)), "EINSATZ ÜBERNOMMEN"},
        {"Ölspur an der Straße", "ÖLSPUR AN DER STRASSE"},
        {"Maß × 2", "MASS × 2"},
        {"", ""},
    };
    // Capitals can lengthen a text, as "ß" becomes "SS": "Maß" has three characters, "MASS" four.
    // The sign "×" shares its first UTF-8 byte with the umlauts and must still pass through
    // unchanged.
    for (const auto& [text, capitals] : cases) {
        EXPECT_EQ(upperCase(text), capitals) << text;
    }
    // Lower case does not undo upper case: "SS" becomes "ss" and is not joined to "ß", while an
    // existing "ß" stays.
    EXPECT_EQ(lowerCase("ÄUSSERST GROß"), "äusserst groß");
}

TEST(DateTimeText, FormsAndParsing) {
    struct Case {
        DateTime value;
        const char* text;
    };
    // The fraction has three digits when the microseconds are whole milliseconds and six
    // otherwise: 120000 gives ".120", 120001 gives ".120001" and 6000 gives ".006". Years are
    // padded to four digits.
    const std::vector<Case> cases = {
        {DateTime::fromParts(2025, 5, 17, 14, 3, 9, 120000), "2025-05-17T14:03:09.120"},
        {DateTime::fromParts(2025, 5, 17, 14, 3, 9, 0), "2025-05-17T14:03:09.000"},
        {DateTime::fromParts(2025, 5, 17, 14, 3, 9, 120001), "2025-05-17T14:03:09.120001"},
        {DateTime::fromParts(1999, 12, 31, 23, 59, 59, 999999), "1999-12-31T23:59:59.999999"},
        {DateTime::fromParts(42, 1, 2, 3, 4, 5, 6000), "0042-01-02T03:04:05.006"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.toIsoString(), c.text);
        EXPECT_EQ(DateTime::parse(c.text), c.value);
    }
    // Reading is wider than writing: a space may replace the "T", and the fraction may be missing.
    EXPECT_EQ(DateTime::parse("2025-05-17 14:03:09"), DateTime::fromParts(2025, 5, 17, 14, 3, 9));
    // Among the refused texts are a month of 13, a zone suffix and a date without a time. Both
    // entry points must agree, one by returning nothing and the other by throwing.
    for (const char* bad :
         {"", "gestern", "2025-13-01T00:00:00.000", "2025-05-17T14:03:09.120Z", "2025-05-17"}) {
        EXPECT_EQ(DateTime::tryParse(bad), std::nullopt) << bad;
        EXPECT_THROW(DateTime::parse(bad), RecordError) << bad;
    }
    EXPECT_EQ(DateTime::fromParts(2025, 5, 7, 8, 9, 1).format("dd.MM.yyyy - HH:mm:ss"),
              "07.05.2025 - 08:09:01");
}

TEST(Uuid, Version4TextForm) {
    // The fixed 4 is the version digit, and the class [89ab] holds the variant bits. regex_match
    // demands the whole string, so extra characters fail too.
    std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::string a = newUuidV4();
    EXPECT_TRUE(std::regex_match(a, v4)) << a;
    EXPECT_NE(a, newUuidV4());
}

TEST(TextLimits, AStoredTextIsShownCutAtItsFieldsLengthAndSavedWholeWhileUntouched) {
    const std::string long20k(20000, 'x');
    // "ä" is two bytes: a cut never splits a character.
    const std::string umlauts = "äöüäöü";
    struct Case {
        std::string text;
        size_t maxChars;
        std::string shown;
    };
    // The ellipsis counts towards the limit: with 5 allowed, "abcdef" keeps four characters plus
    // "…", while "abcde" fits exactly and stays whole. The 20000 characters keep 199 for the same
    // reason.
    for (const Case& c : std::vector<Case>{{"B3", 200, "B3"},
                                           {"", 200, ""},
                                           {"abcde", 5, "abcde"},
                                           {"abcdef", 5, "abcd…"},
                                           {umlauts, 6, umlauts},
                                           {umlauts, 4, "äöü…"},
                                           {long20k, 200, std::string(199, 'x') + "…"}}) {
        SCOPED_TRACE(c.text.substr(0, 10) + " / " + std::to_string(c.maxChars));
        const std::string shown = shownText(c.text, c.maxChars);
        EXPECT_EQ(shown, c.shown);
        // Holds in characters, not bytes, since "…" alone takes three bytes in UTF-8.
        EXPECT_LE(charCount(shown), c.maxChars);
        // A field filled with the cut and saved as it is keeps the stored text whole; a field the
        // user changed saves what it holds.
        EXPECT_EQ(savedText(c.text, shown, c.maxChars), c.text);
        // One added character makes the field count as edited, so its content is saved, ellipsis
        // included, and the hidden rest of the stored text is dropped.
        EXPECT_EQ(savedText(c.text, shown + "y", c.maxChars), shown + "y");
    }
    EXPECT_EQ(charCount(umlauts), 6u);
    EXPECT_EQ(lengthHint(kMaxKeywordChars), "höchstens 200 Zeichen");
    // Thousands are grouped with a dot, the German way, so 4000 reads "4.000".
    EXPECT_EQ(lengthHint(kMaxRemarksChars), "höchstens 4.000 Zeichen");
}
