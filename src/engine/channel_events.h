// What happens in the channel, as lines the window shows: the topic, kicks,
// nick and mode changes and invitations. Each classifier reads the rest of
// the line after the command word and leaves the composed text in Text.
#pragma once

#include "util/short_str.h"

// KICK: another user's, a ChannelEvent; our own leaves the channel first
// (OnLeftChannel) and is Kicked.
void ClassifyKick();
void ClassifyTopic();        // TOPIC: "alice sets the topic of #chan: text"
void ClassifyChannelMode();  // MODE of a channel: "alice sets mode +o bob"
void ClassifyInvite();       // INVITE: "alice invites you to #chan"
void ClassifyTopicReply();   // 332: "Topic of #chan: text"
void ClassifyTopicSetter();  // 333: "Topic set by alice on 2025-01-05 09:05"
void ClassifyNoTopic();      // 331: "No topic is set for #chan"
// NICK: "bob is now known as robert", or "You are now known as robert".
void ComposeNickChange(const Str& newNick, bool own);
