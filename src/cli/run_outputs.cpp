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
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (auto failed = files_[i]->place()) {
            for (std::size_t placed = 0; placed < i; ++placed)
                files_[placed]->withdraw();
            return failed;
        }
    for (const auto& file : files_)
        if (auto failed = file->deliver())
            return failed;
    return std::nullopt;
}

} // namespace species_scores
