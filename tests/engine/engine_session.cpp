/*
 * Drives the engine over a fake socket and a fake clock: StartSession comes first, Receive puts
 * lines in, Sent takes bytes out, and PassTime plays the main loop.
 */
#include "engine/engine_session.h"

#include <algorithm>

#include "engine/engine.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_socket.h"
#include "net/net.h"

void StartSession() {
    fake_socket::Reset();
    fake_clock::Reset();
    RecordEvents();
    CurrentChannel = Str();
    ConnectAndRegister();
    fake_socket::TakeSent();
}

void Receive(const std::string& line) {
    fake_socket::Feed(line + "\r\n");
    ProcessIncoming();
}

std::string Sent() {
    return fake_socket::TakeSent();
}

void PassTime(std::int64_t ms) {
    std::int64_t end = fake_clock::Ms() + ms;
    for (;;) {
        NetSendQueued();
        if (NetDataWaiting()) {
            ProcessIncoming();
            continue;
        }
        RunEngineTimers();
        // Checked only after a full pass, so PassTime(0) still handles the lines waiting.
        std::int64_t left = end - fake_clock::Ms();
        if (left <= 0) return;
        NetIdleWait(std::int32_t(std::min<std::int64_t>(left, EngineDueMs())));
    }
}
