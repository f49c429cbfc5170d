// libcurl's process-wide initialisation.
#pragma once

namespace ravlo {

// Initialises libcurl once per process (CURL_GLOBAL_ALL), whichever thread asks first; later calls
// return at once. A request never relies on curl_easy_init's own first-use initialisation: that is
// safe only while no other thread runs, and a silent installation makes its first request from a
// script hook without the start-up call the windowed road makes. The reference is never given back:
// libcurl's own count keeps start-up's curl_global_init/curl_global_cleanup pair balanced beside it.
// False when libcurl could not be initialised (every later call answers the same).
bool EnsureCurlInitialised();

}  // namespace ravlo
