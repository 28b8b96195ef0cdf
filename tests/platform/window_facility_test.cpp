// The message facility with bare windows: order, copies, handler replacement, error answers and
// window ids.
#include "platform/messaging/window_facility.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace feldora;

namespace {

// Windows without any instance; the test installs handlers itself.
class BareBackend : public WindowBackend {
public:
    // Requests in the order they came, each with its id, so `created[0]` is the first sub-window
    // even after later ones are closed.
    std::vector<std::pair<int, std::vector<std::string>>> created;
    std::vector<int> closed;
    std::map<int, std::string> titles;
    // Only records the request and runs nothing, so a new window has no handler until a test sets
    // one. The "no handler" case below rests on this.
    void createWindow(int id, WindowStart start) override { created.emplace_back(id, start.arguments); }
    void setTitle(int id, const std::string& t) override { titles[id] = t; }
    void show(int) override {}
    void close(int id) override { closed.push_back(id); }
};

// `backend` is declared before `facility` because members are built in that order and destroyed in
// reverse, so the backend exists for the facility's whole life.
struct FacilityTest : ::testing::Test {
    BareBackend backend;
    WindowFacility facility{backend};
    // Window 0 does not come from `createWindow`, so it is announced by hand. The ids given out
    // afterwards start at 1.
    FacilityTest() { facility.windowOpened(0); }
};

} // namespace

TEST_F(FacilityTest, IdsCountUpAndAreNeverReused) {
    int a = facility.createWindow("{\"type\":\"dashboard\"}");
    int b = facility.createWindow("{}");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    // Closes the highest id on purpose: counting on from the largest open id, 1, would give 2
    // again, but 3 is expected.
    facility.close(b);
    EXPECT_EQ(facility.createWindow("{}"), 3);
    // The list holds open sub-windows only: neither the closed 2 nor window 0 is in it.
    EXPECT_EQ(facility.subWindowIds(), (std::vector<int>{1, 3}));
    ASSERT_EQ(backend.created.size(), 3u);
    EXPECT_EQ(backend.created[0].second, std::vector<std::string>{"{\"type\":\"dashboard\"}"});
}

TEST_F(FacilityTest, MessagesArriveInOrderSentWithSenderId) {
    int sub = facility.createWindow("{}");
    std::vector<std::string> seen;
    int sender = -1;
    // Each answer is the number of messages handled so far, so message `m0` gets 1 and `m4` gets
    // 5. This ties every answer to its place in the order.
    facility.setMethodHandler(0, plainHandler([&](const std::string& m, Value arg, int from) -> Task<Value> {
                                  seen.push_back(m + ":" + arg.dump());
                                  sender = from;
                                  return readyTask(Value(int(seen.size())));
                              }));
    WindowChannel ch(facility, sub);
    // Keeps all five answers pending together, so the order is tested with several messages under
    // way instead of one at a time.
    std::vector<Task<Value>> answers;
    for (int i = 0; i < 5; ++i) {
        answers.push_back(ch.invokeMethod(0, "m" + std::to_string(i), i));
    }
    EXPECT_TRUE(seen.empty()) << "delivery must be asynchronous";
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(test::await(std::move(answers[i])), i + 1);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"m0:0", "m1:1", "m2:2", "m3:3", "m4:4"}));
    // -1 was the starting value and is no window's id, so a match shows that the handler was given
    // the sender.
    EXPECT_EQ(sender, sub);
}

