// Tab completion in the input line: the nicks of the names rows, those
// who spoke last first, and after "/" at the start of the line the names
// of the commands. Fed by the engine's callbacks.
#pragma once

#include "shell/line_editor.h"

// OnNames: the nicks of the names line (LineBuf), without their @ or +,
// replace those known before, as the names rows do.
void NoteNames();
// OnChannelMessage and OnChannelAction: the sender (ParsedLine.SenderNick)
// spoke last.
void NoteSpeaker();
// OnLeftChannel, and a new session: no nicks, no speakers.
void ForgetNicks();

// Tab: completes the word before the cursor, ": " after a nick at the start
// of the line and a blank otherwise; Tab again takes the next match in its
// place, round again after the last. False when nothing matches: the line
// is left as it was.
bool CompleteWord(EditLine& line);
// Any key but Tab keeps the choice; the next Tab starts afresh.
void EndCompletion();
