/*
 * Both directions of the protocol share one buffered file here. Sent lines first pass through
 * WithoutPasswords, received ones go in as they are, and WriteRecord frames either kind with its
 * three-byte mark and a CR LF. Until OpenSessionLog has made the file object, and again after
 * CloseSessionLog, records are dropped silently.
 */
#include "engine/session_log.h"

#include <memory>

#include "engine/engine.h"
#include "util/buffered_file.h"
#include "util/settings.h"

namespace {

// Large enough that the log reaches the disk only a few times per session.
constexpr std::uint16_t kLogBufferSize = 32768;
// 0xB3 is the vertical line of code page 437.
constexpr unsigned char kSentMark[] = {'S', 0xB3, ' '};
constexpr unsigned char kReceivedMark[] = {'R', 0xB3, ' '};
constexpr unsigned char kLineEnd[] = {'\r', '\n'};

std::unique_ptr<BufferedFile> SessionLog;

void WriteRecord(const unsigned char (&mark)[3], const void* line, std::int32_t len) {
    // LogIt is read for every record, so a change of the setting takes effect with the next line.
    if (!Settings.LogIt || !SessionLog) return;
    SessionLog->Write(mark, sizeof mark);
    SessionLog->Write(line, std::uint16_t(len));
    SessionLog->Write(kLineEnd, sizeof kLineEnd);
}

// "JOIN #room key" as "JOIN #room ": a channel's key is a shared password.
Str WithoutChannelKey(const Str& line) {
    constexpr int kJoinLength = 5;
    // Positions count from 1, and 0 means no blank. In "JOIN #room key" the blank is the 6th
    // character after "JOIN ", so the first 5 + 6 = 11 are kept.
    int blank = Find(Str(" "), Copy(line, kJoinLength + 1, line.Len()));
    return blank == 0 ? line : Copy(line, 1, kJoinLength + blank);
}

}  // namespace

void OpenSessionLog(bool replace) {
    SessionLog = BufferedFile::Init(kLogBufferSize);
    if (!SessionLog) return;
    if (!SessionLog->Open(Settings.LogFile, true, replace)) return;
    if (!replace) SessionLog->Seek(SessionLog->QuerySize());
}

Str WithoutPasswords(const Str& line) {
    if (line.View().starts_with("PASS ")) return Str("PASS ");
    if (line.View().starts_with("JOIN ")) return WithoutChannelKey(line);
    if (line.View().starts_with("AUTHENTICATE ")) return Str("AUTHENTICATE ");
    // Compared as a whole line, because the setting may begin with any command.
    if (!Settings.Login.Empty() && line == Settings.Login) {
        int blank = Find(Str(" "), line);
        return blank == 0 ? line : Copy(line, 1, blank);
    }
    return line;
}

void LogSentLine(const Str& line) {
    Str recorded = WithoutPasswords(line);
    WriteRecord(kSentMark, recorded.Data(), recorded.Len());
}

void LogReceivedLine(const unsigned char* line, std::int32_t len) {
    WriteRecord(kReceivedMark, line, len);
}

void CloseSessionLog() {
    if (SessionLog) SessionLog->Close();
    SessionLog.reset();
}
