// The session title. A terminal shows a title but no icon, so both entries
// set the title of the terminal window while the session screen is up.
#pragma once

namespace host {

// Sets the session's title.
void SetTitle(const char* title);
// Sets the session's title and icon (the icon file is not shown).
void SetTitleAndIcon(const char* title, const char* iconPath);

}  // namespace host
