// Test-side helpers for the engine that need no fake: known settings and
// what the engine reports through its slots.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Known settings: nick "me", channel "#os2", no log, no Login.
void UseTestSettings();
// Puts a recorder into each slot and forgets what was recorded.
void RecordEvents();
// One entry per handler call, in order, with what the handler saw:
// "OnNotice(Notice) from=bob text=hi chan=#os2" (control bytes as ^A).
std::vector<std::string> TakeEvents();
// A CTCP message: the byte 1, `text`, the byte 1.
std::string Ctcp(const std::string& text);
// A fresh, empty directory for this test process's files, with a short
// path (a LogFile setting holds at most 80 characters).
std::filesystem::path ScratchDir(const std::string& group);
// The id of this process, as text.
std::string OwnPid();
