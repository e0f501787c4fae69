#include "engine/engine_session.h"

#include "engine/engine.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_socket.h"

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
