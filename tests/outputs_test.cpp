// The outputs of a command line run: a write that fails is reported for
// files as for standard output, an existing name (a dangling link too) is
// kept without --force, a failure to place one output or to write one to
// a device takes back those placed and puts back what they replaced, and
// the format follows the name in any case.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/program.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const std::string species = "site,a,b,c\ns1,1,2,0\ns2,2,5,1\ns3,4,1,3\ns4,0,2,2\ns5,3,3,0\n";
const std::string env = "site,x,y\ns1,0.5,3\ns2,1.5,1\ns3,-1,4\ns4,2,0\ns5,0,2\n";
const std::string fitted = "site,RDA1,RDA2\ns1,1,0\ns2,0,1\ns3,2,1\ns4,-1,0\ns5,0,-2\n";

std::vector<std::string> names_in(const ScratchDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void write_tables(const ScratchDir& dir)
{
    dir.write("spe.csv", species);
    dir.write("env.csv", env);
    dir.write("fit.csv", fitted);
}

// Everything in the folder and below it, by name: a file's contents with
// its inode and permission bits (the same file put back, not a copy), a
// link's target, a mark for a folder or a FIFO.
std::map<std::string, std::string> snapshot(const ScratchDir& dir)
{
    std::map<std::string, std::string> seen;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = entry.path().lexically_relative(dir.path()).string();
        struct stat about;
        if (::lstat(entry.path().c_str(), &about) != 0)
            seen[name] = "gone";
        else if (S_ISLNK(about.st_mode))
            seen[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (S_ISDIR(about.st_mode))
            seen[name] = "folder";
        else if (S_ISFIFO(about.st_mode))
            seen[name] = "FIFO";
        else
            seen[name] = dir.read(name) + " inode " + std::to_string(about.st_ino) + " mode " +
                         std::to_string(about.st_mode & 07777);
    }
    return seen;
}

// The files and links a case starts from.
struct Scene {
    std::vector<std::pair<std::string, std::string>> files, links;
};

void set_up(const ScratchDir& dir, const Scene& scene)
{
    write_tables(dir);
    for (const auto& [name, text] : scene.files) {
        fs::create_directories((dir.path() / name).parent_path());
        dir.write(name, text);
        fs::permissions(dir.path() / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    for (const auto& [name, to] : scene.links)
        fs::create_symlink(to, dir.path() / name);
}

// A device that takes no byte: the buffered text fails when the file is
// closed, whichever output it is.
TEST(Outputs, FailedWriteOfAFileOutputReported)
{
    if (!fs::is_character_file("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const std::string failed = "species-scores: /dev/full: write failed: No space left on device\n";
    const std::vector<std::vector<std::string>> rows = {
        {"-s", "spe.csv", "-f", "fit.csv", "--source", "rda", "-o", "/dev/full"},
        {"-s", "spe.csv", "-f", "fit.csv", "--source", "rda", "-o", "/dev/full", "--format", "csv"},
        {"-s", "spe.csv", "-e", "env.csv", "-o", "/dev/full", "--summary", "-"},
        {"-s", "spe.csv", "-e", "env.csv", "-o", "-", "--summary", "/dev/full"},
        {"-s", "spe.csv", "-e", "env.csv", "-o", "-", "--site-scores", "/dev/full"},
        {"-s", "spe.csv", "-f", "fit.csv", "--source", "rda", "-o", "-", "--plot", "/dev/full"},
    };
    for (const auto& args : rows) {
        SCOPED_TRACE(args[args.size() - 1]);
        ScratchDir dir;
        write_tables(dir);
        const RunResult run = run_cli(dir, args);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, failed);
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"env.csv", "fit.csv", "spe.csv"}));
    }
}

// An output that is not a regular file is written last, once the others
// are in place; when that write fails, the run has failed, and what it
// placed is taken back as a failure to place one is: a new file removed,
// a file replaced with --force put back, the folder as it was.
TEST(Outputs, FailedWriteToADeviceTakesBackPlacedOutputs)
{
    if (!fs::is_character_file("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const Scene fresh;
    const Scene replaced{{{"out.csv", "old scores\n"}, {"sites.csv", "old sites\n"}}, {}};
    const Scene linked{{{"other/target.csv", "old scores\n"}}, {{"link.csv", "other/target.csv"}}};
    const struct {
        const char* what;
        Scene scene;
        std::vector<std::string> args;
    } rows[] = {
        {"one new file", fresh, {"-o", "out.csv", "--summary", "/dev/full"}},
        {"three new files", fresh, {"-o", "out.csv", "--site-scores", "sites.csv", "--plot", "p.svg", "--summary",
                                    "/dev/full"}},
        {"a device written before the one that fails", fresh,
         {"-o", "out.csv", "--summary", "/dev/null", "--plot", "/dev/full"}},
        {"the scores to the device", fresh, {"-o", "/dev/full", "--site-scores", "sites.csv"}},
        {"files replaced", replaced,
         {"-o", "out.csv", "--site-scores", "sites.csv", "--plot", "p.svg", "--summary", "/dev/full", "--force"}},
        {"a link's target in another folder replaced", linked, {"-o", "link.csv", "--summary", "/dev/full", "--force"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        set_up(dir, row.scene);
        const auto before = snapshot(dir);
        std::vector<std::string> args = {"-s", "spe.csv", "-e", "env.csv"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const RunResult run = run_cli(dir, args);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "species-scores: /dev/full: write failed: No space left on device\n");
        EXPECT_EQ(snapshot(dir), before);
    }
}

// A FIFO whose reader goes away fails as /dev/full does. The permutations
// are far more than a pipe holds, so the write fails however early the
// reader leaves.
TEST(Outputs, FailedWriteToAFifoTakesBackPlacedOutputs)
{
    ScratchDir dir;
    set_up(dir, {{{"out.csv", "old scores\n"}}, {}});
    // Twelve sites: too many for every permutation to be listed, so the
    // 99999 asked for are drawn and written.
    std::string spe = "site,a,b,c\n", explanatory = "site,x,y\n";
    for (int i = 1; i <= 12; ++i) {
        const std::string site = std::string("s").append(std::to_string(i));
        spe.append(site).append(",").append(std::to_string(i % 5)).append(",").append(std::to_string((i * 7) % 4));
        spe.append(",").append(std::to_string((i * i) % 6)).append("\n");
        explanatory.append(site).append(",").append(std::to_string((i * 3) % 7)).append(",");
        explanatory.append(std::to_string(i % 3)).append("\n");
    }
    dir.write("spe.csv", spe);
    dir.write("env.csv", explanatory);
    const std::string pipe = (dir.path() / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto before = snapshot(dir);
    std::thread reader([&] {
        const int fd = ::open(pipe.c_str(), O_RDONLY);
        if (fd >= 0)
            ::close(fd);
    });
    const RunResult run = run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "--site-scores", "sites.csv",
                                        "--summary", "summary.json", "--permutations", "99999", "--save-permutations", "pipe",
                                        "--force"});
    // A reader still waiting (the program never opened the FIFO) is let go.
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
    reader.join();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "species-scores: pipe: write failed: Broken pipe\n");
    EXPECT_EQ(snapshot(dir), before);
}

// A symbolic link to nothing is an existing name: kept without --force,
// and nothing created where it points. Like any existing output it is
// refused before the tables are read (a faulty table is not reached).
TEST(Outputs, DanglingLinkKeptWithoutForce)
{
    for (const char* output : {"-o", "--plot", "--summary", "--site-scores"}) {
        SCOPED_TRACE(output);
        ScratchDir dir;
        write_tables(dir);
        dir.write("spe.csv", "site,a,b,c\ns1,1,2,0\ns2,2,x,1\ns3,4,1,3\ns4,0,2,2\ns5,3,3,0\n");
        fs::create_symlink("missing.txt", dir.path() / "link.txt");
        std::vector<std::string> args = {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv"};
        if (std::string(output) == "-o")
            args.back() = "link.txt";
        else
            args.insert(args.end(), {output, "link.txt"});
        const RunResult run = run_cli(dir, args);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "species-scores: link.txt: exists; use --force to replace it\n");
        EXPECT_TRUE(fs::is_symlink(dir.path() / "link.txt"));
        EXPECT_EQ(fs::read_symlink(dir.path() / "link.txt"), fs::path("missing.txt"));
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"env.csv", "fit.csv", "link.txt", "spe.csv"}));
    }
}

