#pragma once

// Registers the settings pages of the program's own option groups (general,
// computer list, logging, language) with the settings page registry; the
// page of a group is found in the dialog by the group's name. Registering
// again changes nothing.
void RegisterPreferencesPages();
