// The slots through which the dispatcher reports events; each always holds
// a callable handler.
#pragma once

#include "engine/engine.h"

struct EventHandlerSlots {
    EventHandler OnLeftChannel;
    EventHandler OnJoinedChannel;
    EventHandler OnNames;
    EventHandler OnText;
    EventHandler OnChannelMessage;
    EventHandler OnChannelAction;
    EventHandler OnPrivateMessage;  // a PRIVMSG to our nick: SenderNick, Text
    EventHandler OnPrivateAction;   // a CTCP ACTION to our nick: as OnChannelAction
    EventHandler OnNotice;          // SenderNick: a nick, or the server's name
    EventHandler OnAlert;           // Text: what the user must not miss, composed
    EventHandler OnLoggedIn;        // Text: "logged in as <account>"
    EventHandler OnWarning;         // Text: about the session, to be kept in sight
};
extern EventHandlerSlots EventHandlers;
