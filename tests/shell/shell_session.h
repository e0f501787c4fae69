// The start of a session that the shell's tests share: the fake terminal and
// socket fresh, the engine registered as kim on a 25-row screen, the screen
// drawn and the shell's timers started. The caller resets its clock first.
#pragma once

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "fakes/fake_socket.h"
#include "fakes/fake_terminal.h"
#include "platform/console.h"
#include "shell/main_loop.h"
#include "shell/screen.h"
#include "util/settings.h"

// `extra` adjusts the settings and handlers before the client registers.
template <typename Extra>
void StartShellSession(Extra extra) {
    fake_socket::Reset();
    fake_socket::SetKeyboardSchedule(fake_terminal::MsUntilNextKey);
    fake_terminal::Reset();
    ConsoleInit();
    EngineInit();
    Settings = SettingsRecord();
    Settings.Server = "127.0.0.1";
    Settings.Port = 6667;
    Settings.UserNick = "kim";
    Settings.LogIt = false;
    Settings.NumLines = 25;
    extra();
    ASSERT_TRUE(ConnectAndRegister());
    fake_socket::TakeSent();
    fake_socket::TakeTimedSends();
    DrawScreen();
    StartShellTimers();
}
