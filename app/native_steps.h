// Native steps that the install manager runs itself (not script-visible).
#pragma once

// Hides the system's "Compressed (zipped) Folder" entries from the SendTo and context menus.
void BlockSystemZipFolder();
