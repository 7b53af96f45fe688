// Prints the loci of a genotype file as the readers give them, a locus a
// line: its name, then its dosages (NA for missing), so that files of the
// same genotypes in other formats can be compared as text.
//
//   genotype_probe FILE [THREADS [CHUNK [WORK_PER_THREAD]]]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "genome/genotype_reader.h"

int main(int argc, char** argv)
{
    using namespace species_scores;
    if (argc < 2)
        return 2;
    GenotypeOptions options;
    if (argc > 2)
        options.threads = std::atoi(argv[2]);
    if (argc > 3)
        options.chunk_loci = std::atoi(argv[3]);
    if (argc > 4)
        options.work_per_thread = std::atoll(argv[4]);
    std::unique_ptr<GenotypeReader> reader;
    auto failure = open_genotypes(argv[1], argv[1], options, reader);
    GenotypeChunk chunk;
    std::string line;
    while (!failure) {
        failure = reader->next(chunk);
        if (failure || chunk.size() == 0)
            break;
        for (std::int32_t l = 0; l < chunk.size(); ++l) {
            line = chunk.loci[static_cast<std::size_t>(l)].name;
            for (std::int32_t i = 0; i < chunk.individuals; ++i) {
                const std::int8_t d = chunk.at(l, i);
                line += d < 0 ? " NA" : d == 0 ? " 0" : d == 1 ? " 1" : " 2";
            }
            line += '\n';
            std::fputs(line.c_str(), stdout);
        }
    }
    if (failure) {
        std::fprintf(stderr, "%s\n", failure->problem().message().c_str());
        return 1;
    }
    return 0;
}
