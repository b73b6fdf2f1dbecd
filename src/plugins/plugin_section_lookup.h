// Which Plugin% slot of the global settings belongs to a plug-in, by plug-in code: the
// look-ups of job/plugin_sections.h with the code's name from Plugins::plugin_names.
// Each returns the slot, or -1 when no slot or more than one names the plug-in (only then
// is the out-parameter set). The code must be one of 0 to 16; 16 names no plug-in.
#pragma once

#include <string>

#include "diag/message.h"
#include "job/cfg_service.h"
#include "plugins/plugin_manager.h"

class VTaskData;

int findPluginSection(Plugins::ICfgService* cfg, Plugins::PluginCode_ code, std::string& error);
int findPluginSection(Plugins::ICfgService* cfg, Plugins::PluginCode_ code,
                      I18NMessage::Message& error);
int findPluginSection(VTaskData* task, Plugins::PluginCode_ code, I18NMessage::Message& error);
int findPluginSection(VTaskData* task, Plugins::PluginCode_ code, std::string& error);