TEST_F(FacilityTest, ReceiverGetsACopyNotTheSendersValue) {
    Value received;
    facility.setMethodHandler(0, plainHandler([&](const std::string&, Value arg, int) -> Task<Value> {
                                  // Stored before `arg` is changed, so the check on `received`
                                  // sees the value as it arrived.
                                  received = arg;
                                  arg["changed"] = true; // the receiver owns its copy
                                  return readyTask(arg);
                              }));
    Value original{{"list", {1, 2}}};
    WindowChannel ch(facility, 0);
    Task<Value> answer = ch.invokeMethod(0, "x", original);
    // The loop has not turned since the call, so the handler has not run yet. A facility that kept
    // a reference to `original` would deliver 1, 2, 3.
    original["list"].push_back(3); // changed after sending: must not travel
    Value back = test::await(std::move(answer));
    EXPECT_EQ(received, (Value{{"list", {1, 2}}}));
    EXPECT_EQ(original, (Value{{"list", {1, 2, 3}}}));
    EXPECT_TRUE(back["changed"].get<bool>());
    EXPECT_FALSE(original.contains("changed"));
}

TEST_F(FacilityTest, SharedValueReachesEveryWindowWithoutACopy) {
    // A broadcast hands one large text to several windows: all of them hold the sender's value.
    std::vector<const Value*> seen;
    // Holds one reference per window beyond the handler's run, which the use count at the end
    // relies on. The raw pointers in `seen` add none.
    std::vector<SharedValue> kept;
    std::vector<int> subs{facility.createWindow("{}"), facility.createWindow("{}")};
    for (int id : subs) {
        // Set without `plainHandler`, whose handlers take a `Value` by value: only a `SharedValue`
        // parameter shows the address of the object that was sent.
        facility.setMethodHandler(id, [&](const std::string&, SharedValue arg, int) -> Task<SharedValue> {
            seen.push_back(arg.get());
            kept.push_back(arg);
            return readyTask(arg);
        });
    }
    SharedValue text = share(Value(std::string(1 << 20, 'x')));
    WindowChannel master(facility, 0);
    std::vector<Task<SharedValue>> answers;
    for (int id : subs) {
        answers.push_back(master.invokeShared(id, "sync_db_state", text));
    }
    for (Task<SharedValue>& a : answers) {
        EXPECT_EQ(test::await(std::move(a)).get(), text.get()) << "the answer is shared as well";
    }
    EXPECT_EQ(seen, (std::vector<const Value*>{text.get(), text.get()}));
    // One reference is `text` itself and two are in `kept`. A higher count would mean that
    // something still holds the value after the answers were taken.
    EXPECT_EQ(text.use_count(), 3);
}

TEST_F(FacilityTest, LaterHandlerReplacesEarlier) {
    facility.setMethodHandler(
        0, plainHandler([](const std::string&, Value, int) { return readyTask(Value("alt")); }));
    facility.setMethodHandler(
        0, plainHandler([](const std::string&, Value, int) { return readyTask(Value("neu")); }));
    // The handler's answer tells which one ran: "neu" can only come from the second.
    WindowChannel ch(facility, 0);
    EXPECT_EQ(test::await(ch.invokeMethod(0, "x", nullptr)), "neu");
}

TEST_F(FacilityTest, ClosedUnknownOrHandlerlessWindowsAnswerWithAnError) {
    int sub = facility.createWindow("{}");
    WindowChannel ch(facility, 0);
    EXPECT_THROW(test::await(ch.invokeMethod(sub, "x", nullptr), 1000), MessageError) << "no handler";
    facility.setMethodHandler(
        sub, plainHandler([](const std::string&, Value, int) { return readyTask(Value(true)); }));
    // The same call succeeds between the two failures, so the next error comes from closing the
    // window and not from a missing handler.
    EXPECT_EQ(test::await(ch.invokeMethod(sub, "x", nullptr)), true);
    facility.close(sub);
    EXPECT_THROW(test::await(ch.invokeMethod(sub, "x", nullptr), 1000), MessageError) << "closed";
    EXPECT_THROW(test::await(ch.invokeMethod(42, "x", nullptr), 1000), MessageError) << "unknown";
}

