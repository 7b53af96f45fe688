// What a front end settles of a run before the pipeline takes it: where
// fitted site scores come from, the transform of the species table, and
// how a permutation test is made (by what, and within which design).
#pragma once

#include "core/source.h"
#include "rda/dbrda.h"
#include "rda/distances.h"
#include "rda/permutation_anova.h"
#include "rda/permutation_design.h"
#include "rda/transform.h"
