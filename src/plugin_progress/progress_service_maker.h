// Makes the plug-in manager create its shared progress services as ProgressServiceImpl
// objects over the job's progress object.
#pragma once

// Called once at start-up.
void progress_register_plugin_services();