// With --force a link's target is written, not the link: for a link to
// nothing, the file it names is created, in whatever folder that is, and
// the link left as it was; nothing else is left in either folder. When a
// later output fails, the file created goes again.
TEST(Outputs, ForceWritesWhereADanglingLinkPoints)
{
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // the first is the output
        std::string made;
    } rows[] = {
        {"beside it", {{"link.csv", "missing.csv"}}, "missing.csv"},
        {"in a folder below", {{"link.csv", "other/missing.csv"}}, "other/missing.csv"},
        {"in a folder beside", {{"here/link.csv", "../other/missing.csv"}}, "other/missing.csv"},
        {"by a chain of links", {{"link.csv", "here/next.csv"}, {"here/next.csv", "../other/missing.csv"}},
         "other/missing.csv"},
        {"by a whole name", {{"link.csv", "ABSOLUTE/other/missing.csv"}}, "other/missing.csv"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const bool fail : {false, true}) {
            SCOPED_TRACE(fail ? "a later output fails" : "the run stands");
            if (fail && !fs::is_character_file("/dev/full"))
                continue;
            ScratchDir dir;
            write_tables(dir);
            fs::create_directories(dir.path() / "here");
            fs::create_directories(dir.path() / "other");
            for (auto [name, to] : row.links) {
                if (to.starts_with("ABSOLUTE/"))
                    to = (dir.path() / to.substr(9)).string();
                fs::create_symlink(to, dir.path() / name);
            }
            const auto before = snapshot(dir);
            std::vector<std::string> args = {"-s", "spe.csv", "-e", "env.csv", "-o", row.links[0].first, "--force"};
            if (fail)
                args.insert(args.end(), {"--summary", "/dev/full"});
            const RunResult run = run_cli(dir, args);
            EXPECT_EQ(run.exit_code, fail ? 1 : 0) << run.err;
            auto expected = before;
            if (!fail) {
                EXPECT_EQ(dir.read(row.made).substr(0, 18), "species,RDA1,RDA2\n");
                expected[row.made] = snapshot(dir)[row.made];
            }
            EXPECT_EQ(snapshot(dir), expected);
        }
    }
}

