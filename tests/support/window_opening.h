// Opening a window as a screen does: the window argument goes to the master (window 0) as
// "create_window", then the test waits until the new window's instance has started. For the
// headless backend and the GTK backend alike.
#pragma once

#include "core/protocol/messages.h"
#include "platform/messaging/window_facility.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace feldora::test {

// Asks the master for a window with `argument` (shared, as the launcher sends it) and waits until
// the window runs; its id, or -1 (with a test failure) when the master made none.
template <typename Backend> int openWindowAndWait(Backend& backend, SharedValue argument) {
    const size_t before = backend.facility().subWindowIds().size();
    const SharedValue answer =
        await(WindowChannel(backend.facility(), 0).invokeShared(0, msg::createWindow, std::move(argument)));
    EXPECT_EQ(*answer, true);
    if (backend.facility().subWindowIds().size() <= before) {
        ADD_FAILURE() << "the master made no window";
        return -1;
    }
    const int id = backend.facility().subWindowIds().back();
    EXPECT_TRUE(runLoopUntil([&] { return backend.instance(id) && backend.instance(id)->isStarted(); }));
    return id;
}

template <typename Backend> int openWindowAndWait(Backend& backend, const Value& argument) {
    return openWindowAndWait(backend, share(argument));
}

// Makes a window with `argument` and nothing beside it, as a window whose argument came as text
// from elsewhere starts (the master hands no snapshot to it), and waits until it runs; its id.
template <typename Backend> int startWindowOnItsArgument(Backend& backend, const Value& argument) {
    const int id = backend.facility().createWindow(share(argument));
    EXPECT_TRUE(runLoopUntil([&] { return backend.instance(id) && backend.instance(id)->isStarted(); }));
    return id;
}

} // namespace feldora::test
