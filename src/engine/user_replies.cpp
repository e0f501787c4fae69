#include "engine/user_replies.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/callbacks.h"
#include "engine/engine.h"
#include "engine/parser.h"

namespace {

// More parameters than any of these answers has; the rest are not needed.
constexpr int kMaxParams = 8;
// The end of the year 9999: a later sign-on is no date anyone can read.
constexpr long long kLastSignOn = 253402300799LL;

// The rest of the line as parameters: words, and a last one after a colon
// that may hold blanks. The first is our own nick.
struct Params {
    std::string_view at[kMaxParams];
    int count = 0;

    Str operator[](int index) const { return index < count ? Str(at[index]) : Str(); }
};

Params SplitParams() {
    Params params;
    std::string_view rest(reinterpret_cast<const char*>(LineBuf), std::size_t(LineLen));
    while (!rest.empty() && params.count < kMaxParams) {
        if (rest.front() == ' ') {
            rest.remove_prefix(1);
        } else if (rest.front() == ':') {
            params.at[params.count++] = rest.substr(1);
            break;
        } else {
            std::size_t end = std::min(rest.find(' '), rest.size());
            params.at[params.count++] = rest.substr(0, end);
            rest.remove_prefix(end);
        }
    }
    return params;
}

void Show(const Str& text) {
    SetText(text);
    StripFormatting();
    EventHandlers.OnText();
}

Str Number(long long value) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lld", value);
    return Str(digits);
}

// "1 h 2 min 5 s": the larger units only when they are not zero.
Str Duration(long long seconds) {
    Str text;
    if (seconds >= 3600) text = Number(seconds / 3600) + " h ";
    if (seconds >= 60) text.Append(Number(seconds / 60 % 60) + " min ");
    text.Append(Number(seconds % 60) + " s");
    return text;
}

// The sign-on time in UTC: the server sends it in seconds since 1970.
Str UtcTime(long long epochSeconds) {
    using namespace std::chrono;
    sys_seconds when{seconds{epochSeconds}};
    sys_days day = floor<days>(when);
    year_month_day date{day};
    hh_mm_ss time{when - day};
    char text[96];  // room for any value of each field
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld UTC", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()),
                  static_cast<long long>(time.hours().count()),
                  static_cast<long long>(time.minutes().count()));
    return Str(text);
}

long long ToNumber(std::string_view digits) {
    long long value = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9' || value > 1'000'000'000'000LL) return 0;
        value = value * 10 + (ch - '0');
    }
    return value;
}

void ShowWhoisUser(const Params& p) {
    Show(p[1] + " is " + p[2] + "@" + p[3] + " (" + p[5] + ")");
}

void ShowWhoisServer(const Params& p) {
    Show(p[1] + " is on " + p[2] + " (" + p[3] + ")");
}

void ShowWhoisOperator(const Params& p) {
    Show(p[1] + " is an IRC operator");
}

void ShowWhoisIdle(const Params& p) {
    Str text = p[1] + " has been idle " + Duration(ToNumber(p.at[2]));
    long long signOn = p.count > 3 ? ToNumber(p.at[3]) : 0;
    if (signOn > 0 && signOn <= kLastSignOn) text.Append(", signed on " + UtcTime(signOn));
    Show(text);
}

void ShowWhoisChannels(const Params& p) {
    Show(p[1] + " is in " + p[2]);
}

void ShowWhoisAccount(const Params& p) {
    Show(p[1] + " is logged in as " + p[2]);
}

void ShowWhoisSecure(const Params& p) {
    Show(p[1] + " uses a secure connection");
}

void ShowAwayMessage(const Params& p) {
    Show(p[1] + " is away: " + p[2]);
}

// 305 and 306: the server's own words say which.
void ShowAwayChange(const Params& p) {
    Show(p[1]);
}

void ShowNothing(const Params&) {}

struct Reply {
    const char* numeric;
    void (*show)(const Params&);
};

constexpr Reply kReplies[] = {
    {"311", ShowWhoisUser},    {"312", ShowWhoisServer}, {"313", ShowWhoisOperator},
    {"317", ShowWhoisIdle},    {"318", ShowNothing},     {"319", ShowWhoisChannels},
    {"330", ShowWhoisAccount}, {"671", ShowWhoisSecure}, {"301", ShowAwayMessage},
    {"305", ShowAwayChange},   {"306", ShowAwayChange},
};

}  // namespace

bool ClassifyUserReply(const Str& command) {
    for (const Reply& reply : kReplies) {
        if (command == reply.numeric) {
            reply.show(SplitParams());
            return true;
        }
    }
    return false;
}
