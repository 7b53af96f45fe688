// The program's reader driven like the reference harness: read statements
// on unit 5, the values printed after each, a failure through the program's
// own fatal path.
#include <cstdio>

#include "io/io_session.h"
#include "dialogue/startup.h"
#include "support/read_script.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    species_scores::start_up();
    species_scores::IoSession io(species_scores::process_units());
    test_support::ReadScript script(argv[1]);
    for (std::size_t s = 0; s < script.size(); ++s) {
        const auto items = script.items(s);
        io.read(species_scores::UnitTable::standard_input, items);
        std::fputs(script.values(s).c_str(), stdout);
        std::fflush(stdout);
    }
    return 0;
}
