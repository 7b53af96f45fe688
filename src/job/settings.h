// What a front end settles of a run before the pipeline takes it: where
// fitted site scores come from, and the transform of the species table.
#pragma once

#include "core/source.h"
#include "rda/transform.h"