// Two outputs that a link to nothing makes one file are refused as any
// two names of one file are, before anything is written.
TEST(Outputs, DanglingLinkAndWhereItPointsAreOneFile)
{
    const struct {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{"-o", "link.csv", "--site-scores", "other/missing.csv"},
         "species-scores: --site-scores and --output name the same file\n"},
        {{"-o", "other/missing.csv", "--summary", "link.csv"},
         "species-scores: --summary and --output name the same file\n"},
        {{"-o", "out.csv", "--plot", "link.csv", "--summary", "./other/../other/missing.csv"},
         "species-scores: --summary and --plot name the same file\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.err);
        ScratchDir dir;
        write_tables(dir);
        fs::create_directories(dir.path() / "other");
        fs::create_symlink("other/missing.csv", dir.path() / "link.csv");
        const auto before = snapshot(dir);
        std::vector<std::string> args = {"-s", "spe.csv", "-e", "env.csv", "--force"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const RunResult run = run_cli(dir, args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(snapshot(dir), before);
    }
}

// The outputs are placed in turn: the scores first, the plot last. A plot
// whose name is taken while the program reads its tables cannot be
// placed, and the scores already placed are taken back.
TEST(Outputs, PlacedOutputsTakenBackWhenALaterOneFails)
{
    const std::string head = "site,a,b,c\ns1,1,2,0\ns2,2,5,1\n", rest = "s3,4,1,3\ns4,0,2,2\ns5,3,3,0\n";
    for (const bool more : {false, true}) {
        SCOPED_TRACE(more ? "scores, site scores, summary and plot" : "scores and plot");
        ScratchDir dir;
        write_tables(dir);
        RunOptions options;
        options.directory = dir.str();
        std::vector<std::string> argv = {SPECIES_SCORES_PROGRAM, "-s", "-", "-e", "env.csv", "-o", "out.csv", "--plot",
                                         "p.svg"};
        if (more)
            argv.insert(argv.end(), {"--site-scores", "sites.csv", "--summary", "summary.json"});
        LiveProcess program(argv, options);
        program.write(head);
        ASSERT_TRUE(program.wait_until_waiting_for_input());
        dir.write("p.svg", "not ours\n");
        program.write(rest);
        program.close_input();
        const RunResult run = program.wait();
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "species-scores: p.svg: exists; use --force to replace it\n");
        EXPECT_EQ(dir.read("p.svg"), "not ours\n");
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"env.csv", "fit.csv", "p.svg", "spe.csv"}));
    }
}

