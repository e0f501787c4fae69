/*
 * Keeps one replaceable handler for each engine event. Callers such as ClassifyKick call their
 * slot with no null test, so each stored value must be callable. EngineInit resets the whole
 * table, so handlers have to be set after it.
 */
#include "engine/callbacks.h"

#include "engine/registration.h"

namespace {

void DoNothing() {}

// A null handler would leave a slot that cannot be called.
EventHandler OrDefault(EventHandler handler) {
    // Passing null to a setter therefore switches that event off.
    return handler ? handler : DoNothing;
}

}  // namespace

// Filled from the start, so even a missed EngineInit leaves no empty slot.
EventHandlerSlots EventHandlers = {DoNothing, DoNothing, DoNothing, DoNothing,
                                   DoNothing, DoNothing, DoNothing, DoNothing,
                                   DoNothing, DoNothing, DoNothing, DoNothing};

void EngineInit() {
    // With the count at zero, the next ConnectAndRegister takes its channel from Settings.Channel
    // again.
    ForgetEarlierConnections();
    // Filled by position: a slot added to the struct without another DoNothing here would become
    // null.
    EventHandlers = {DoNothing, DoNothing, DoNothing, DoNothing, DoNothing, DoNothing,
                     DoNothing, DoNothing, DoNothing, DoNothing, DoNothing, DoNothing};
}

// ClassifyKick clears CurrentChannel before calling this handler, which therefore can't read the
// channel's name there.
void SetOnLeftChannel(EventHandler handler) {
    EventHandlers.OnLeftChannel = OrDefault(handler);
}
void SetOnJoinedChannel(EventHandler handler) {
    EventHandlers.OnJoinedChannel = OrDefault(handler);
}
void SetOnNames(EventHandler handler) {
    EventHandlers.OnNames = OrDefault(handler);
}
void SetOnText(EventHandler handler) {
    EventHandlers.OnText = OrDefault(handler);
}
void SetOnChannelMessage(EventHandler handler) {
    EventHandlers.OnChannelMessage = OrDefault(handler);
}
void SetOnChannelAction(EventHandler handler) {
    EventHandlers.OnChannelAction = OrDefault(handler);
}
void SetOnPrivateMessage(EventHandler handler) {
    EventHandlers.OnPrivateMessage = OrDefault(handler);
}
void SetOnPrivateAction(EventHandler handler) {
    EventHandlers.OnPrivateAction = OrDefault(handler);
}
void SetOnNotice(EventHandler handler) {
    EventHandlers.OnNotice = OrDefault(handler);
}
// ReportNotSent swaps in a temporary ParsedLine for this call, so the handler must copy what it
// keeps.
void SetOnAlert(EventHandler handler) {
    EventHandlers.OnAlert = OrDefault(handler);
}
void SetOnLoggedIn(EventHandler handler) {
    EventHandlers.OnLoggedIn = OrDefault(handler);
}
void SetOnWarning(EventHandler handler) {
    EventHandlers.OnWarning = OrDefault(handler);
}
