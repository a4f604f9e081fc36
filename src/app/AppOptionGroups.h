#pragma once

// Registers every option group of the program with the option registry, in
// the order their keys appear in a fresh options file; start-up loads them
// all and shutdown saves them all through the registry. Registering again
// changes nothing.
void RegisterOptionGroups();
