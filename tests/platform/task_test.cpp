/*
 * Checks how coroutine tasks carry results, exceptions and lifetimes across turns of the main
 * loop. Small coroutines suspend on nextTurn or delay, and the tests either await their task or
 * detach it and turn the loop until the effect shows.
 */
#include "platform/async/task.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace feldora;

namespace {

Task<int> addLater(int a, int b) {
    co_await nextTurn();
    co_return a + b;
}

Task<std::string> chain() {
    int x = co_await addLater(1, 2);
    co_await delay(5);
    int y = co_await addLater(x, 10);
    co_return std::to_string(y);
}

Task<int> failLater() {
    co_await nextTurn();
    throw std::runtime_error("kaputt");
}

} // namespace

TEST(Task, ResultsTravelThroughAwaitChains) {
    // The first sum gives 1 + 2 = 3, the second 3 + 10 = 13, and each is computed after a
    // suspension.
    EXPECT_EQ(test::await(chain()), "13");
}

TEST(Task, ExceptionsReachTheAwaitingCoroutine) {
    EXPECT_THROW(test::await(failLater()), std::runtime_error);
}

TEST(Task, AlreadyCompletedTaskIsReadyWithoutLoop) {
    Task<int> t = readyTask(7);
    EXPECT_TRUE(t.isDone());
    EXPECT_EQ(test::await(std::move(t)), 7);
}

TEST(Task, DetachedWorkStillRunsToTheEnd) {
    int counter = 0;
    // The counter comes in as a parameter because the coroutine outlives this temporary lambda; a
    // captured reference would dangle after the first suspension.
    [](int& c) -> Task<void> {
        co_await nextTurn();
        ++c;
        co_await delay(1);
        ++c;
    }(counter)
                      .detach();
    EXPECT_EQ(counter, 0);
    EXPECT_TRUE(test::runLoopUntil([&] { return counter == 2; }));
}

TEST(Task, UnobservedFailureIsLogged) {
    test::LogCapture log;
    failLater().detach();
    EXPECT_TRUE(test::runLoopUntil([&] { return log.contains("Unbehandelter Fehler"); }));
}

TEST(Task, CompleterResumesWaiterOnce) {
    Completer<std::string> c;
    Task<std::string> t = c.task();
    EXPECT_FALSE(t.isDone());
    c.complete(std::string("eins"));
    // A second completion is ignored: the waiter keeps the first value.
    c.complete(std::string("zwei"));
    EXPECT_EQ(test::await(std::move(t)), "eins");
}

TEST(Task, LifetimeWatchSeesTheOwnerGo) {
    auto token = std::make_unique<LifetimeToken>();
    LifetimeWatch watch = token->watch();
    EXPECT_TRUE(static_cast<bool>(watch));
    token.reset();
    EXPECT_FALSE(static_cast<bool>(watch));
}
