// The settings of the run, filled once at start-up.
#include "control.hpp"

Options options;
CatalogPaths catalog_paths;
