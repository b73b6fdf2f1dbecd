// The computer alias, the name under which this computer is known to a vault: kept per
// vault slot (Server%.Computername) in the global settings "Global.kpc", found by slot, by
// the vault a task backs up to, or by the computer id a vault has given this computer.
// And whether a task came from another computer.
//
// The alias helpers read the parameter store when `isCfgDataLoaded` (the job's settings are
// loaded), else the settings file itself; they return true and throw a VI18NError of
// module 60 by value on failure:
//   5230 / 5236  the global settings file cannot be loaded (its name)
//   5231         no alias for the vault slot (the slot number)
//   5232         the task file cannot be loaded (its name)
//   5233         the task file has no destination (its name)
//   5234         the destination is not a vault slot "server<digit>" (the destination)
//   5235         no alias for the task's destination (the destination)
//   5237         no alias for the computer id (the id)
#pragma once

#include <string>

class VTaskData;

// The alias of vault slot `serverNum` (0 to 9) from the "Global.kpc" in `globalKpcPath`.
bool GetComputerAliasName(const std::string& globalKpcPath, int serverNum, std::string& hostname,
                          bool isCfgDataLoaded);
// The alias of the vault slot of a task's Backup.Destination ("server" in any case and the
// slot digit; the folder of the task files also holds "Global.kpc").
bool GetComputerAliasNameByTaskName(const std::string& taskPath, const std::string& taskName,
                                    std::string& hostname, bool isCfgDataLoaded);
// The alias of the first vault slot whose Server%.COMPUTER_ID equals `computerID` exactly.
bool GetComputerAliasNameByComputerID(const std::string& globalKpcPath,
                                      const std::string& computerID, std::string& hostname,
                                      bool isCfgDataLoaded);

// True when the task's TaskOriginalName is set and differs (case counts) from its name.
bool isAnotherComputerTask(const VTaskData& task);