// Every output a run can have, in one run: each is staged at once, and
// each gets its own record for an interrupt to remove.
TEST(Outputs, EveryOutputInOneRun)
{
    ScratchDir dir;
    write_tables(dir);
    const RunResult run = run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "--plot", "p.svg",
                                        "--site-scores", "sites.csv", "--vegan-species", "vegan.csv", "--summary",
                                        "summary.json", "--permutations", "9", "--save-permutations", "perm.txt"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"env.csv", "fit.csv", "out.csv", "p.svg", "perm.txt",
                                                       "sites.csv", "spe.csv", "summary.json", "vegan.csv"}));
}

// With --force a file replaced is kept until the run stands: when a
// later output cannot be written (its name became a folder while the
// tables were read), the replaced file comes back, the same file with its
// permission bits, and the new ones go.
TEST(Outputs, ReplacedOutputsPutBackWhenALaterOneFails)
{
    const std::string head = "site,a,b,c\ns1,1,2,0\ns2,2,5,1\n", rest = "s3,4,1,3\ns4,0,2,2\ns5,3,3,0\n";
    ScratchDir dir;
    set_up(dir, {{{"out.csv", "old scores\n"}}, {}});
    const auto before = snapshot(dir);
    RunOptions options;
    options.directory = dir.str();
    LiveProcess program({SPECIES_SCORES_PROGRAM, "-s", "-", "-e", "env.csv", "-o", "out.csv", "--site-scores",
                         "sites.csv", "--plot", "p.svg", "--force"},
                        options);
    program.write(head);
    ASSERT_TRUE(program.wait_until_waiting_for_input());
    fs::create_directory(dir.path() / "p.svg");
    program.write(rest);
    program.close_input();
    const RunResult run = program.wait();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "species-scores: p.svg: write failed: Is a directory\n");
    auto expected = before;
    expected["p.svg"] = "folder";
    EXPECT_EQ(snapshot(dir), expected);
}

// A name ending in .csv or .tsv in any case gives CSV or TSV.
TEST(Outputs, FormatFromTheNameInAnyCase)
{
    const struct {
        std::string name, head;
    } rows[] = {
        {"OUT.CSV", "species,RDA1,RDA2\n"}, {"out.Csv", "species,RDA1,RDA2\n"}, {"OUT.TSV", "species\tRDA1\tRDA2\n"},
        {"out.tsV", "species\tRDA1\tRDA2\n"}, {"out.csv", "species,RDA1,RDA2\n"},  {"OUT.TXT", "   0.87875"},
        {"out.CSVX", "   0.87875"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        write_tables(dir);
        const RunResult run = run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", row.name});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(dir.read(row.name).substr(0, row.head.size()), row.head);
    }
    // The site scores take TSV from the name as well.
    for (const std::string name : {"SITES.TSV", "sites.Tsv"}) {
        ScratchDir dir;
        write_tables(dir);
        const RunResult run = run_cli(dir, {"-s", "spe.csv", "-e", "env.csv", "-o", "out.csv", "--site-scores", name});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(dir.read(name).substr(0, 17), "site\tRDA1\tRDA2\ns1") << name;
    }
}

} // namespace