TEST_F(FacilityTest, FailingHandlerGivesTheSenderItsErrorText) {
    facility.setMethodHandler(0, plainHandler([](const std::string&, Value, int) -> Task<Value> {
                                  // The `co_await` makes the lambda a coroutine, so the exception
                                  // ends up in its task instead of leaving the call to the
                                  // handler.
                                  co_await nextTurn();
                                  throw std::runtime_error("Fahrzeug fehlt");
                              }));
    WindowChannel ch(facility, 0);
    try {
        test::await(ch.invokeMethod(0, "x", nullptr));
        FAIL() << "expected an error answer";
    } catch (const MessageError& e) {
        EXPECT_STREQ(e.what(), "Fahrzeug fehlt");
    }
}

TEST_F(FacilityTest, AnswerForAClosedSenderIsDropped) {
    int sub = facility.createWindow("{}");
    // Holds the handler's answer back until `complete`, so that the sender can be closed between
    // delivery and answer.
    Completer<Value> gate;
    facility.setMethodHandler(0, plainHandler([&](const std::string&, Value, int) { return gate.task(); }));
    WindowChannel ch(facility, sub);
    Task<Value> answer = ch.invokeMethod(0, "slow", nullptr);
    // Lets the message reach the handler while the sender is still open. Without this turn, the
    // window would close before delivery, which is another case.
    test::drainLoop();
    facility.close(sub);
    gate.complete(Value(1));
    // Gives the answer its chance to arrive; without it, an unfinished task would prove nothing.
    test::drainLoop();
    // The sender's task stays pending: it gets neither the value nor an error, so code of a closed
    // window must not count on being resumed.
    EXPECT_FALSE(answer.isDone());
}

// A payload travels beside the value by pointer to a window of this program, typed: it is the very
// object sent, and asked for as another type it is nothing. A window attached from another process
// gets the value alone; a handler that takes no payload works as before.
TEST_F(FacilityTest, APayloadReachesWindowsOfThisProgramOnly) {
    struct State {
        int number;
    };
    auto sent = std::make_shared<const State>(State{7});
    const int local = facility.createWindow("{}");
    std::shared_ptr<const State> received;
    // Starts as true, so false later shows both that the handler ran and that asking for the wrong
    // type gave null.
    bool askedAsText = true;
    facility.setMethodHandler(local, PayloadMessageHandler([&](const std::string&, SharedValue, int,
                                                               const Payload& payload) -> Task<SharedValue> {
                                  received = payload.as<State>();
                                  askedAsText = payload.as<std::string>() != nullptr;
                                  // Answers whether a payload came along, which is the true or
                                  // false the sender's checks below expect.
                                  return readyTask(share(Value(bool(payload))));
                              }));
    int elsewhere = 0;
    std::vector<Value> seenElsewhere;
    elsewhere = facility.attachWindow(
        [&](const std::string&, SharedValue argument, int) -> Task<SharedValue> {
            seenElsewhere.push_back(*argument);
            return readyTask(share(Value(true)));
        },
        [] {});
    WindowChannel master(facility, 0);
    const SharedValue number = share(Value{{"seq", 7}});
    EXPECT_EQ(*test::await(master.invokeShared(local, "sync", number, Payload::of(sent))), Value(true));
    // Comparing two `shared_ptr` compares addresses, so an equal copy of `State` would fail here.
    EXPECT_EQ(received, sent) << "the object itself, not a copy";
    EXPECT_FALSE(askedAsText);
    EXPECT_TRUE(facility.isAttached(elsewhere));
    EXPECT_FALSE(facility.isAttached(local));
    EXPECT_EQ(*test::await(master.invokeShared(elsewhere, "sync", number, Payload::of(sent))), Value(true));
    EXPECT_EQ(seenElsewhere, std::vector<Value>{*number});
    // Without a payload the handler is told so.
    EXPECT_EQ(*test::await(master.invokeShared(local, "sync", number)), Value(false));
    // `received` still held the first call's object, so null shows that the handler ran again and
    // was given an empty payload.
    EXPECT_EQ(received, nullptr);
}
