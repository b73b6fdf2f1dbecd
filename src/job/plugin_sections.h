// Which Plugin% slot (0 to 9) of the global settings belongs to a plug-in: the slot whose
// Plugin%.Code equals the plug-in's name without regard to case (letters A to Z).
//
// Each form returns the slot, or -1 when no slot or more than one names the plug-in. Only
// for more than one it sets the out-parameter: the text " (ambiguous <name> plugin sections
// detected in Global.kpc file)", or a message of id 0 with the parameters 6663 and the
// name. The source (a configuration service or a task document) must be given.
//
// The plug-in manager, which knows the names of the plug-in codes, offers the same look-ups
// by plug-in code over these.
#pragma once

#include <string>

#include "diag/message.h"
#include "job/cfg_service.h"

class VTaskData;

int findPluginSection(Plugins::ICfgService* cfg, const std::string& pluginName, std::string& error);
int findPluginSection(Plugins::ICfgService* cfg, const std::string& pluginName,
                      I18NMessage::Message& error);
int findPluginSection(VTaskData* task, const std::string& pluginName, I18NMessage::Message& error);
int findPluginSection(VTaskData* task, const std::string& pluginName, std::string& error);
