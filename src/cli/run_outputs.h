// The outputs of a run, committed together: each is stored before any is
// moved into place, outputs that are not regular files are written last,
// and a failure to place one or to write one takes back every regular
// output placed, putting back the files they replaced.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/output_file.h"
#include "system/problem.h"

namespace species_scores {

class RunOutputs {
public:
    // Opens one more output; null, with the refusal, when it cannot be.
    OutputFile* open(const std::string& path, bool force, std::optional<Problem>& refusal);
    // A sink's failed line reaches an output by OutputFile::note_write_error.
    std::optional<Problem> commit();

private:
    std::vector<std::unique_ptr<OutputFile>> files_;
};

} // namespace species_scores
