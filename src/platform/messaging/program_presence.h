// A second start brings the running program to the front. The program that holds a database's lock
// writes where it can be reached into the lock file (`presenceAddress`: its session-bus connection's
// unique name and its application's object path); a second start that finds the lock held reads
// that and asks the holder over the session bus to activate its application action
// kPresentLauncherAction, as a desktop activates a running GApplication. Another account's program
// (another session bus) cannot be reached: the second start then only says that it runs.
#pragma once

#include "platform/async/task.h"

#include <string>

namespace feldora {

inline constexpr const char* kPresentLauncherAction = "present-launcher";

// This program's address, or empty without an application registered on the session bus.
std::string presenceAddress();

// Asks the program at `address` (as presenceAddress gave it) to present its launcher; `startupId`
// (the desktop's start-up notification of this start, may be empty) lets the desktop give it the
// focus. The task gives an empty text when the program did so, else the reason. Never blocks.
Task<std::string> askToPresentLauncher(const std::string& address, const std::string& startupId);

} // namespace feldora
