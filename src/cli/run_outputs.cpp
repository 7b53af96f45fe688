#include "cli/run_outputs.h"

namespace species_scores {

OutputFile* RunOutputs::open(const std::string& path, bool force, std::optional<Problem>& refusal)
{
    auto file = std::make_unique<OutputFile>();
    refusal = file->open(path, force);
    if (refusal)
        return nullptr;
    files_.push_back(std::move(file));
    return files_.back().get();
}

std::optional<Problem> RunOutputs::commit()
{
    for (const auto& file : files_)
        if (auto failed = file->finish())
            return failed;
    std::optional<Problem> failed;
    for (std::size_t i = 0; i < files_.size() && !failed; ++i)
        failed = files_[i]->place();
    // What is not a regular file cannot be taken back, so it comes last;
    // a failure there still takes back the regular outputs, as a failure
    // to place one does. A device written before the one that failed
    // keeps what it got.
    for (std::size_t i = 0; i < files_.size() && !failed; ++i)
        failed = files_[i]->deliver();
    for (const auto& file : files_) {
        if (failed)
            file->withdraw();
        else
            file->settle();
    }
    return failed;
}

} // namespace species_scores
