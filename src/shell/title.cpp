/*
 * Passes the title to the host and keeps its bare text, so that a later count goes in front of
 * that text and not in front of an older count.
 */
#include "shell/title.h"

#include <string>

#include "platform/host_args.h"
#include "platform/host_title.h"
#include "util/file_helpers.h"

namespace {

// The title without a count.
Str plainTitle;

void ApplyTitle(const Str& title) {
    std::string titleText(title.View());
    Str iconPath = StripExt(Str(host::ProgramPath())) + ".ICO";
    if (FileExists(iconPath)) {
        std::string iconText(iconPath.View());
        host::SetTitleAndIcon(titleText.c_str(), iconText.c_str());
    } else {
        host::SetTitle(titleText.c_str());
    }
}

}  // namespace

void SetSessionTitle(const Str& title) {
    plainTitle = title;
    ApplyTitle(title);
}

void SetSessionTitleCount(int count) {
    // After the title "Vimo", a count of 3 shows "(3) Vimo" and 0 shows "Vimo" again.
    ApplyTitle(count == 0 ? plainTitle : "(" + IntToStr(count) + ") " + plainTitle);
}
