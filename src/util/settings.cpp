/*
 * Defines the one shared record, which starts with the header's defaults.
 */
#include "util/settings.h"

SettingsRecord Settings;
