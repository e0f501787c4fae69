// The six slots through which the dispatcher reports events; each always
// holds a callable handler.
#pragma once

#include "engine/engine.h"

struct EventHandlerSlots {
    EventHandler OnLeftChannel;
    EventHandler OnJoinedChannel;
    EventHandler OnNames;
    EventHandler OnText;
    EventHandler OnChannelMessage;
    EventHandler OnChannelAction;
};
extern EventHandlerSlots EventHandlers;
