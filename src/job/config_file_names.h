// Names of the job's configuration files: the global settings file in the data folder, the
// extension of task and parameter files, and the extension of a task's overwrite file,
// whose values take the precedence of the command line.
#pragma once

namespace csl::Files {

inline constexpr char GLOBAL[] = "Global.kpc";
// The schedule file and the agent service's configuration file, in the data folder.
inline constexpr char SCHEDULE[] = "Schedule.cfg";
inline constexpr char PELDER[] = "pelder.cfg";
inline constexpr char CONFIG_EXTENSION[] = "kpc";
inline constexpr char CONFIG_OVERWRITE_EXTENSION[] = "vpo";

}  // namespace csl::Files
